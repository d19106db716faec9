#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"
#include "veltokit/foundation/Files.hpp"

namespace velto::files {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;
using velto::testing::readFile;
using velto::testing::writeFile;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

template <typename F>
PlatformError platformErrorOf(F&& call) {
    try {
        call();
    } catch (const PlatformError& e) {
        return e;
    }
    ADD_FAILURE() << "expected a PlatformError";
    return PlatformError("none", 0);
}

TEST(ReadTextFile, ReadsUtf8AndReportsFailuresWithTheirCause) {
    TempDir dir;
    const auto good = dir.write("good.txt", "caf\xC3\xA9\n");
    EXPECT_EQ(readTextFile(good), "caf\xC3\xA9\n");
    EXPECT_EQ(readTextFile(dir.write("empty.txt", "")), "");

    const auto missing = dir / "missing.txt";
    const PlatformError absent = platformErrorOf([&] { readTextFile(missing); });
    EXPECT_EQ(absent.code(), ENOENT);
    EXPECT_EQ(std::string(absent.what()), "Cannot read '" + missing.string() + "': No such file or directory");

    EXPECT_EQ(platformErrorOf([&] { readTextFile(dir.path()); }).code(), EISDIR);

    const auto latin1 = dir.write("latin1.txt", "caf\xE9");
    const PlatformError invalid = platformErrorOf([&] { readTextFile(latin1); });
    EXPECT_EQ(invalid.code(), EILSEQ);
    EXPECT_EQ(invalid.path(), latin1.string());
    EXPECT_EQ(std::string(invalid.what()), "Cannot read '" + latin1.string() + "': the file is not valid UTF-8 text");
}

TEST(ReadFileBytes, ReadsAnyBytesAndReportsFailures) {
    TempDir dir;
    const std::string bytes("caf\xE9\0\xFF", 6);
    EXPECT_EQ(readFileBytes(dir.write("latin1.bin", bytes)), bytes);
    EXPECT_EQ(platformErrorOf([&] { readFileBytes(dir / "missing"); }).code(), ENOENT);
    EXPECT_EQ(platformErrorOf([&] { readFileBytes(dir.path()); }).code(), EISDIR);
}

// Runs `read` on a thread of its own and gives its error. A read that blocks (in the open
// of a named pipe, say) is a failure, not a hung suite: `unblock` then frees it.
PlatformError refusalWithin(const std::function<void()>& read, const std::function<void()>& unblock) {
    std::promise<std::optional<PlatformError>> outcome;
    std::future<std::optional<PlatformError>> result = outcome.get_future();
    std::thread reader([&] {
        try {
            read();
            outcome.set_value(std::nullopt);
        } catch (const PlatformError& error) {
            outcome.set_value(error);
        }
    });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the read blocked";
        unblock();
    }
    reader.join();
    std::optional<PlatformError> error = result.get();
    if (!error) {
        ADD_FAILURE() << "expected a PlatformError";
        return PlatformError("none", 0);
    }
    return *error;
}

// Only regular files are read, found out before anything can block or read without end;
// each refusal names the path as given.
TEST(ReadFileBytes, RefusesWhatIsNotARegularFileAtOnceAndByName) {
    TempDir dir;
    const fs::path fifo = dir / "x.velto.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path fifoLink = dir / "link.velto.md";
    fs::create_symlink(fifo, fifoLink);
    const fs::path zero = dir / "z.velto.md";
    fs::create_symlink("/dev/zero", zero);
    const fs::path random = dir / "r.velto.md";
    fs::create_symlink("/dev/urandom", random);
    const struct {
        fs::path path;
        std::string what;
    } cases[] = {
        {fifo, "a named pipe"},
        {fifoLink, "a named pipe"},
        {zero, "a character device"},
        {random, "a character device"},
    };
    for (const auto& item : cases) {
        for (const bool text : {false, true}) {
            const PlatformError error = refusalWithin(
                [&] { text ? (void)readTextFile(item.path) : (void)readFileBytes(item.path, nullptr, 1 << 20); },
                [&] {
                    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                    if (writer >= 0) ::close(writer);
                });
            EXPECT_EQ(std::string(error.what()),
                      "Cannot read '" + item.path.string() + "': it is " + item.what + ", not a regular file");
            EXPECT_EQ(error.path(), item.path.string());
        }
    }
}

TEST(ReadFileBytes, ABoundRefusesALargerFileByName) {
    TempDir dir;
    const std::string bytes(4096 * 3 + 5, 'x');
    const auto file = dir.write("big.velto.md", bytes);
    EXPECT_EQ(readFileBytes(file, nullptr, bytes.size()), bytes);
    EXPECT_EQ(readTextFile(file, nullptr, bytes.size() + 1), bytes);
    for (const std::size_t bound : {bytes.size() - 1, std::size_t{0}, std::size_t{100}}) {
        const PlatformError error = platformErrorOf([&] { readFileBytes(file, nullptr, bound); });
        EXPECT_EQ(error.code(), EFBIG);
        EXPECT_EQ(std::string(error.what()),
                  "Cannot read '" + file.string() + "': the file is larger than " + std::to_string(bound) + " bytes");
    }
    const auto mebibyte = dir.write("mib.velto.md", std::string((1 << 20) + 1, 'y'));
    EXPECT_EQ(std::string(platformErrorOf([&] { readTextFile(mebibyte, nullptr, 1 << 20); }).what()),
              "Cannot read '" + mebibyte.string() + "': the file is larger than 1 MiB");
}

// The end of a file by its lines: blank lines cost only their reading, a line too long to
// keep takes its own place, and the bounds on what is kept and on how far back the file is
// read end the reading before the line that would pass them.
TEST(ReadLastLines, PassesOverBlankAndLongLinesWithinItsBounds) {
    TempDir dir;
    const LastLinesBounds roomy{5, 100, 1000};
    struct Case {
        const char* what;
        std::string content;
        std::size_t count;
        LastLinesBounds bounds;
        std::vector<std::string> expected;  // "<long>" for a line given as nothing
    };
    for (const Case& c : std::vector<Case>{
             {"the last lines", "a\nbb\nccc\n", 2, roomy, {"bb", "ccc"}},
             {"fewer than asked for", "a\nbb\n", 5, roomy, {"a", "bb"}},
             // A last line without its line feed is still being written: it takes no place.
             {"a last line without its line feed", "a\nbb\nccc", 2, roomy, {"a", "bb"}},
             {"only a line without its line feed", "abc", 5, roomy, {}},
             {"a long last line without its line feed", "a\n1234567", 1, roomy, {"a"}},
             {"none asked for", "a\nbb\n", 0, roomy, {}},
             {"an empty file", "", 3, roomy, {}},
             {"blank lines take no place", "a\n\n\nb\n\n", 2, roomy, {"a", "b"}},
             {"only blank lines", "\n\n\n", 2, roomy, {}},
             {"a long line takes its own place", "a\nb\n123456\nc\n", 3, roomy, {"b", "<long>", "c"}},
             {"a long first line", "123456\n", 5, roomy, {"<long>"}},
             {"what the lines kept hold", "aaaa\nbbbb\ncccc\n", 5, {5, 8, 1000}, {"bbbb", "cccc"}},
             {"a long line holds nothing", "aaaa\n1234567890\ncccc\n", 5, {5, 8, 1000}, {"aaaa", "<long>", "cccc"}},
             {"how far back: a line right at the bound is left out", "aaaa\nbbbb\n\n\n\ncccc\n", 5, {5, 100, 13},
              {"cccc"}},
             {"how far back: one byte more", "aaaa\nbbbb\n\n\n\ncccc\n", 5, {5, 100, 14}, {"bbbb", "cccc"}},
             {"how far back: the whole file", "aaaa\nbbbb\n\n\n\ncccc\n", 5, {5, 100, 18},
              {"aaaa", "bbbb", "cccc"}},
         }) {
        const auto file = dir.write("events.jsonl", c.content);
        std::vector<std::string> shown;
        for (const auto& line : readLastLines(file, c.count, c.bounds)) shown.push_back(line.value_or("<long>"));
        EXPECT_EQ(shown, c.expected) << c.what;
    }
}

// Runs `call` with writes past `bytes` in any file refused: write(2) takes what fits, then
// fails with EFBIG, as on a disk that fills up half way through a write.
template <typename F>
void withFileSizeLimit(rlim_t bytes, F&& call) {
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    call();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
}

// An append that fails half way leaves the file as it was, so the next one is not glued to
// half a line; a half line that a killed writer left gets its line feed before the next.
TEST(AppendToFile, AFailedAppendLeavesTheFileAsItWasAndTheNextLineStandsAlone) {
    TempDir dir;
    const auto path = dir.write("events.jsonl", "first\n");
    std::optional<PlatformError> error;
    withFileSizeLimit(16, [&] { error = platformErrorOf([&] { appendToFile(path, std::string(40, 'x') + "\n"); }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EFBIG);
    EXPECT_EQ(std::string(error->what()), "Cannot write '" + path.string() + "': File too large");
    EXPECT_EQ(readFile(path), "first\n");
    appendToFile(path, "second\n");
    EXPECT_EQ(readFile(path), "first\nsecond\n");

    writeFile(path, "first\nhalf a li");
    appendToFile(path, "second\n");
    EXPECT_EQ(readFile(path), "first\nhalf a li\nsecond\n");
    appendToFile(dir / "new.jsonl", "one\n");
    EXPECT_EQ(readFile(dir / "new.jsonl"), "one\n");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"events.jsonl", "new.jsonl"}));
}

// Appenders take turns: one that holds the file too long makes the next give up, and write
// nothing, rather than wait for ever.
TEST(AppendToFile, AnAppenderWaitsForAnotherOnlyAWhile) {
    TempDir dir;
    const auto path = dir.write("events.jsonl", "first\n");
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::flock(holder, LOCK_UN);
    });
    appendToFile(path, "second\n");  // waits for the turn
    release.join();
    EXPECT_EQ(readFile(path), "first\nsecond\n");

    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(platformErrorOf([&] { appendToFile(path, "third\n"); }).code(), EWOULDBLOCK);
    ::close(holder);
    EXPECT_EQ(readFile(path), "first\nsecond\n");
}

// Folders below a root are reached only as real folders: a link there is refused by name,
// whatever it leads to, and nothing is made or written where it leads. The root itself is
// the path the user gave, a link or not.
TEST(OpenFolderBelow, MakesRealFoldersAndNeverGoesThroughALink) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    const auto linkRefusal = [](const fs::path& folder) {
        return "Cannot write in '" + folder.string() +
               "': it is a symbolic link, and Velto does not write through a link, as it may lead out of the "
               "workspace";
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& root)> plant;
        std::string refusedFolder;  // below the root; empty when the folders are made
    };
    const std::vector<Case> cases = {
        {"nothing there", [](const fs::path&) {}, ""},
        {"cache a link to a folder outside", [&](const fs::path& r) { fs::create_directory_symlink(outside, r / "cache"); },
         "cache"},
        {"cache a link to a missing folder",
         [&](const fs::path& r) { fs::create_directory_symlink(outside / "missing", r / "cache"); }, "cache"},
        {"cache/support a link",
         [&](const fs::path& r) {
             fs::create_directories(r / "cache");
             fs::create_directory_symlink(outside, r / "cache/support");
         },
         "cache/support"},
        {"cache a link inside the root",
         [&](const fs::path& r) {
             fs::create_directories(r / "real/support");
             fs::create_directory_symlink(r / "real", r / "cache");
         },
         "cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = dir / "ws";
        fs::remove_all(root);
        fs::create_directories(root);
        c.plant(root);
        if (c.refusedFolder.empty()) {
            const WritableFolder folder = openFolderBelow(root, {"cache", "support"});
            EXPECT_EQ(folder.path(), root / "cache/support");
            writeAtomically(folder, "status.json", "{}");
            EXPECT_EQ(readFile(root / "cache/support/status.json"), "{}");
        } else {
            const PlatformError error = platformErrorOf([&] { openFolderBelow(root, {"cache", "support"}); });
            EXPECT_EQ(std::string(error.what()), linkRefusal(root / c.refusedFolder));
            EXPECT_EQ(error.path(), (root / c.refusedFolder).string());
        }
        EXPECT_TRUE(fs::is_empty(outside));
    }

    // A file in the way is the system's error; a missing root is made, and a root that is a
    // link is followed.
    dir.write("plain/cache", "a file");
    EXPECT_EQ(platformErrorOf([&] { openFolderBelow(dir / "plain", {"cache"}); }).code(), ENOTDIR);
    EXPECT_EQ(readFile(dir / "plain/cache"), "a file");
    EXPECT_EQ(openFolderBelow(dir / "made/ws", {"runs"}).path(), dir / "made/ws/runs");
    EXPECT_TRUE(fs::is_directory(dir / "made/ws/runs"));
    fs::create_directory_symlink(dir / "made/ws", dir / "ws-link");
    writeAtomically(openFolderBelow(dir / "ws-link", {"runs"}), "r.json", "{}");
    EXPECT_EQ(readFile(dir / "made/ws/runs/r.json"), "{}");
}

// A folder once opened keeps taking the writes, whatever its path names meanwhile: a link
// swapped in for it afterwards leads nothing out of the workspace.
TEST(OpenFolderBelow, WritesLandInTheFolderOpenedEvenWhenItsPathIsSwappedForALink) {
    TempDir dir;
    fs::create_directories(dir / "outside");
    dir.write("outside/.index.json.tmp-AbC123", "another's");
    const WritableFolder folder = openFolderBelow(dir / "ws", {"cache"});
    fs::rename(dir / "ws/cache", dir / "ws/cache.moved");
    fs::create_directory_symlink(dir / "outside", dir / "ws/cache");

    writeAtomically(folder, "index.json", "index");
    EXPECT_TRUE(writeAtomicallyIfAbsent(folder, "run.json", "run"));
    appendToFile(folder, "events.jsonl", "line\n");
    EXPECT_EQ(removeAbandonedTemporaryFiles(folder), 0u);

    EXPECT_EQ(namesIn(dir / "ws/cache.moved"), (std::vector<std::string>{"events.jsonl", "index.json", "run.json"}));
    EXPECT_EQ(namesIn(dir / "outside"), std::vector<std::string>{".index.json.tmp-AbC123"});
}

// More pieces than one system call takes, empty ones among them, give the joined text.
TEST(WriteAtomically, WritesPiecesOneAfterAnother) {
    TempDir dir;
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i) texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
    texts.push_back(std::string(300000, 'z'));
    std::vector<std::string_view> pieces(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) joined += text;
    writeAtomically(dir / "pieces.json", pieces);
    EXPECT_EQ(readFile(dir / "pieces.json"), joined);
    writeAtomically(dir / "pieces.json", std::vector<std::string_view>{});
    EXPECT_EQ(readFile(dir / "pieces.json"), "");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"pieces.json"});
}

TEST(WriteAtomically, CreatesAndReplacesWithNormalPermissions) {
    TempDir dir;
    const auto path = dir / "index.json";
    const mode_t previous = ::umask(027);
    writeAtomically(path, "first");
    ::umask(previous);
    EXPECT_EQ(readFile(path), "first");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    writeAtomically(path, std::string(200000, 'x'));
    EXPECT_EQ(readFile(path), std::string(200000, 'x'));
    writeAtomically(path, "");
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"index.json"});

    // The longest name a folder allows still gets a temporary file beside it.
    std::string longName(250, 'x');
    longName += "\xC3\xA9.md";
    writeAtomically(dir / longName, "long");
    EXPECT_EQ(readFile(dir / longName), "long");
}

TEST(WriteAtomically, KeepsTheOldFileAndNoTemporaryWhenWritingFails) {
    TempDir dir;
    const auto path = dir.write("runs.json", "old content");

    // A file size limit makes write(2) fail half way with EFBIG.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const PlatformError error = platformErrorOf([&] { writeAtomically(path, std::string(4096, 'n')); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(error.code(), EFBIG);
    EXPECT_EQ(readFile(path), "old content");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"runs.json"});
}

TEST(WriteAtomically, FailsWithoutLeftoversWhenSomethingIsInTheWay) {
    TempDir dir;
    fs::create_directories(dir / "taken" / "inside");
    EXPECT_THROW(writeAtomically(dir / "taken", "x"), PlatformError);  // a folder in the way
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));

    dir.write("plain", "keep");
    const PlatformError notFolder = platformErrorOf([&] { writeAtomically(dir / "plain" / "child.json", "x"); });
    EXPECT_EQ(notFolder.code(), ENOTDIR);
    EXPECT_EQ(readFile(dir / "plain"), "keep");

    EXPECT_EQ(platformErrorOf([&] { writeAtomically(dir / "absent" / "child.json", "x"); }).code(), ENOENT);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"plain", "taken"}));
}

// A temporary file as a writer holds it while it writes: open and locked.
class HeldTemporary {
public:
    explicit HeldTemporary(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldTemporary() { ::close(fd_); }
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

private:
    int fd_;
};

// What killed writers leave: temporary files nobody holds any more.
TEST(WriteAtomically, ClearsTheTemporaryFilesOfKilledWritersOfTheSameFile) {
    TempDir dir;
    dir.write(".index.json.tmp-AbC123", "half an ind");
    dir.write(".index.json.tmp-zz99ZZ", "");
    dir.write(".other.json.tmp-AbC123", "another file's");           // another target
    dir.write(".index.json.tmp-AbC12", "not ours");                 // five letters
    dir.write(".index.json.tmp-AbC_23", "not ours");                // not a letter or digit
    dir.write("index.json.tmp-AbC123", "not hidden");
    fs::create_directory(dir / ".index.json.tmp-Folder");
    fs::create_symlink(dir / "index.json.tmp-AbC123", dir / ".index.json.tmp-Linked");
    const HeldTemporary held(dir / ".index.json.tmp-Writes");  // a writer still at work

    writeAtomically(dir / "index.json", "new");

    EXPECT_EQ(readFile(dir / "index.json"), "new");
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{".index.json.tmp-AbC12", ".index.json.tmp-AbC_23", ".index.json.tmp-Folder",
                                        ".index.json.tmp-Linked", ".index.json.tmp-Writes", ".other.json.tmp-AbC123",
                                        "index.json", "index.json.tmp-AbC123"}));
    EXPECT_EQ(readFile(dir / "index.json.tmp-AbC123"), "not hidden");
}

// A writer of another file killed in the same folder (a new Promptfile's, a default prompt's
// being copied) leaves its temporary file too: the next write into the folder, whichever
// kind, clears it once it has stood unchanged for a minute. One that a writer holds, one
// just written, and a name of another form stay.
TEST(WriteAtomically, ClearsOtherFilesLeftoversOnceTheyHaveStoodForAMinute) {
    const struct {
        const char* writer;
        std::function<void(const fs::path&)> write;
    } writers[] = {
        {"writeAtomically", [](const fs::path& path) { writeAtomically(path, "new"); }},
        {"writeAtomicallyIfAbsent", [](const fs::path& path) { EXPECT_TRUE(writeAtomicallyIfAbsent(path, "new")); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.writer);
        TempDir dir;
        const auto standing = [&](const std::string& name) {
            fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::minutes(2));
        };
        dir.write(".old.velto.md.tmp-AbC123", "");
        standing(".old.velto.md.tmp-AbC123");
        dir.write(".old.velto.md.tmp-AbC12", "not ours");  // five letters
        standing(".old.velto.md.tmp-AbC12");
        dir.write(".fresh.velto.md.tmp-AbC123", "");       // a writer without a lock may still be at it
        const HeldTemporary held(dir / ".held.velto.md.tmp-Writes");
        standing(".held.velto.md.tmp-Writes");

        w.write(dir / "b.velto.md");

        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".fresh.velto.md.tmp-AbC123",
                                                                 ".held.velto.md.tmp-Writes",
                                                                 ".old.velto.md.tmp-AbC12", "b.velto.md"}));
    }
}

TEST(RemoveAbandonedTemporaryFiles, ClearsEveryTargetsLeftoversButNotWhatAWriterHolds) {
    TempDir dir;
    dir.write(".a_2025-01-02T03-04-05Z.json.tmp-AbC123", "{\"prom");
    dir.write(".b.json.tmp-x1y2z3", "");
    dir.write("a_2025-01-02T03-04-05Z.json", "{}");
    dir.write(".notes", "hidden but no temporary");
    const HeldTemporary held(dir / ".c.json.tmp-Writes");

    EXPECT_EQ(removeAbandonedTemporaryFiles(dir.path()), 2u);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{".c.json.tmp-Writes", ".notes", "a_2025-01-02T03-04-05Z.json"}));
    EXPECT_EQ(removeAbandonedTemporaryFiles(dir / "absent"), 0u);
}

// A cleaner running while other threads write never takes a file from under a writer.
TEST(RemoveAbandonedTemporaryFiles, LeavesConcurrentWritersAlone) {
    TempDir dir;
    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    std::thread cleaner([&] {
        while (writing) removeAbandonedTemporaryFiles(dir.path());
    });
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) {
                try {
                    writeAtomically(dir / ("file" + std::to_string(i)), std::string(1000, 'a' + i));
                    if (!writeAtomicallyIfAbsent(dir / ("once" + std::to_string(i) + "-" + std::to_string(n)), "x")) {
                        ++failures;
                    }
                } catch (const PlatformError&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    writing = false;
    cleaner.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(namesIn(dir.path()).size(), 4u + 4u * 200u);
}

TEST(WriteAtomicallyIfAbsent, WritesOnlyWhenTheNameIsFree) {
    TempDir dir;
    const auto path = dir / "run.json";
    EXPECT_TRUE(writeAtomicallyIfAbsent(path, "one"));
    EXPECT_FALSE(writeAtomicallyIfAbsent(path, "two"));
    EXPECT_EQ(readFile(path), "one");

    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_FALSE(writeAtomicallyIfAbsent(dir / "dangling", "three"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    fs::create_directory(dir / "folder");
    EXPECT_FALSE(writeAtomicallyIfAbsent(dir / "folder", "four"));
    EXPECT_THROW(writeAtomicallyIfAbsent(dir / "run.json" / "x", "five"), PlatformError);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling", "folder", "run.json"}));
}

TEST(WriteAtomicallyIfAbsent, ExactlyOneOfManyConcurrentWritersWins) {
    TempDir dir;
    const auto path = dir / "contested.json";
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            if (writeAtomicallyIfAbsent(path, "writer " + std::to_string(i))) ++winners;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(readFile(path).rfind("writer ", 0), 0u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"contested.json"});
}

TEST(CreateDirectories, CreatesParentsAndAcceptsExistingFolders) {
    TempDir dir;
    createDirectories(dir / "a" / "b" / "c");
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    createDirectories(dir / "a" / "b");
    createDirectories(dir.path());

    dir.write("file", "x");
    EXPECT_THROW(createDirectories(dir / "file"), PlatformError);
    EXPECT_THROW(createDirectories(dir / "file" / "below"), PlatformError);
}

TEST(LookAtFolder, TellsAFolderByIdentityAndAnythingElseFromWhatCannotBeSeen) {
    TempDir dir;
    fs::create_directories(dir / "ws");
    dir.write("file", "x");
    fs::create_symlink(dir / "ws", dir / "link");
    fs::create_symlink(dir / "file", dir / "file-link");
    fs::create_symlink(dir / "gone", dir / "dangling");
    fs::create_symlink(dir / "loop", dir / "loop");
    const FolderLook folder = lookAtFolder((dir / "ws").string());
    ASSERT_EQ(folder.kind, FolderLook::Kind::folder);
    const FolderLook throughLink = lookAtFolder((dir / "link").string());
    EXPECT_EQ(throughLink.kind, FolderLook::Kind::folder);
    EXPECT_EQ(throughLink.identity, folder.identity);
    for (const char* name : {"missing", "file", "file-link", "dangling", "loop", "file/below"}) {
        EXPECT_EQ(lookAtFolder((dir / name).string()).kind, FolderLook::Kind::none) << name;
    }
    // A folder moved away and another made at its path is another folder.
    fs::rename(dir / "ws", dir / "ws.away");
    fs::create_directories(dir / "ws");
    EXPECT_NE(lookAtFolder((dir / "ws").string()).identity, folder.identity);
    EXPECT_EQ(lookAtFolder((dir / "ws.away").string()).identity, folder.identity);
    // What stat cannot answer for is neither.
    const auto denied = [](const char*, struct stat*) {
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(lookAtFolder((dir / "ws").string(), denied).kind, FolderLook::Kind::unknown);
    EXPECT_EQ(lookAtFolder((dir / "ws").string(), denied).error, EACCES);
}

// A folder is there whatever its mode, but one this process may not list, or whose entries
// it may not reach, cannot be read: said with its identity, apart from one above it that may
// not be searched. Root may read any.
TEST(LookAtFolder, TellsAFolderThatMayNotBeReadFromOneThatMay) {
    TempDir dir;
    velto::testing::openToOthers(dir.path());
    struct Case {
        const char* name;
        fs::perms mode;
        const char* below;  // what is looked at, below the folder
        FolderLook::Kind kind;
    };
    const fs::perms everyone = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
    const std::vector<Case> cases = {
        {"open", everyone, "", FolderLook::Kind::folder},
        {"mode 000", fs::perms::none, "", FolderLook::Kind::unreadable},
        {"listed, not searched", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, "",
         FolderLook::Kind::unreadable},
        {"searched, not listed", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, "",
         FolderLook::Kind::unreadable},
        {"below one of mode 000", fs::perms::none, "/inner", FolderLook::Kind::unknown},
    };
    for (const Case& c : cases) fs::create_directories(dir / c.name / "inner");
    std::string expected;
    for (const Case& c : cases) {
        fs::permissions(dir / c.name / "inner", everyone);
        fs::permissions(dir / c.name, c.mode);
        expected += std::string(c.name) + ": " + std::to_string(static_cast<int>(c.kind)) + "\n";
    }
    const auto looked = [&] {
        std::string seen;
        for (const Case& c : cases) {
            const FolderLook look = lookAtFolder((dir / c.name).string() + c.below);
            seen += std::string(c.name) + ": " + std::to_string(static_cast<int>(look.kind)) + "\n";
            if (look.kind != FolderLook::Kind::folder && look.error != EACCES) {
                seen += "  error " + std::to_string(look.error) + "\n";
            }
        }
        return seen;
    };
    const auto unprivileged = velto::testing::runUnprivileged(looked);
    if (::geteuid() == 0) {
        for (const Case& c : cases) {
            EXPECT_EQ(lookAtFolder((dir / c.name).string() + c.below).kind, FolderLook::Kind::folder) << c.name;
        }
    }
    for (const Case& c : cases) fs::permissions(dir / c.name, everyone);
    ASSERT_TRUE(unprivileged.has_value()) << "no unprivileged identity";
    EXPECT_EQ(*unprivileged, expected);
    // The look is the same folder's: its identity, as a readable look gives it.
    const auto refused = [](const char*, int) {
        errno = EACCES;
        return -1;
    };
    const FolderLook open = lookAtFolder((dir / "open").string());
    const FolderLook closed = lookAtFolder((dir / "open").string(), &::stat, refused);
    EXPECT_EQ(closed.kind, FolderLook::Kind::unreadable);
    EXPECT_EQ(closed.identity, open.identity);
    EXPECT_EQ(closed.error, EACCES);
}

TEST(StandardizePath, ResolvesDotsLexically) {
    struct Case {
        const char* in;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"/a/./b/../c/", "/a/c"},
        {"/a//b///c", "/a/b/c"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"/a/b/../../..", "/"},
        {"a/b/..", "a"},
        {"a/..", "."},
        {"./a/", "a"},
        {"../a/../b", "../b"},
        {"../../x", "../../x"},
        {".", "."},
        {"", ""},
        {"/a/.hidden/./b", "/a/.hidden/b"},
        {"/a/...", "/a/..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(standardizePath(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace velto::files
