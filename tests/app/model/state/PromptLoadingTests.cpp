#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/integration/PromptEntities.hpp"
#include "app/model/state/PromptLoading.hpp"
#include "support/AppStateHarness.hpp"
#include "support/CapturedOutput.hpp"
#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::promptfileText;
using velto::testing::captureOutput;
using velto::testing::TempDir;

TEST(PromptLoadingTest, AFileBrokenAfterTheBuildIsLeftOutWithAReportLine) {
    TempDir workspace;
    workspace.write("a.velto.md", promptfileText(1, "A"));
    workspace.write("sub/b.velto.md", promptfileText(2, "B"));
    workspace.write("gone.velto.md", promptfileText(3, "Gone"));
    const std::string broken = "---\nid: 00000000-0000-4000-8000-000000000002\ntitle: B\n---\nbody\n";
    std::string expectedError;
    try {
        PromptfileParser().parse(broken, (workspace / "sub" / "b.velto.md").string());
    } catch (const std::exception& error) {
        expectedError = error.what();
    }
    ASSERT_FALSE(expectedError.empty());

    PromptLoad load;
    const auto output = captureOutput([&] {
        load = loadWorkspacePrompts(workspace.path().string(), [&] {
            workspace.write("sub/b.velto.md", broken);
            fs::remove(workspace / "gone.velto.md");
        });
    });
    EXPECT_EQ(load.error, std::nullopt);
    ASSERT_EQ(load.prompts.size(), 1u);
    EXPECT_EQ(load.prompts[0].title, "A");
    EXPECT_EQ(load.searchIndex.size(), 1u);
    // Index order (titles), each line naming the path as the index stores it.
    const std::string goneError =
        "Cannot read '" + (workspace / "gone.velto.md").string() + "': No such file or directory";
    const std::string goneLine = "Failed to parse gone.velto.md: " + goneError + "\n";
    EXPECT_EQ(output.out, "Failed to parse sub/b.velto.md: " + expectedError + "\n" + goneLine);
    EXPECT_EQ(output.err, "");
    // The load line names them as well; the read error names its file already.
    EXPECT_EQ(load.leftOut, (std::vector<std::string>{"sub/b.velto.md: " + expectedError, goneError}));
}

// The second pass takes the build's document only for a file that still holds the bytes
// the build parsed; each document is what parsing the file at its place gives.
TEST(PromptLoadingTest, EachDocumentIsTheFileAsTheSecondPassReadsIt) {
    TempDir workspace;
    workspace.write("a.velto.md", promptfileText(1, "A"));
    workspace.write("sub/b.velto.md", promptfileText(2, "B"));
    workspace.write("c.velto.md", promptfileText(3, "C"));
    // Same length, other bytes: a size check alone would miss it.
    std::string edited = promptfileText(2, "B");
    edited.replace(edited.rfind("Body"), 4, "Edit");
    ASSERT_EQ(edited.size(), promptfileText(2, "B").size());

    const PromptLoad load = loadWorkspacePrompts(workspace.path().string(), [&] {
        workspace.write("sub/b.velto.md", edited);
        workspace.write("c.velto.md", promptfileText(3, "C was renamed"));
    });
    ASSERT_EQ(load.error, std::nullopt);
    ASSERT_EQ(load.prompts.size(), 3u);
    const PromptfileParser parser;
    const std::vector<fs::path> files = {workspace / "a.velto.md", workspace / "sub" / "b.velto.md",
                                         workspace / "c.velto.md"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(load.prompts[i], parser.parseAt(files[i])) << files[i];
    }
    EXPECT_NE(load.prompts[1].body.find("Edit"), std::string::npos);
    EXPECT_EQ(load.prompts[2].title, "C was renamed");
}

TEST(PromptLoadingTest, EqualTitlesKeepTheIndexOrder) {
    TempDir workspace;
    for (int i = 1; i <= 6; ++i) {
        workspace.write("f" + std::to_string(7 - i) + "/p.velto.md", promptfileText(i, i % 2 ? "Same" : "same"));
    }
    const PromptLoad load = loadWorkspacePrompts(workspace.path().string());
    const PromptIndex index = Indexer(Workspace(workspace.path())).loadIndex();
    std::vector<std::string> expected;  // "Same" entries first, each group in index order
    for (const char* title : {"Same", "same"}) {
        for (const PromptIndexEntry& entry : index.prompts) {
            if (entry.title == title) expected.push_back(entry.id);
        }
    }
    std::vector<std::string> ids;
    for (const PromptDocument& prompt : load.prompts) ids.push_back(prompt.id);
    EXPECT_EQ(ids, expected);
}

// Index order is the collator's, list order the code points': with files failing in between,
// the list is the index without them, stably sorted by code point.
TEST(PromptLoadingTest, TheListIsTheIndexInCodePointOrderWithoutTheFilesThatFailed) {
    TempDir workspace;
    const std::vector<std::string> titles = {"beta", "Beta", "alpha",  "Zulu",
                                             "\xC3\xA9" "cole", "ecole", "Alpha", "zulu"};
    for (int i = 0; i < 240; ++i) {
        workspace.write("d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".velto.md",
                        promptfileText(i + 1, titles[i % titles.size()] + " " + std::to_string(i % 5)));
    }
    PromptLoad load;
    captureOutput([&] {
        load = loadWorkspacePrompts(workspace.path().string(), [&] {
            for (int i = 0; i < 240; i += 17) {
                fs::remove(workspace / ("d" + std::to_string(i % 7)) / ("p" + std::to_string(i) + ".velto.md"));
            }
        });
    });
    ASSERT_EQ(load.error, std::nullopt);
    const PromptIndex index = Indexer(Workspace(workspace.path())).loadIndex();
    std::vector<PromptIndexEntry> expected;
    for (const PromptIndexEntry& entry : index.prompts) {
        if (fs::exists(workspace / entry.path)) expected.push_back(entry);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const PromptIndexEntry& a, const PromptIndexEntry& b) { return a.title < b.title; });
    std::vector<std::string> wanted, got;
    for (const PromptIndexEntry& entry : expected) wanted.push_back(entry.id);
    for (const PromptDocument& prompt : load.prompts) got.push_back(prompt.id);
    EXPECT_EQ(got.size(), 240u - 15u);
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(load.searchIndex.size(), got.size());
}

// A file the build cannot take is left out and named, the others load, and the stored index
// stays as it was: reindexing would not write one without that file.
TEST(PromptLoadingTest, FilesTheBuildCannotTakeAreLeftOutByName) {
    TempDir workspace;
    workspace.write("a.velto.md", promptfileText(1, "A"));
    workspace.write("b.velto.md", promptfileText(2, "B"));
    workspace.write("c/d.velto.md", promptfileText(3, "D"));
    Indexer(Workspace(workspace.path())).rebuildIndex();
    const std::string stored = velto::testing::readFile(workspace / "cache/index.v1.json");

    workspace.write("b.velto.md", "no front matter");
    workspace.write("c/bad\xFF.velto.md", promptfileText(4, "Odd name"));
    const fs::path huge = workspace.write("c/huge.velto.md", "---\n");
    fs::resize_file(huge, PromptfileParser::maxFileSize + 1);
    PromptLoad load;
    const auto output = captureOutput([&] { load = loadWorkspacePrompts(workspace.path().string()); });

    EXPECT_EQ(load.error, std::nullopt);
    std::vector<std::string> titles;
    for (const PromptDocument& prompt : load.prompts) titles.push_back(prompt.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "D"}));
    const std::string noFrontMatter = "No YAML front matter found. Promptfile must start with '---'";
    const std::string oddName = "Cannot index 'c/bad\\xFF.velto.md': the file name is not valid UTF-8; rename the file";
    const std::string tooLarge = "Cannot read '" + huge.string() + "': the file is larger than 64 MiB";
    EXPECT_EQ(load.leftOut, (std::vector<std::string>{"b.velto.md: " + noFrontMatter, oddName, tooLarge}));
    EXPECT_EQ(output.out, "Failed to parse b.velto.md: " + noFrontMatter + "\nFailed to parse c/bad\\xFF.velto.md: " +
                              oddName + "\nFailed to parse c/huge.velto.md: " + tooLarge + "\n");
    EXPECT_EQ(velto::testing::readFile(workspace / "cache/index.v1.json"), stored);
}

// A folder that cannot be read is named on the load line as a file left out is; the
// folders the scan skips anyway are not.
TEST(PromptLoadingTest, AFolderThatCannotBeReadIsNamedOnTheLoadLine) {
    TempDir workspace;
    velto::testing::openToOthers(workspace.path());
    workspace.write("a.velto.md", promptfileText(1, "A"));
    workspace.write("locked/h.velto.md", promptfileText(2, "Locked away"));
    workspace.write(".drafts/d.velto.md", promptfileText(3, "Draft"));
    const std::vector<std::string> closed = {"locked", ".drafts"};
    for (const std::string& folder : closed) fs::permissions(workspace / folder, fs::perms::none);

    const auto outcome = velto::testing::runUnprivileged([&] {
        PromptLoad load;
        const auto output = captureOutput([&] { load = loadWorkspacePrompts(workspace.path().string()); });
        std::string log = output.out;
        for (const PromptDocument& prompt : load.prompts) log += "loaded " + prompt.title + "\n";
        return log + leftOutMessage(load.leftOut);
    });
    for (const std::string& folder : closed) fs::permissions(workspace / folder, fs::perms::owner_all);
    if (!outcome) GTEST_SKIP() << "no unprivileged identity available";
    const std::string denied = "Cannot read folder '" + (workspace / "locked").string() + "': Permission denied";
    EXPECT_EQ(*outcome, "Failed to parse locked: " + denied + "\nloaded A\nFailed to load prompts: " + denied);
}

// A workspace folder that went away (moved, deleted, a drive not mounted) is a failure that
// says so and makes nothing: not the folder, and no cache/ in an empty folder, which may be
// the mount point of a drive that is not mounted now.
TEST(PromptLoadingTest, AMissingWorkspaceIsSaidToBeMissingAndNoFolderIsMade) {
    TempDir root;
    struct Case {
        const char* name;
        fs::path workspace;
        bool missing;
        bool indexWritten;
    };
    root.write("listed/a.velto.md", promptfileText(1, "A"));
    fs::create_directories(root / "empty");
    fs::create_directories(root / "empty-with-cache/cache");
    root.write("a-file", "not a folder");
    fs::create_symlink(root / "gone", root / "dangling");
    // Anything but a folder in the workspace's place is no workspace: it lists nothing as if
    // it were an empty one, and nothing is written beside or into it.
    fs::create_symlink(root / "a-file", root / "link-to-a-file");
    fs::create_symlink(root / "loop-b", root / "loop-a");
    fs::create_symlink(root / "loop-a", root / "loop-b");
    ASSERT_EQ(::mkfifo((root / "a-pipe").c_str(), 0600), 0);
    fs::create_symlink(root / "listed", root / "link-to-a-folder");
    const std::vector<Case> cases = {
        {"gone", root / "gone", true, false},
        {"below a file", root / "a-file/workspace", true, false},
        {"a link to a folder gone", root / "dangling", true, false},
        {"a file", root / "a-file", true, false},
        {"a link to a file", root / "link-to-a-file", true, false},
        {"a loop of links", root / "loop-a", true, false},
        {"a named pipe", root / "a-pipe", true, false},
        {"empty", root / "empty", false, false},
        {"empty with its cache", root / "empty-with-cache", false, true},
        {"holding a Promptfile", root / "listed", false, true},
        {"a link to a folder", root / "link-to-a-folder", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PromptLoad load = loadWorkspacePrompts(c.workspace.string());
        EXPECT_EQ(load.workspaceMissing, c.missing);
        std::error_code error;
        EXPECT_EQ(fs::exists(c.workspace / "cache/index.v1.json", error), c.indexWritten);
        if (c.missing) {
            EXPECT_EQ(load.error, "The workspace folder '" + c.workspace.string() +
                                      "' is missing (moved, deleted or not mounted). Velto lists its prompts "
                                      "again once it is back.");
            EXPECT_TRUE(load.prompts.empty());
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / "gone")));
        } else {
            EXPECT_EQ(load.error, std::nullopt);
        }
    }
    EXPECT_FALSE(fs::exists(root / "empty/cache"));
    EXPECT_TRUE(fs::is_regular_file(root / "a-file"));
    EXPECT_TRUE(fs::is_fifo(root / "a-pipe"));
}

// The index is written only into a real cache/ folder: a cache/ that links out of the
// workspace is not written through, and the prompts load all the same.
TEST(PromptLoadingTest, TheIndexIsNotWrittenThroughALinkedCacheFolder) {
    TempDir root;
    root.write("workspace/a.velto.md", promptfileText(1, "A"));
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", root / "workspace/cache");
    fs::create_directories(root / "empty");
    fs::create_directory_symlink(root / "outside", root / "empty/cache");
    for (const char* name : {"workspace", "empty"}) {
        SCOPED_TRACE(name);
        const PromptLoad load = loadWorkspacePrompts((root / name).string());
        EXPECT_EQ(load.error, std::nullopt);
        EXPECT_EQ(load.prompts.size(), std::string_view(name) == "workspace" ? 1u : 0u);
        EXPECT_TRUE(fs::is_empty(root / "outside"));
        EXPECT_TRUE(fs::is_symlink(root / name / "cache"));
    }
}

// A write of the index that fails keeps no prompt from loading, and the load says why, so
// that the index can be written again; one that succeeds says so.
TEST(PromptLoadingTest, AnIndexWriteThatFailsIsSaidAndThePromptsLoadAllTheSame) {
    TempDir root;
    root.write("written/a.velto.md", promptfileText(1, "A"));
    root.write("file-in-the-way/a.velto.md", promptfileText(1, "A"));
    root.write("file-in-the-way/cache", "not a folder");
    root.write("linked/a.velto.md", promptfileText(1, "A"));
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", root / "linked/cache");
    const struct {
        const char* name;
        bool written;
        const char* failure;  // a piece of the reason, or none
    } cases[] = {
        {"written", true, nullptr},
        {"file-in-the-way", false, "Not a directory"},
        {"linked", false, "symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PromptLoad load = loadWorkspacePrompts((root / c.name).string());
        EXPECT_EQ(load.error, std::nullopt);
        EXPECT_EQ(load.prompts.size(), 1u);
        EXPECT_EQ(load.indexWritten, c.written);
        ASSERT_EQ(load.indexWriteError.has_value(), c.failure != nullptr);
        if (c.failure) {
            EXPECT_NE(load.indexWriteError->find(c.failure), std::string::npos) << *load.indexWriteError;
        }
    }
    EXPECT_TRUE(fs::exists(root / "written/cache/index.v1.json"));
}

// A workspace folder that may not be read, itself (mode 000, or listed but not searched) or
// through a folder above it, is said to be unreadable, as a missing one is said to be
// missing: nothing is read or written, and a request from the intents says the same, though
// its list was loaded before. A folder that may be read loads as ever.
TEST(PromptLoadingTest, AWorkspaceThatMayNotBeReadIsSaidToBeUnreadableAndNothingIsWritten) {
    TempDir root;
    velto::testing::openToOthers(root.path());
    struct Case {
        const char* name;
        fs::path workspace;
        fs::path closed;  // made unreadable
        fs::perms mode;
        bool unreadable;
    };
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    const fs::perms listedOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const std::vector<Case> cases = {
        {"mode 000", root / "closed", root / "closed", fs::perms::none, true},
        {"listed, not searched", root / "listed-only", root / "listed-only", listedOnly, true},
        {"below a folder of mode 000", root / "above/ws", root / "above", fs::perms::none, true},
        {"readable", root / "open", root / "open", readable, false},
    };
    for (const Case& c : cases) {
        velto::testing::writeFile(c.workspace / "a.velto.md", promptfileText(1, "A"));
        for (fs::path folder = c.workspace; folder != root.path(); folder = folder.parent_path()) {
            fs::permissions(folder, readable);
        }
    }
    for (const Case& c : cases) fs::permissions(c.closed, c.mode);
    const auto outcome = velto::testing::runUnprivileged([&] {
        std::string seen;
        for (const Case& c : cases) {
            const PromptLoad load = loadWorkspacePrompts(c.workspace.string());
            seen += std::string(c.name) + ": " + load.error.value_or("loaded") + " | " +
                    (load.workspaceUnreadable ? "unreadable" : "-") + (load.workspaceMissing ? " missing" : "") +
                    " | " + std::to_string(load.prompts.size()) + " | ";
            PromptList list;
            list.workspacePath = c.workspace.string();
            try {
                requireListedWorkspace(list);
                seen += "listed\n";
            } catch (const std::exception& error) {
                seen += std::string(error.what()) + "\n";
            }
        }
        return seen;
    });
    for (const Case& c : cases) fs::permissions(c.closed, readable);
    ASSERT_TRUE(outcome.has_value()) << "no unprivileged identity";
    std::string expected;
    for (const Case& c : cases) {
        const std::string error = "The workspace folder '" + c.workspace.string() +
                                  "' cannot be read (Permission denied). Velto lists its prompts again once it "
                                  "can be read.";
        expected += std::string(c.name) + ": " +
                    (c.unreadable ? error + " | unreadable | 0 | Failed to load prompts: " + error
                                  : std::string("loaded | - | 1 | listed")) +
                    "\n";
    }
    EXPECT_EQ(*outcome, expected);
    for (const Case& c : cases) {
        if (c.unreadable) {
            EXPECT_FALSE(fs::exists(c.workspace / "cache")) << c.name;
        }
    }
}

TEST(PromptLoadingTest, TheLoadLineNamesTheFirstFilesLeftOutAndCountsTheRest) {
    EXPECT_EQ(leftOutMessage({"a: why"}), "Failed to load prompts: a: why");
    EXPECT_EQ(leftOutMessage({"a: 1", "b: 2", "c: 3"}), "Failed to load prompts: a: 1; b: 2; c: 3");
    EXPECT_EQ(leftOutMessage({"a: 1", "b: 2", "c: 3", "d: 4"}), "Failed to load prompts: a: 1; b: 2; c: 3; and 1 more file");
    EXPECT_EQ(leftOutMessage({"a: 1", "b: 2", "c: 3", "d: 4", "e: 5"}),
              "Failed to load prompts: a: 1; b: 2; c: 3; and 2 more files");
}

TEST(PromptLoadingTest, DefaultPromptsAreTheFirstCandidateThatExists) {
    TempDir temp;
    const fs::path file = temp.write("file", "x");
    fs::create_directories(temp / "folder");
    EXPECT_EQ(firstExistingPath({temp / "none", file, temp / "folder"}), file);
    EXPECT_EQ(firstExistingPath({temp / "none"}), std::nullopt);
    // Installed prompts first, then the source tree's.
    const auto candidates = defaultPromptsCandidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.back(), fs::path(VELTO_SOURCE_DIR) / "Resources" / "Prompts");
}

}  // namespace
}  // namespace velto::app
