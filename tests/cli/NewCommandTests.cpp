// velto new: the file it writes, how it reads --mode, --vibe and --file, and what it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliSandbox.hpp"
#include "veltokit/VeltoKit.hpp"

namespace velto::testing {
namespace {

// The display names joined by '|' that a refused mode quotes back; their order is the order the
// error message lists them, so it must match the output exactly.
const std::string expectedModes = "Strategy|Shipping|Marketing|Creative|Support|Documentation|Shielding|Testing";

// Every command runs against the folder "ws" below the sandbox root, and written files are read
// back through VeltoKit::parse, so checks are made on fields rather than on the template's bytes.
class NewCommandTest : public CliSandbox {
protected:
    std::string ws() const { return root() + "/ws"; }

    // `velto new <arguments> --workspace ws`
    ProcessResult create(std::vector<std::string> arguments) const {
        // "new" goes first and the workspace option last, so a test's own arguments sit between
        // them; tests that need another workspace call velto directly instead.
        arguments.insert(arguments.begin(), "new");
        arguments.insert(arguments.end(), {"--workspace", "ws"});
        return velto(arguments);
    }

    PromptDocument document(const std::string& name) const { return VeltoKit::parse(ws() + "/" + name); }

    // The exact stdout of a successful `new`: "Created", the absolute path under the resolved
    // workspace, and a newline.
    static std::string created(const std::string& path) { return "Created " + path + "\n"; }
};

// The mode "shipping" is stored as "Shipping", and the title "Release Notes" slugs to
// "release-notes" for both the file name and the vibe; an unset author and goal stay absent rather
// than empty, and the id has 36 characters, the length of a hyphenated UUID.
TEST_F(NewCommandTest, WritesTheSluggedFileWithTheModesDisplayName) {
    auto result = create({"Release Notes", "--mode", "shipping"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, created(ws() + "/release-notes.velto.md"));
    EXPECT_EQ(result.err, "");

    const auto written = document("release-notes.velto.md");
    EXPECT_EQ(written.title, "Release Notes");
    EXPECT_EQ(written.pulseMode, "Shipping");
    EXPECT_EQ(written.pulseVibe, "release-notes");
    EXPECT_EQ(written.confidentiality, Confidentiality::low);
    EXPECT_EQ(written.author, std::nullopt);
    EXPECT_EQ(written.goal, std::nullopt);
    EXPECT_TRUE(written.tags.empty());
    EXPECT_EQ(written.id.size(), 36u);
}

TEST_F(NewCommandTest, TheModeIsTrimmedAndMatchedIgnoringCase) {
    // Trimming covers Unicode blanks too: a no-break space (U+00A0) and a line separator (U+2028)
    // around the word are dropped just like the tab and newline.
    const std::vector<std::string> modes = {" shipping ", "SHIPPING", "\tShipping\n", "\u00a0shipping\u2028"};
    for (std::size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE(i);
        // Each case gets its own --file name, because reusing one name would hit the existing-file
        // refusal from the second case on.
        const std::string file = "m" + std::to_string(i) + ".velto.md";
        auto result = create({"Release Notes", "--mode", modes[i], "--file", file});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, created(ws() + "/" + file));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(document(file).pulseMode, "Shipping");
    }
}

TEST_F(NewCommandTest, VibeComesFromTheOptionOrTheTitlesSlug) {
    struct Case {
        std::vector<std::string> arguments;
        std::string file;
        std::string vibe;
    };
    // Slugging lowercases, keeps letters such as é and ü, and turns each run of other characters
    // ("_", ".", " — ", "!") into one hyphen, with none left at the ends; a --vibe that is blank
    // after trimming counts as not given.
    const std::vector<Case> cases = {
        {{"Café Über_notes.v2 — Draft!", "--mode", "Testing"}, "café-über-notes-v2-draft.velto.md",
         "café-über-notes-v2-draft"},
        {{"Calm one", "--mode", "Testing", "--vibe", "  calm  "}, "calm-one.velto.md", "calm"},
        {{"Blank vibe", "--mode", "Testing", "--vibe", " \t "}, "blank-vibe.velto.md", "blank-vibe"},
        {{"Empty vibe", "--mode", "Testing", "--vibe", ""}, "empty-vibe.velto.md", "empty-vibe"},
        // Nothing to slug: the vibe stays empty, the file name falls back.
        {{"!!! 🎉 ...", "--mode", "Testing"}, "prompt.velto.md", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto result = create(c.arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, created(ws() + "/" + c.file));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(document(c.file).pulseVibe, c.vibe);
    }
}

// Quotes, backslashes and slashes in the author and goal survive the round trip through the file;
// "--tag a "b c"" takes both words, and tags gather across repeats, giving a, b c, d.
TEST_F(NewCommandTest, AuthorGoalAndTagsReachTheFile) {
    auto result = create({"Notes", "--mode", "documentation", "--author", "Ada \"AL\" Lovelace", "--goal",
                          "Sum up C:\\temp / the rest", "--tag", "a", "b c", "--tag", "d"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    const auto written = document("notes.velto.md");
    EXPECT_EQ(written.author, "Ada \"AL\" Lovelace");
    EXPECT_EQ(written.goal, "Sum up C:\\temp / the rest");
    EXPECT_EQ(written.tags, (std::vector<std::string>{"a", "b c", "d"}));
    EXPECT_EQ(written.pulseMode, "Documentation");
}

TEST_F(NewCommandTest, EveryWordIsOneValueExactlyAsTyped) {
    // Values may start with "-" when they name no option of the command; brackets, commas
    // and braces are part of a tag, never list syntax.
    auto result = create({"Notes", "--mode", "documentation", "--goal", "-x", "--author", "-i", "--vibe", "-5",
                          "--tag", "[a,b]", "-t", "a,b", "{}", "[]", "--tag", "[] "});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    const auto written = document("notes.velto.md");
    EXPECT_EQ(written.goal, "-x");
    EXPECT_EQ(written.author, "-i");
    EXPECT_EQ(written.pulseVibe, "-5");
    // (The template trims each tag.)
    EXPECT_EQ(written.tags, (std::vector<std::string>{"[a,b]", "-t", "a,b", "{}", "[]", "[]"}));

    // An attached value is the value even when it looks like an option.
    auto attached = create({"Attached", "--mode=testing", "--goal=--overwrite", "--tag=--x", "y"});
    EXPECT_EQ(attached.exitStatus, 0);
    EXPECT_EQ(attached.err, "");
    // "--goal=--overwrite" only sets the goal and does not turn on overwriting; "--tag=--x y"
    // yields two tags, the attached one first.
    EXPECT_EQ(document("attached.velto.md").goal, "--overwrite");
    EXPECT_EQ(document("attached.velto.md").tags, (std::vector<std::string>{"--x", "y"}));
}

TEST_F(NewCommandTest, TheFileOptionNamesTheFile) {
    // The bare name "notes" gains the .velto.md suffix, while a name that already ends in it is
    // kept as given.
    auto bare = create({"Anything", "--mode", "support", "--file", "notes"});
    EXPECT_EQ(bare.exitStatus, 0);
    EXPECT_EQ(bare.out, created(ws() + "/notes.velto.md"));

    auto suffixed = create({"Anything", "--mode", "support", "--file", "other.velto.md"});
    EXPECT_EQ(suffixed.exitStatus, 0);
    EXPECT_EQ(suffixed.out, created(ws() + "/other.velto.md"));

    // A name, not a path, as its help says: no folder is made below the workspace.
    for (const std::string name : {"sub/notes", "a\\b", "deep/sub.velto.md"}) {
        SCOPED_TRACE(name);
        // Both "/" and "\\" count as separators, so each of these names is refused with status 64
        // before anything is written.
        auto refused = create({"Anything", "--mode", "support", "--file", name});
        EXPECT_EQ(refused.exitStatus, 64);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, validationReport("Invalid file name: " + name, "new", "[OPTIONS] title"));
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "ws/sub"));
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "ws/deep"));
    // The help line is matched whole, padding included, so changing the help's column width breaks
    // this check.
    auto help = velto({"new", "--help"});
    EXPECT_NE(help.out.find("--file <file>                 File name, not a path (defaults to <slug>.velto.md)\n"),
              std::string::npos)
        << help.out;
}

// A `velto new` killed while it wrote leaves its hidden temporary file in the workspace; the
// next write there clears it once it has stood for a minute, never one just written (a
// writer may be at it).
TEST_F(NewCommandTest, AWriteClearsTheTemporaryFileAKilledWriteLeft) {
    // Makes an empty file; a standing one is back-dated five minutes, well past the one-minute
    // age, while the other keeps its fresh time.
    const auto leftover = [&](const std::string& name, bool standing) {
        write("ws/" + name, "");
        if (standing) {
            std::filesystem::last_write_time(sandbox_ / "ws" / name,
                                             std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
        }
    };
    // The leftover need not belong to the file being written (weekly-update versus release-notes),
    // so clearing depends on the hidden ".tmp-" name and the file's age, not on the target's name.
    leftover(".weekly-update.velto.md.tmp-Q1w2E3", true);
    leftover(".name-brainstorm.velto.md.tmp-a1B2c3", true);  // a default prompt being copied
    leftover(".notes.velto.md.tmp-Z9y8X7", false);

    auto result = create({"Release Notes", "--mode", "shipping"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    // Sorting the listing makes the comparison independent of directory order.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox_ / "ws")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the fresh leftover and the new file remain, which also shows that `new` leaves no
    // temporary file of its own behind.
    EXPECT_EQ(names, (std::vector<std::string>{".notes.velto.md.tmp-Z9y8X7", "release-notes.velto.md"}));
}

TEST_F(NewCommandTest, AnExistingFileIsRefusedUnlessOverwriting) {
    ASSERT_EQ(create({"Release Notes", "--mode", "shipping"}).exitStatus, 0);
    const std::string path = ws() + "/release-notes.velto.md";
    const std::string first = readFile(path);

    // The same title slugs to the same path, so this run is refused with 64 and the first file
    // stays byte for byte as it was.
    auto again = create({"Release Notes", "--mode", "shipping"});
    EXPECT_EQ(again.exitStatus, 64);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, validationReport("File already exists at " + path, "new", "[OPTIONS] title"));
    EXPECT_EQ(readFile(path), first);

    // --overwrite writes a new document: the new mode, and an id that differs from the old one.
    auto replaced = create({"Release Notes", "--mode", "strategy", "--overwrite"});
    EXPECT_EQ(replaced.exitStatus, 0);
    EXPECT_EQ(replaced.out, created(path));
    EXPECT_EQ(replaced.err, "");
    EXPECT_EQ(document("release-notes.velto.md").pulseMode, "Strategy");
    // The old id comes from the text saved before overwriting, since the file on disk has already
    // changed.
    EXPECT_NE(document("release-notes.velto.md").id, VeltoKit::parse(first, path).id);
}

TEST_F(NewCommandTest, RefusedInputLeavesOnlyTheNewEmptyWorkspaceFolder) {
    struct Case {
        std::string title;
        std::string mode;
        std::string message;
    };
    // Each refusal still leaves a fresh, empty workspace folder; the mode is trimmed before it is
    // quoted back, so "  shipping now \n" appears as 'shipping now', and a blank mode reads as
    // missing rather than invalid.
    const std::vector<Case> cases = {
        {"Title", "Foo", "Invalid pulse mode 'Foo'. Use one of: " + expectedModes},
        {"Title", "  shipping now \n", "Invalid pulse mode 'shipping now'. Use one of: " + expectedModes},
        {"Title", "", "Pulse mode is required."},
        {"Title", " \t\n ", "Pulse mode is required."},
        {"  \n", "shipping", "Title cannot be empty."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.message);
        // A separate folder for each case, so each emptiness check sees only that case's effects.
        const std::string folder = "fresh-" + std::to_string(i);
        auto result = velto({"new", c.title, "--mode", c.mode, "--workspace", folder});
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, validationReport(c.message, "new", "[OPTIONS] title"));
        EXPECT_TRUE(std::filesystem::is_directory(sandbox_ / folder));
        EXPECT_TRUE(std::filesystem::is_empty(sandbox_ / folder));
    }

    // Leaving out --mode entirely is refused with a different message, and unlike the empty mode
    // above, no folder is made.
    auto noMode = velto({"new", "Title", "--workspace", "fresh-none"});
    EXPECT_EQ(noMode.exitStatus, 64);
    EXPECT_EQ(noMode.out, "");
    EXPECT_EQ(noMode.err, validationReport("--mode is required", "new", "[OPTIONS] title"));
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "fresh-none"));
}

TEST_F(NewCommandTest, TheWorkspaceComesFromTheOptionTheVariableOrTheDefault) {
    // Without --workspace, VELTO_WORKSPACE names the workspace, which is created if it is missing.
    auto fromVariable = velto({"new", "One", "--mode", "creative"}, {{"VELTO_WORKSPACE", root() + "/env-ws"}});
    EXPECT_EQ(fromVariable.exitStatus, 0);
    EXPECT_EQ(fromVariable.out, created(root() + "/env-ws/one.velto.md"));

    // An empty option counts as absent.
    auto emptyOption =
        velto({"new", "Two", "--mode", "creative", "--workspace", ""}, {{"VELTO_WORKSPACE", root() + "/env-ws"}});
    EXPECT_EQ(emptyOption.exitStatus, 0);
    EXPECT_EQ(emptyOption.out, created(root() + "/env-ws/two.velto.md"));

    // With neither the option nor the variable, the workspace is Documents/Velto below the
    // sandbox's home.
    auto byDefault = velto({"new", "Three", "--mode", "creative"});
    EXPECT_EQ(byDefault.exitStatus, 0);
    EXPECT_EQ(byDefault.out, created(home() + "/Documents/Velto/three.velto.md"));
}

TEST_F(NewCommandTest, AWorkspaceThatCannotBeMadeIsStatusOne) {
    // A regular file named "blocked" makes creating blocked/ws fail with "Not a directory"; that
    // is reported as status 1 in the plain "Error:" form, not as the status-64 usage report.
    write("blocked", "a file where the folder would go");
    auto result = velto({"new", "Title", "--mode", "shipping", "--workspace", "blocked/ws"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: Cannot create folder '" + root() + "/blocked/ws': Not a directory\n");
}

}  // namespace
}  // namespace velto::testing
