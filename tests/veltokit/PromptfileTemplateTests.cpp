/*
 * Checks the Promptfile template writer end to end. Each test fills a Call with defaults and
 * changes only the fields under test. It runs createPromptfile against a temporary root, then
 * checks the returned path, the exact bytes on disk, or the PromptfileTemplateError that was
 * thrown. Written files are also read back through PromptfileParser, and once through Indexer over
 * a Workspace, so the writer's quoting is tested against the reader and not only against fixed
 * text. idOf and errorOf hold the checks many tests repeat: the leading id line and the expected
 * exception.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.hpp"
#include "veltokit/PromptfileTemplate.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Uuid.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::readFile;
using testing::writeFile;

// The call with the arguments most tests leave alone.
struct Call {
    // These defaults slug to weekly-review, so most tests expect the file weekly-review.velto.md
    // in the root.
    std::string title = "Weekly review";
    std::string pulseMode = "Strategy";
    std::string pulseVibe = "calm";
    // Empty optionals and an empty tag list are passed on as they are; the tests show that a blank
    // value, set or not, leaves its line out of the front matter.
    std::optional<std::string> author;
    std::optional<std::string> goal;
    std::vector<std::string> tags;
    // When unset or blank, the file is named after the title's slug; see FollowsTheFileNameRules.
    std::optional<std::string> fileName;
    Confidentiality confidentiality = Confidentiality::low;
    // With overwrite false, any entry already at the target name makes the call throw fileExists.
    bool overwrite = false;

    // Passes the fields in createPromptfile's argument order, with root between fileName and
    // confidentiality, so a test sets only the fields it names.
    fs::path run(const fs::path& root) const {
        return PromptfileTemplate::createPromptfile(title, pulseMode, pulseVibe, author, goal, tags, fileName, root,
                                                    confidentiality, overwrite);
    }
};

// The id line's value, checked to be a fresh upper-case UUID.
std::string idOf(const std::string& content) {
    // The id must be the first front-matter key, so its value starts right after this prefix; 36
    // characters is the length of a hyphenated UUID.
    const std::string prefix = "---\nid: \"";
    EXPECT_EQ(content.substr(0, prefix.size()), prefix);
    const std::string id = content.substr(prefix.size(), 36);
    EXPECT_TRUE(isValidUuid(id)) << id;
    // Any lower-case hex letter fails the check, so only the upper-case form is accepted.
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;
    return id;
}

// Returns the thrown error so a test can compare it with a factory value; an exception of any
// other type propagates and fails the test by itself.
PromptfileTemplateError errorOf(const Call& call, const fs::path& root) {
    try {
        call.run(root);
    } catch (const PromptfileTemplateError& error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, so some error value must still
    // be returned.
    ADD_FAILURE() << "no PromptfileTemplateError";
    return PromptfileTemplateError::emptyTitle();
}

// Pins the whole layout. Front-matter keys come in the order id, pulse_mode, pulse_vibe,
// confidentiality, title, author, tags, followed by a blank line and the fixed body. The blank tag
// "  " is dropped, not written as an empty string.
TEST(PromptfileTemplate, WritesTheWeeklyReviewExampleByteForByte) {
    TempDir dir;
    Call call;
    call.author = "Ann";
    call.tags = {"ops", "  "};
    const fs::path file = call.run(dir.path());
    EXPECT_EQ(file, dir / "weekly-review.velto.md");
    const std::string content = readFile(file);
    const std::string id = idOf(content);
    EXPECT_EQ(content,
              "---\n"
              "id: \"" + id + "\"\n"
              "pulse_mode: \"Strategy\"\n"
              "pulse_vibe: \"calm\"\n"
              "confidentiality: \"low\"\n"
              "title: \"Weekly review\"\n"
              "author: \"Ann\"\n"
              "tags: [\"ops\"]\n"
              "---\n"
              "\n"
              "Write your prompt here.\n");

    // Reading back, the body comes without its trailing newline, and no inputs or updated_at are
    // present.
    const PromptDocument document = PromptfileParser().parseAt(file);
    EXPECT_EQ(document.id, id);
    EXPECT_EQ(document.title, "Weekly review");
    EXPECT_EQ(document.tags, std::vector<std::string>{"ops"});
    EXPECT_TRUE(document.inputs.empty());
    EXPECT_FALSE(document.updatedAt);
    EXPECT_EQ(document.body, "Write your prompt here.");
}

// Title, author and each tag lose surrounding spaces, tabs and newlines, and empty tags are
// dropped; the goal keeps its spaces and is written between author and tags.
TEST(PromptfileTemplate, TrimsTitleAuthorAndTagsButNotTheGoal) {
    TempDir dir;
    Call call;
    call.title = "  Weekly review \n";
    call.author = "  Ann\t";
    call.goal = "  Plan the week  ";
    call.tags = {" ops ", "", "\tteam"};
    call.confidentiality = Confidentiality::high;
    const fs::path file = call.run(dir.path());
    EXPECT_EQ(file.filename(), "weekly-review.velto.md");
    const std::string content = readFile(file);
    // Comparing from pulse_mode onward skips the random id line.
    EXPECT_EQ(content.substr(content.find("pulse_mode")),
              "pulse_mode: \"Strategy\"\n"
              "pulse_vibe: \"calm\"\n"
              "confidentiality: \"high\"\n"
              "title: \"Weekly review\"\n"
              "author: \"Ann\"\n"
              "goal: \"  Plan the week  \"\n"
              "tags: [\"ops\", \"team\"]\n"
              "---\n\nWrite your prompt here.\n");
}

TEST(PromptfileTemplate, LeavesOutBlankAuthorGoalAndTags) {
    TempDir dir;
    Call call;
    call.author = " ";
    call.goal = "\n\t";
    call.tags = {" ", ""};
    const std::string content = readFile(call.run(dir.path()));
    // Every optional line is gone, the tags line included, because no tag survives trimming, so
    // title is the last key.
    EXPECT_EQ(content.substr(content.find("title")), "title: \"Weekly review\"\n---\n\nWrite your prompt here.\n");
}

// The title is checked before the root is created, so the missing folder new/folder is never made.
TEST(PromptfileTemplate, BlankTitleFailsBeforeTouchingTheDisk) {
    TempDir dir;
    Call call;
    call.title = " \n\t ";
    const PromptfileTemplateError error = errorOf(call, dir / "new/folder");
    EXPECT_EQ(error, PromptfileTemplateError::emptyTitle());
    EXPECT_STREQ(error.what(), "Title cannot be empty.");
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(PromptfileTemplate, NamesTheFileAfterTheSlugOfTheTitle) {
    // Letters are lower-cased, including non-ASCII ones such as É to é, and letters and digits of
    // any script are kept. Each run of anything else (punctuation, spaces, underscores, dots,
    // emoji) becomes one dash, and dashes are stripped at both ends. When nothing is left, the
    // name becomes prompt.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello, World!", "hello-world.velto.md"},
        {"Q3 Plan \u2014 Review #2", "q3-plan-review-2.velto.md"},
        {"Caf\u00E9 Men\u00FC", "caf\u00E9-men\u00FC.velto.md"},
        {"Cafe\u0301 au lait", "cafe\u0301-au-lait.velto.md"},  // a combining mark stays with its letter
        {"snake_case.name", "snake-case-name.velto.md"},
        {"--Already--dashed--", "already-dashed.velto.md"},
        {"\u00C9T\u00C9 \U0001F680 launch", "\u00E9t\u00E9-launch.velto.md"},
        {"\u6771\u4EAC \u0661\u0662", "\u6771\u4EAC-\u0661\u0662.velto.md"},
        {"!!! ???", "prompt.velto.md"},
        {"\U0001F680", "prompt.velto.md"},
        {"_", "prompt.velto.md"},
    };
    for (const auto& [title, name] : cases) {
        SCOPED_TRACE(title);
        TempDir dir;
        Call call;
        call.title = title;
        EXPECT_EQ(call.run(dir.path()), dir / name);
    }
}

// slugify itself returns an empty string when no letter or digit survives; the prompt fallback
// seen above belongs to createPromptfile.
TEST(PromptfileTemplate, TheSlugItselfHasNoFallback) {
    EXPECT_EQ(PromptfileTemplate::slugify("  Release Notes\n"), "release-notes");
    EXPECT_EQ(PromptfileTemplate::slugify("a - b"), "a-b");
    EXPECT_EQ(PromptfileTemplate::slugify("!!! ???"), "");
    EXPECT_EQ(PromptfileTemplate::slugify(""), "");
}

// A given name is used untrimmed and gets .velto.md appended unless it already ends in that suffix
// exactly, since the check is case-sensitive. For example, notes.md becomes notes.md.velto.md and
// notes.VELTO.MD becomes notes.VELTO.MD.velto.md. A blank or missing name falls back to the
// title's slug.
TEST(PromptfileTemplate, FollowsTheFileNameRules) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"notes", "notes.velto.md"},
        {"notes.md", "notes.md.velto.md"},
        {"notes.velto.md", "notes.velto.md"},
        {"notes.VELTO.MD", "notes.VELTO.MD.velto.md"},
        {" notes ", " notes .velto.md"},
        {"", "weekly-review.velto.md"},
        {"  \t", "weekly-review.velto.md"},
        {std::nullopt, "weekly-review.velto.md"},
        {".velto.md", ".velto.md"},
    };
    for (const auto& [fileName, name] : cases) {
        SCOPED_TRACE(fileName.value_or("(none)"));
        TempDir dir;
        Call call;
        call.fileName = fileName;
        EXPECT_EQ(call.run(dir.path()), dir / name);
        EXPECT_TRUE(fs::is_regular_file(dir / name));
    }
}

TEST(PromptfileTemplate, RefusesFileNamesWithSlashesAfterCreatingTheFolder) {
    for (const char* fileName : {"sub/notes", "..\\notes", "/etc/passwd", "a/"}) {
        SCOPED_TRACE(fileName);
        TempDir dir;
        Call call;
        call.fileName = fileName;
        const PromptfileTemplateError error = errorOf(call, dir / "ws");
        EXPECT_EQ(error, PromptfileTemplateError::invalidFileName(fileName));
        EXPECT_EQ(error.what(), std::string("Invalid file name: ") + fileName);
        EXPECT_TRUE(fs::is_directory(dir / "ws"));
        EXPECT_TRUE(fs::is_empty(dir / "ws"));
    }
}

// The root and all its missing parents are created.
TEST(PromptfileTemplate, CreatesMissingFolders) {
    TempDir dir;
    const fs::path file = Call().run(dir / "a/b/c");
    EXPECT_EQ(file, dir / "a/b/c/weekly-review.velto.md");
    EXPECT_TRUE(fs::is_regular_file(file));
}

// A second plain call throws fileExists with the full path and leaves the first file byte for
// byte. With overwrite, the file is replaced at the same path with a new id and otherwise
// identical content.
TEST(PromptfileTemplate, KeepsAnExistingFileUnlessAskedToOverwrite) {
    TempDir dir;
    const fs::path file = Call().run(dir.path());
    const std::string first = readFile(file);

    const PromptfileTemplateError error = errorOf(Call(), dir.path());
    EXPECT_EQ(error, PromptfileTemplateError::fileExists(file.string()));
    EXPECT_EQ(error.what(), "File already exists at " + file.string());
    EXPECT_EQ(readFile(file), first);

    Call replace;
    replace.overwrite = true;
    EXPECT_EQ(replace.run(dir.path()), file);
    const std::string second = readFile(file);
    EXPECT_NE(idOf(second), idOf(first));
    EXPECT_EQ(second.substr(second.find("pulse_mode")), first.substr(first.find("pulse_mode")));
}

// The name counts as taken whatever holds it: a directory or a link whose target is missing blocks
// the write, and the link's target is not created through it.
TEST(PromptfileTemplate, TreatsAFolderOrADanglingLinkAsATakenName) {
    TempDir dir;
    fs::create_directories(dir / "weekly-review.velto.md");
    EXPECT_EQ(errorOf(Call(), dir.path()),
              PromptfileTemplateError::fileExists((dir / "weekly-review.velto.md").string()));

    Call named;
    named.fileName = "link";
    fs::create_symlink(dir / "nowhere", dir / "link.velto.md");
    EXPECT_EQ(errorOf(named, dir.path()), PromptfileTemplateError::fileExists((dir / "link.velto.md").string()));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// The returned path is absolute although the root is relative, so it stays correct after the
// working folder is restored.
TEST(PromptfileTemplate, RelativeRootGivesAnAbsolutePath) {
    TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    fs::path file;
    // EXPECT_NO_THROW catches any exception, so the next line restores the working folder in every
    // case.
    EXPECT_NO_THROW(file = Call().run("ws"));
    fs::current_path(previous);
    EXPECT_EQ(file, dir / "ws/weekly-review.velto.md");
}

// Many writers race for one name: exactly one wins and every other is told the name is
// taken; no winner's file is ever replaced by a later writer.
TEST(PromptfileTemplate, WritersRacingForOneNameNeverReplaceEachOther) {
    // Twenty rounds, each in a fresh folder, raise the chance that writers overlap; each writer's
    // pulse_vibe differs, so their file contents differ.
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        constexpr int writers = 8;
        std::atomic<int> ready{0};
        std::atomic<int> created{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i) {
            threads.emplace_back([&, i] {
                Call call;
                call.pulseVibe = "writer " + std::to_string(i);
                // Each thread spins until all eight have started, so the createPromptfile calls
                // begin as close together as possible.
                ++ready;
                while (ready.load() < writers) std::this_thread::yield();
                try {
                    call.run(dir.path());
                    ++created;
                } catch (const PromptfileTemplateError& error) {
                    // Only fileExists counts as refused, so an error of any other kind leaves the
                    // refused total short of seven.
                    if (error.kind() == PromptfileTemplateErrorKind::fileExists) ++refused;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(created.load(), 1);
        ASSERT_EQ(refused.load(), writers - 1);
        std::size_t entries = 0;
        // Counting every entry, hidden ones included, catches both a second file and a leftover
        // temporary.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, 1u);  // no temporary file left behind
    }
}

// name is only the SCOPED_TRACE label; value is the text under test.
struct RoundTrip {
    const char* name;
    std::string value;
};

// Values a user can type or paste, including everything a YAML double-quoted scalar
// would misread if it were written as it stands.
const RoundTrip hardValues[] = {
    {"regex backslash", "Match \\d digits"},
    {"windows path", "C:\\temp\\new"},
    {"trailing backslash", "ends with \\"},
    {"double quotes", "say \"hi\" \\\"there\\\""},
    {"line breaks", "first\nsecond\r\nthird\n"},
    {"tabs", "a\tb\t"},
    {"ansi colour", "\x1B[1;31mred\x1B[0m"},
    {"other controls", std::string("bell\a nul\0 del\x7F vt\v ff\f", 23)},
    {"unicode line breaks", "a\u0085b\u2028c\u2029d"},
    {"marker lines", "x\n---\ny"},
    {"yaml syntax", "key: value # comment, [flow] {map} &anchor *alias !tag | > '"},
    {"emoji", "\U0001F680 launch \U0001F469\u200D\U0001F4BB \u2764\uFE0F"},
    {"NFD", "Cafe\u0301 Men\u0075\u0308"},
    {"byte order mark", "\uFEFFbom"},
    {"placeholder braces", "{{not_a_placeholder}}"},
};

// Title, author, goal and tags each carry a hard value through writing and parsing. Wrapping it in
// T, A or x keeps trimming away from the value's own leading and trailing characters.
TEST(PromptfileTemplate, TitlesGoalsAuthorsAndTagsReadBackExactly) {
    for (const auto& c : hardValues) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Call call;
        // The title and author are trimmed, so give them an inner copy of the value.
        call.title = "T " + c.value + " T";
        call.author = "A " + c.value + " A";
        call.goal = c.value;
        // The plain second tag shows that a hard tag does not swallow the next item of the flow
        // list.
        call.tags = {"x " + c.value + " x", "plain"};
        // A fixed file name keeps the slug of the odd title out of the test.
        call.fileName = "case";
        const fs::path file = call.run(dir.path());

        PromptDocument document;
        // On a parse failure, the written file is printed to show what went wrong.
        ASSERT_NO_THROW(document = PromptfileParser().parseAt(file)) << readFile(file);
        EXPECT_EQ(document.title, call.title);  // byte for byte: NFD stays NFD
        EXPECT_EQ(document.author, call.author);
        EXPECT_EQ(document.goal, c.value);
        EXPECT_EQ(document.tags, call.tags);
        EXPECT_EQ(document.pulseVibe, "calm");
        EXPECT_EQ(document.body, "Write your prompt here.");

        // One such file must not break every later index build.
        const PromptIndex index = Indexer(Workspace(dir.path())).buildIndex();
        // Indexing the folder must find exactly this one prompt, with its title intact.
        ASSERT_EQ(index.prompts.size(), 1u);
        EXPECT_EQ(index.prompts[0].title, call.title);
    }
}

// Pins the escaping inside the double-quoted title: each backslash is written as two, and each
// double quote as backslash-quote.
TEST(PromptfileTemplate, WritesBackslashesEscapedSoTheyReadBackUnchanged) {
    TempDir dir;
    Call call;
    call.title = "C:\\temp \"draft\"";
    const std::string content = readFile(call.run(dir.path()));
    // The literal stands for the file text title: "C:\\temp \"draft\"" followed by a newline.
    EXPECT_NE(content.find("title: \"C:\\\\temp \\\"draft\\\"\"\n"), std::string::npos) << content;
}

}  // namespace
}  // namespace velto
