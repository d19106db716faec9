/*
 * Covers how a new prompt file gets its name and lands on disk. slugify turns text into a
 * lower-cased, hyphen-joined slug. extractFileName picks the base name from a pulse_vibe line,
 * otherwise the slugified title, otherwise new-prompt. saveVeltoFile writes the content to that
 * base plus .velto.md inside the workspace. The save tests check that existing entries are never
 * overwritten, that a missing workspace is never created, that unsafe names stay inside the
 * folder, that an unset workspace fails, and that concurrent writers of one name each get their
 * own file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/model/newprompt/NewPromptFile.hpp"
#include "app/model/state/AppStateError.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Error.hpp"

namespace velto::app::newprompt {
namespace {

namespace fs = std::filesystem;
using velto::testing::readFile;
using velto::testing::TempDir;

// Builds a front-matter block with fixed id and pulse_mode lines, then the optional vibe and title
// lines. An empty argument omits its line, so promptfile("", "") has neither a vibe nor a title.
std::string promptfile(std::string_view vibeLine, std::string_view titleLine = "title: \"Weekly Report!\"") {
    std::string text = "---\nid: \"0B0E4E2A-6C53-4C57-9B6E-6B1F3C4E2A10\"\npulse_mode: \"Shipping\"\n";
    if (!vibeLine.empty()) text += std::string(vibeLine) + "\n";
    if (!titleLine.empty()) text += std::string(titleLine) + "\n";
    return text + "---\nBody text.\n";
}

// Letters keep their script and accents while being lower-cased, and combining marks stay with
// their letter. Each run of other characters becomes one hyphen, and hyphens at either end are
// dropped. Text with no letters or digits, such as '../..' or '!!!', therefore slugifies to empty.
TEST(NewPromptSlugify, LowerCasesAndJoinsWordsWithSingleHyphens) {
    struct Case {
        std::string_view text;
        std::string_view slug;
    };
    const Case cases[] = {
        {"Weekly Report!", "weekly-report"},
        {"  --Code   Review--  ", "code-review"},
        {"C++ & Go: 2 ways", "c-go-2-ways"},
        {"Crème Brûlée Straße", "crème-brûlée-straße"},
        {"日本語 テスト", "日本語-テスト"},
        {"e\u0301te\u0301", "e\u0301te\u0301"},  // a letter with a combining mark stays whole
        {"a/b\\c.d", "a-b-c-d"},
        {"../..", ""},
        {"!!!", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << c.text;
}

// The first non-empty pulse_vibe value wins. It is taken as written after dropping double quotes
// and trimming spaces and tabs. Otherwise the title's slug is used, and otherwise new-prompt. Both
// keys count only at the start of a line, a title whose slug is empty such as '?!' falls back to
// new-prompt, and CRLF endings behave like LF.
TEST(ExtractFileName, PulseVibeThenTitleSlugThenDefault) {
    struct Case {
        std::string content;
        std::string_view base;
    };
    const Case cases[] = {
        {promptfile("pulse_vibe: \"code-review\""), "code-review"},
        {promptfile(""), "weekly-report"},
        {promptfile("", ""), "new-prompt"},
        // Single quotes stay; only double quotes go. Horizontal space is trimmed.
        {promptfile("pulse_vibe: \t'quoted'  "), "'quoted'"},
        // Taken as written, not slugified.
        {promptfile("pulse_vibe: \"Mixed Case\""), "Mixed Case"},
        // An empty value gives way to the next pulse_vibe line.
        {promptfile("pulse_vibe: \"\"\npulse_vibe: second"), "second"},
        // The prefix counts only at the very start, in that letter case.
        {promptfile("  pulse_vibe: indented\nPulse_Vibe: upper"), "weekly-report"},
        {promptfile("", "  title: Indented"), "new-prompt"},
        // Every occurrence of the key is removed from the line.
        {promptfile("pulse_vibe: a-pulse_vibe:b"), "a-b"},
        {promptfile("", "title: \"?!\""), "new-prompt"},
        {"---\r\npulse_vibe: \"crlf\"\r\n---\r\n", "crlf"},
    };
    for (const Case& c : cases) EXPECT_EQ(extractFileName(c.content), c.base) << c.content;
}

// A vibe containing a slash, a leading dot or '..' is slugified rather than used as written. For
// example, '../../etc/evil' becomes 'etc-evil'. A value whose slug is empty, such as '..' or '/',
// falls back to new-prompt.
TEST(ExtractFileName, AVibeThatCouldLeaveTheFolderOrHideTheFileIsSlugified) {
    struct Case {
        std::string_view vibeLine;
        std::string_view base;
    };
    const Case cases[] = {
        {"pulse_vibe: \"../../etc/evil\"", "etc-evil"},
        {"pulse_vibe: \"/tmp/x\"", "tmp-x"},
        {"pulse_vibe: \"..\"", "new-prompt"},
        {"pulse_vibe: \".hidden\"", "hidden"},
        {"pulse_vibe: \"a/b\"", "a-b"},
        {"pulse_vibe: \"/\"", "new-prompt"},
    };
    for (const Case& c : cases) EXPECT_EQ(extractFileName(promptfile(c.vibeLine)), c.base) << c.vibeLine;

    // Turns the value into 'a', NUL, 'b' followed by the closing quote. The three-argument string
    // constructor is needed because a literal would stop at the NUL. The NUL is then treated as a
    // separator and slugified into a hyphen.
    std::string withNul = promptfile("pulse_vibe: \"a");
    withNul.insert(withNul.find("\"a") + 2, std::string("\0b\"", 3));
    EXPECT_EQ(extractFileName(withNul), "a-b");
}

// Names are tried as the base, then base-1, base-2 and so on, and any existing entry is skipped. A
// folder and even a dangling symlink occupy a name, so the third save lands at -4.
TEST(SaveVeltoFile, NeverOverwritesAndCountsUpPastAnythingAtTheName) {
    TempDir workspace;
    const std::string content = promptfile("pulse_vibe: \"code-review\"");
    const std::optional<std::string> path = workspace.path().string();

    EXPECT_EQ(saveVeltoFile(content, path), workspace / "code-review.velto.md");
    // This content has no title but the same vibe, so it shares the base name and takes suffix -1.
    EXPECT_EQ(saveVeltoFile("---\nsecond\npulse_vibe: code-review\n", path), workspace / "code-review-1.velto.md");
    fs::create_directory(workspace / "code-review-2.velto.md");  // a folder takes the name too
    fs::create_symlink(workspace / "missing", workspace / "code-review-3.velto.md");
    EXPECT_EQ(saveVeltoFile(content, path), workspace / "code-review-4.velto.md");

    // The earlier files still hold their original contents, which shows that no save replaced an
    // existing file.
    EXPECT_EQ(readFile(workspace / "code-review.velto.md"), content);
    EXPECT_EQ(readFile(workspace / "code-review-1.velto.md"), "---\nsecond\npulse_vibe: code-review\n");
    EXPECT_TRUE(fs::is_directory(workspace / "code-review-2.velto.md"));
    EXPECT_EQ(readFile(workspace / "code-review-4.velto.md"), content);
}

// A workspace folder that is not there (moved away, deleted, below a file) is never made:
// the folder moved back would land inside the new one.
TEST(SaveVeltoFile, AWorkspaceFolderThatIsNotThereIsNeverMade) {
    // One root has parents that do not exist and the other sits under a regular file. Both must
    // fail with workspaceMissing and a message naming that root.
    TempDir temp;
    temp.write("blocked", "a file, not a folder");
    for (const fs::path& root : {temp / "not/yet/there", temp / "blocked/inner"}) {
        try {
            saveVeltoFile(promptfile(""), root.string());
            ADD_FAILURE() << "expected workspaceMissing for " << root;
        } catch (const AppStateError& error) {
            EXPECT_EQ(error.kind(), AppStateErrorKind::workspaceMissing);
            EXPECT_EQ(std::string(error.what()), "The workspace folder '" + root.string() +
                                                     "' is missing (moved, deleted or not mounted). Velto lists "
                                                     "its prompts again once it is back.");
        }
    }
    // Shows that the failed saves created none of the missing parent folders.
    EXPECT_FALSE(fs::exists(temp / "not"));
}

// The base name is made safe before it is joined to the root, so nothing appears in the parent
// folder and no dot-file '.velto.md' is created.
TEST(SaveVeltoFile, UnsafeBaseNamesStayInsideTheWorkspaceAndVisible) {
    TempDir temp;
    const fs::path root = temp / "workspace";
    fs::create_directory(root);
    EXPECT_EQ(saveVeltoFile(promptfile("pulse_vibe: \"../escape\""), root.string()), root / "escape.velto.md");
    EXPECT_EQ(saveVeltoFile(promptfile("pulse_vibe: \".hidden\""), root.string()), root / "hidden.velto.md");
    // The title '...' slugifies to empty, so the file is named new-prompt rather than getting an
    // empty base.
    EXPECT_EQ(saveVeltoFile(promptfile("", "title: \"...\""), root.string()), root / "new-prompt.velto.md");
    EXPECT_FALSE(fs::exists(temp / "escape.velto.md"));
    EXPECT_FALSE(fs::exists(root / ".velto.md"));
}

TEST(SaveVeltoFile, WithoutAWorkspaceFailsWithWorkspaceNotSet) {
    // Both an absent path and an empty string count as having no workspace.
    for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
        try {
            saveVeltoFile(promptfile(""), path);
            ADD_FAILURE() << "expected workspaceNotSet";
        } catch (const AppStateError& error) {
            EXPECT_EQ(error.kind(), AppStateErrorKind::workspaceNotSet);
            EXPECT_STREQ(error.what(), "Workspace not set.");
        }
    }
}

// Eight threads save the same base name at once. Each must get a distinct file containing its own
// content, and the folder must hold exactly as many entries as there were saves, so no writer
// replaced another or left a stray file behind.
TEST(SaveVeltoFile, ConcurrentSavesOfOneNameAllLandUnderDifferentNames) {
    TempDir workspace;
    constexpr int writers = 8;
    std::vector<fs::path> saved(writers);
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back([&, i] {
            saved[i] = saveVeltoFile(promptfile("pulse_vibe: \"race\"", "title: \"writer " + std::to_string(i) + "\""),
                                     workspace.path().string());
        });
    }
    for (std::thread& thread : threads) thread.join();

    const std::set<fs::path> names(saved.begin(), saved.end());
    EXPECT_EQ(names.size(), static_cast<std::size_t>(writers));
    for (int i = 0; i < writers; ++i) {
        // Each writer's title is found in its own file, which matches writer i to saved[i].
        EXPECT_NE(readFile(saved[i]).find("writer " + std::to_string(i) + "\""), std::string::npos) << saved[i];
    }
    EXPECT_EQ(saved.size(), static_cast<std::size_t>(std::distance(fs::directory_iterator(workspace.path()),
                                                                     fs::directory_iterator())));
}

}  // namespace
}  // namespace velto::app::newprompt
