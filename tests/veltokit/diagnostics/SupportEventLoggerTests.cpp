#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/Instants.hpp"
#include "support/PeakMemory.hpp"
#include "support/TempDir.hpp"
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::chrono_literals;

using testing::at;

std::string eventLine(int n) {
    return R"({"level":"info","message":"event )" + std::to_string(n) +
           R"(","source":"watch","timestamp":"2026-12-11T02:15:5)" + std::to_string(n % 10) + R"(Z"})";
}

std::vector<std::string> messages(const std::vector<SupportEvent>& events) {
    std::vector<std::string> result;
    for (const auto& e : events) result.push_back(e.message);
    return result;
}

class SupportEventLoggerTest : public ::testing::Test {
protected:
    Workspace workspace() const { return Workspace(dir.path() / "ws"); }
    fs::path logPath() const { return dir.path() / "ws/cache/support/events.jsonl"; }
    void writeLog(std::string_view content) const { dir.write("ws/cache/support/events.jsonl", content); }

    TempDir dir;
};

TEST_F(SupportEventLoggerTest, DoctorEventLineIsWrittenByteForByte) {
    const SupportEvent event{at("2026-12-11T02:15:56Z"), "doctor", "error",
                             "Doctor completed with 2 fail(s) and 5 warning(s).",
                             std::map<std::string, std::string>{
                                 {"workspace_path", "/tmp/nope"}, {"fails", "2"}, {"warns", "5"}}};
    SupportEventLogger::appendEvent(workspace(), event);
    EXPECT_EQ(testing::readFile(logPath()),
              R"({"level":"error","message":"Doctor completed with 2 fail(s) and 5 warning(s).",)"
              R"("metadata":{"fails":"2","warns":"5","workspace_path":"\/tmp\/nope"},)"
              R"("source":"doctor","timestamp":"2026-12-11T02:15:56Z"})"
              "\n");
}

TEST_F(SupportEventLoggerTest, AppendCreatesTheFoldersAndKeepsEarlierLines) {
    ASSERT_FALSE(fs::exists(dir.path() / "ws"));
    SupportEventLogger::appendEvent(workspace(), "watch", "info", "Workspace watcher started.", std::nullopt,
                                    at("2026-01-02T03:04:05Z"));
    const std::string first = testing::readFile(logPath());
    EXPECT_EQ(first,
              R"({"level":"info","message":"Workspace watcher started.","source":"watch","timestamp":"2026-01-02T03:04:05Z"})"
              "\n");
    struct stat info {};
    ASSERT_EQ(::stat(logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());

    SupportEventLogger::appendEvent(workspace(), SupportEvent{at("2026-01-02T03:04:06Z"), "doctor", "warn", "second",
                                                              std::map<std::string, std::string>{}});
    const std::string both = testing::readFile(logPath());
    ASSERT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(both.substr(first.size()),
              R"({"level":"warn","message":"second","metadata":{},"source":"doctor","timestamp":"2026-01-02T03:04:06Z"})"
              "\n");

    const auto events = SupportEventLogger::readRecentEvents(workspace(), 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].metadata, std::nullopt);
    EXPECT_EQ(events[1].metadata, (std::map<std::string, std::string>{}));
}

TEST_F(SupportEventLoggerTest, FailuresAreSwallowed) {
    // A file where the support folder belongs.
    dir.write("ws/cache/support", "in the way");
    SupportEventLogger::appendEvent(workspace(), "doctor", "warn", "m", std::nullopt, Instant{});
    EXPECT_EQ(SupportEventLogger::writeWatcherHeartbeat(workspace(), "running", std::nullopt, Instant{}), std::nullopt);
    EXPECT_TRUE(SupportEventLogger::readRecentEvents(workspace(), 5).empty());
    EXPECT_EQ(SupportEventLogger::readWatcherHeartbeat(workspace()), std::nullopt);
    EXPECT_EQ(dir.read("ws/cache/support"), "in the way");

    // A folder where the log belongs.
    TempDir other;
    fs::create_directories(other.path() / "cache/support/events.jsonl");
    SupportEventLogger::appendEvent(Workspace(other.path()), "doctor", "warn", "m", std::nullopt, Instant{});
    EXPECT_TRUE(fs::is_directory(other.path() / "cache/support/events.jsonl"));
    EXPECT_TRUE(SupportEventLogger::readRecentEvents(Workspace(other.path()), 5).empty());

    // Text that is not UTF-8 cannot be encoded: nothing is written.
    TempDir third;
    SupportEventLogger::appendEvent(Workspace(third.path()), "doctor", "warn", std::string("bad \xff"), std::nullopt,
                                    Instant{});
    EXPECT_FALSE(fs::exists(third.path() / "cache/support/events.jsonl"));
}

TEST_F(SupportEventLoggerTest, ReadRecentEventsKeepsTheLastPiecesBeforeDecoding) {
    std::string five;
    for (int i = 1; i <= 5; ++i) five += eventLine(i) + "\n";

    struct Case {
        const char* what;
        std::string content;
        std::int64_t maxCount;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"zero", five, 0, {}},
        {"negative", five, -1, {}},
        {"last three", five, 3, {"event 3", "event 4", "event 5"}},
        {"more than there are", five, 10, {"event 1", "event 2", "event 3", "event 4", "event 5"}},
        {"bad last line takes a place", eventLine(1) + "\n" + eventLine(2) + "\n{not json\n", 2, {"event 2"}},
        {"empty lines are no pieces", eventLine(1) + "\n\n" + eventLine(2) + "\n", 2, {"event 1", "event 2"}},
        {"blank line is a piece", eventLine(1) + "\n" + eventLine(2) + "\n   \n", 2, {"event 2"}},
        // An append under way: its line is not there yet, and takes no place.
        {"no final line feed", eventLine(1) + "\n" + eventLine(2), 1, {"event 1"}},
        {"half a line at the end", eventLine(1) + "\n" + eventLine(2) + "\n" + eventLine(3).substr(0, 20), 2,
         {"event 1", "event 2"}},
        {"invalid UTF-8 among the lines kept", eventLine(1) + "\n\xc3\n" + eventLine(2) + "\n", 5, {}},
        {"invalid UTF-8 only before them", eventLine(1) + "\n\xc3\n" + eventLine(2) + "\n", 1, {"event 2"}},
        {"empty file", "", 5, {}},
        {"wrong member type", R"({"level":1,"message":"m","source":"s","timestamp":"2026-12-11T02:15:56Z"})"
                              "\n" + eventLine(2) + "\n", 5, {"event 2"}},
        {"bad date", R"({"level":"x","message":"m","source":"s","timestamp":"yesterday"})" "\n", 5, {}},
        {"offset date and unknown member",
         R"({"extra":true,"level":"x","message":"ok","metadata":null,"source":"s","timestamp":"2026-12-11T03:15:56+01:00"})"
         "\n",
         5, {"ok"}},
    };
    for (const Case& c : cases) {
        writeLog(c.content);
        EXPECT_EQ(messages(SupportEventLogger::readRecentEvents(workspace(), c.maxCount)), c.expected) << c.what;
    }
}

// A disk that fills up half way through an event (a file size limit stands in for it)
// leaves the log as it was, and the events before and after it read back; so does the
// half line of an append still under way.
TEST_F(SupportEventLoggerTest, AFullDiskLeavesTheLogAsItWas) {
    const auto event = [](const std::string& message) {
        return SupportEvent{at("2026-12-11T02:15:56Z"), "doctor", "error", message, std::nullopt};
    };
    SupportEventLogger::appendEvent(workspace(), event("before"));
    const std::string before = testing::readFile(logPath());
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = before.size() + 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    SupportEventLogger::appendEvent(workspace(), event("Doctor completed with 2 fail(s) and 5 warning(s)."));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(testing::readFile(logPath()), before);

    SupportEventLogger::appendEvent(workspace(), event("after"));
    EXPECT_EQ(messages(SupportEventLogger::readRecentEvents(workspace(), 5)),
              (std::vector<std::string>{"before", "after"}));
    std::ofstream(logPath(), std::ios::app) << R"({"level":"error","message":"Doctor comple)";
    EXPECT_EQ(messages(SupportEventLogger::readRecentEvents(workspace(), 2)),
              (std::vector<std::string>{"before", "after"}));
}

// Whatever else lies where the log belongs is left alone: nothing is written through a
// link, and a named pipe, even one a reader holds open, gets no line and holds up nothing.
TEST_F(SupportEventLoggerTest, AppendsOnlyToARegularFile) {
    const fs::path outside = dir.path() / "outside.txt";
    const fs::path missing = dir.path() / "missing.txt";
    fs::create_directories(logPath().parent_path());
    const std::vector<std::pair<const char*, std::function<void()>>> hazards = {
        {"link to a file outside", [&] { fs::create_symlink(outside, logPath()); }},
        {"link to a missing file", [&] { fs::create_symlink(missing, logPath()); }},
        {"link to a folder", [&] { fs::create_symlink(dir.path(), logPath()); }},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(logPath().c_str(), 0600), 0); }},
    };
    for (const auto& [what, make] : hazards) {
        SCOPED_TRACE(what);
        testing::writeFile(outside, "precious\n");
        fs::remove(missing);
        fs::remove(logPath());
        make();
        const fs::file_type type = fs::symlink_status(logPath()).type();
        // With a reader, opening the pipe for writing would not even wait.
        const int reader =
            type == fs::file_type::fifo ? ::open(logPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        SupportEventLogger::appendEvent(workspace(), "doctor", "warn", "m", std::nullopt, Instant{});
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0);
            ::close(reader);
        }
        EXPECT_EQ(testing::readFile(outside), "precious\n");
        EXPECT_FALSE(fs::exists(missing));
        EXPECT_EQ(fs::symlink_status(logPath()).type(), type);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

// cache/ or cache/support/ as a link to a folder outside: nothing is written or made there,
// and the status is reported as not written.
TEST_F(SupportEventLoggerTest, NothingIsWrittenThroughALinkedFolder) {
    for (const std::string linked : {"cache", "cache/support"}) {
        SCOPED_TRACE(linked);
        const fs::path outside = dir.path() / "outside";
        fs::remove_all(dir.path() / "ws");
        fs::remove_all(outside);
        fs::create_directories(outside);
        fs::create_directories((dir.path() / "ws" / linked).parent_path());
        fs::create_directory_symlink(outside, dir.path() / "ws" / linked);
        SupportEventLogger::appendEvent(workspace(), "doctor", "warn", "m", std::nullopt, Instant{});
        EXPECT_EQ(SupportEventLogger::writeWatcherHeartbeat(workspace(), "running", std::nullopt, Instant{}),
                  std::nullopt);
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_TRUE(fs::is_symlink(dir.path() / "ws" / linked));
    }
}

// A line in the form Velto writes, with a message of `length` letters.
std::string paddedEventLine(int n, std::size_t length) {
    return R"({"level":"info","message":")" + std::string(length, 'a' + n % 26) +
           R"(","source":"watch","timestamp":"2026-12-11T02:15:5)" + std::to_string(n % 10) + R"(Z"})";
}

// The whole log split and trimmed: what reading the end must give on a log within the bound.
// A last piece without its line feed is still being written: it is no line yet.
std::vector<std::string> lastMessagesOfWhole(const std::string& log, std::size_t maxCount) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) break;
        if (end > start) pieces.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> result;
    for (std::size_t i = pieces.size() - std::min(pieces.size(), maxCount); i < pieces.size(); ++i) {
        try {
            result.push_back(json::fromJson<SupportEvent>(json::parse(pieces[i])).message);
        } catch (const std::exception&) {
        }
    }
    return result;
}

// Lines of every length, blank lines and lines that do not decode, so that lines and line
// feeds fall on every side of the blocks the end is read in (64 KiB), among them a line
// feed as the first byte of a block and as the last byte before one.
TEST_F(SupportEventLoggerTest, ReadingTheEndGivesWhatReadingTheWholeLogGives) {
    std::mt19937 random(56);
    std::vector<std::string> logs;
    for (int round = 0; round < 8; ++round) {
        std::string log;
        for (int n = 0; log.size() < 300'000; ++n) {
            switch (random() % 6) {
                case 0: log += "\n"; break;
                case 1: log += "  \n"; break;
                // Long lines that do not decode, short ones that do: cheap to decode.
                case 2:
                case 3: log += "{" + std::string(random() % 40'000, 'x') + "\n"; break;
                default: log += paddedEventLine(n, random() % 300) + "\n"; break;
            }
        }
        if (round % 2 == 1) log += paddedEventLine(99, random() % 300);  // no final line feed
        logs.push_back(std::move(log));
    }
    const std::string lastLine = eventLine(8) + "\n";
    for (const std::size_t fromEnd : {std::size_t{65536}, std::size_t{65537}, std::size_t{131072}}) {
        // The last line feed of the first log ends up `fromEnd` bytes before the end.
        logs.push_back(logs[0] + "{" + std::string(fromEnd - 3 - lastLine.size(), 'x') + "\n" + lastLine);
        ASSERT_EQ(logs.back()[logs.back().size() - fromEnd], '\n');
        ASSERT_EQ(logs.back().rfind('\n', logs.back().size() - fromEnd), logs[0].size() - 1);
    }
    for (std::size_t round = 0; round < logs.size(); ++round) {
        writeLog(logs[round]);
        for (const std::size_t maxCount : {1, 2, 3, 7, 20, 1000}) {
            EXPECT_EQ(messages(SupportEventLogger::readRecentEvents(workspace(), static_cast<std::int64_t>(maxCount))),
                      lastMessagesOfWhole(logs[round], maxCount))
                << "log " << round << ", " << maxCount << " of " << logs[round].size() << " bytes";
        }
    }
}

// Bytes this process has read so far, by any means.
std::uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A log of a gigabyte costs what a short one does: only its end is read. Sparse files keep
// the test cheap in disk; a run of zero bytes is one long line.
TEST_F(SupportEventLoggerTest, OnlyTheEndOfALargeLogIsRead) {
    const std::uint64_t gibibyte = std::uint64_t{1} << 30;
    std::string tail;
    std::vector<std::string> last20;
    for (int n = 1; n <= 25; ++n) {
        tail += "\n" + eventLine(n);
        if (n > 5) last20.push_back("event " + std::to_string(n));
    }
    writeLog("");
    fs::resize_file(logPath(), gibibyte);
    std::ofstream(logPath(), std::ios::app) << tail << "\n";

    const std::uint64_t before = bytesRead();
    EXPECT_EQ(messages(SupportEventLogger::readRecentEvents(workspace(), 20)), last20);
    EXPECT_LT(bytesRead() - before, std::uint64_t{1} << 20);

    // A line longer than all the lines kept may hold is passed over, never held: it costs
    // the time to find its start, and the lines before it are read.
    const std::size_t bound = SupportEventLogger::maxRecentEventsBytes;
    writeLog(eventLine(1) + "\n" + eventLine(2) + "\n");
    fs::resize_file(logPath(), fs::file_size(logPath()) + bound);
    std::ofstream(logPath(), std::ios::app) << "\n" << eventLine(3) << "\n" << eventLine(4) << "\n";
    const std::uint64_t beforeLong = bytesRead();
    EXPECT_EQ(messages(SupportEventLogger::readRecentEvents(workspace(), 20)),
              (std::vector<std::string>{"event 1", "event 2", "event 3", "event 4"}));
    EXPECT_LT(bytesRead() - beforeLong, bound + 8192);  // and /proc/self/io itself
}

// One line too long to keep, or a flood of blank lines, at the end of the log takes nothing
// from the events before it: the long line takes its own place, and blank lines none.
TEST_F(SupportEventLoggerTest, ALongLineOrBlankLinesAtTheEndLeaveTheEventsBeforeThem) {
    std::string thirty;
    for (int n = 1; n <= 30; ++n) thirty += eventLine(n) + "\n";
    const auto lastEvents = [](int from) {
        std::vector<std::string> result;
        for (int n = from; n <= 30; ++n) result.push_back("event " + std::to_string(n));
        return result;
    };
    // Longer than all the lines kept may hold together, and valid JSON.
    const std::string longEvent = paddedEventLine(0, SupportEventLogger::maxRecentEventsBytes + 1);
    const std::string blankLines(SupportEventLogger::maxRecentEventsBytes + 1, '\n');
    struct Case {
        const char* what;
        std::vector<std::string_view> tail;  // written after the thirty events
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"a long last line", {longEvent, "\n"}, lastEvents(12)},
             {"a long last line without its line feed", {longEvent}, lastEvents(11)},
             {"blank lines past the bound", {blankLines}, lastEvents(11)},
         }) {
        writeLog(thirty);
        std::ofstream log(logPath(), std::ios::app | std::ios::binary);
        for (const std::string_view piece : c.tail) log.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        log.close();
        EXPECT_EQ(messages(SupportEventLogger::readRecentEvents(workspace(), 20)), c.expected) << c.what;
    }
}

TEST_F(SupportEventLoggerTest, ReadersNeverCreateTheFolder) {
    EXPECT_TRUE(SupportEventLogger::readRecentEvents(workspace(), 20).empty());
    EXPECT_EQ(SupportEventLogger::readWatcherHeartbeat(workspace()), std::nullopt);
    EXPECT_FALSE(fs::exists(dir.path() / "ws"));
}

TEST_F(SupportEventLoggerTest, WatcherStatusIsIndentedSortedAndReadBack) {
    const Instant when = at("2026-12-11T02:15:56Z");
    const auto written =
        SupportEventLogger::writeWatcherHeartbeat(workspace(), "running", std::string("Watching /w for changes."), when);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (WatcherHeartbeat{"running", when, std::string("Watching /w for changes.")}));
    EXPECT_EQ(dir.read("ws/cache/support/watcher-status.json"),
              "{\n"
              "  \"message\" : \"Watching \\/w for changes.\",\n"
              "  \"status\" : \"running\",\n"
              "  \"updated_at\" : \"2026-12-11T02:15:56Z\"\n"
              "}");
    EXPECT_EQ(SupportEventLogger::readWatcherHeartbeat(workspace()),
              (WatcherHeartbeat{"running", at("2026-12-11T02:15:56Z"), std::string("Watching /w for changes.")}));

    ASSERT_TRUE(SupportEventLogger::writeWatcherHeartbeat(workspace(), "starting", std::nullopt, when));
    EXPECT_EQ(dir.read("ws/cache/support/watcher-status.json"),
              "{\n  \"status\" : \"starting\",\n  \"updated_at\" : \"2026-12-11T02:15:56Z\"\n}");

    dir.write("ws/cache/support/watcher-status.json", R"({"status":"running"})");
    EXPECT_EQ(SupportEventLogger::readWatcherHeartbeat(workspace()), std::nullopt);
    dir.write("ws/cache/support/watcher-status.json", R"({"status":"error","updated_at":"2026-12-11T02:15:56Z","message":null})");
    EXPECT_EQ(SupportEventLogger::readWatcherHeartbeat(workspace()),
              (WatcherHeartbeat{"error", at("2026-12-11T02:15:56Z"), std::nullopt}));

    // Larger than any status Velto writes: not read, whatever it holds.
    const std::string padding(SupportEventLogger::maxWatcherStatusBytes, ' ');
    dir.write("ws/cache/support/watcher-status.json", R"({"status":"error","updated_at":"2026-12-11T02:15:56Z"})" + padding);
    EXPECT_EQ(SupportEventLogger::readWatcherHeartbeat(workspace()), std::nullopt);
}

// The watcher status another tool or an attacker left may hold anything up to its bound:
// many objects (which took a minute when every object's end walked its whole parent), or
// values the status does not hold (which took a dozen times their text once built).
TEST_F(SupportEventLoggerTest, WatcherStatusIsReadInLinearTimeAndWithoutWhatItDoesNotHold) {
    const std::string status = R"({"status":"running","updated_at":"2026-12-11T02:15:56Z","x":[)";
    const std::size_t room = SupportEventLogger::maxWatcherStatusBytes - status.size() - 8;
    std::string objects;
    while (objects.size() < room) objects += "{},";
    std::string zeros;
    while (zeros.size() < room) zeros += "0,";
    for (const std::string& junk : {objects, zeros}) {
        dir.write("ws/cache/support/watcher-status.json", status + junk + "0]}");
        const testing::PeakMemory peak;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SupportEventLogger::readWatcherHeartbeat(workspace()),
                  (WatcherHeartbeat{"running", at("2026-12-11T02:15:56Z"), std::nullopt}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        // The file's text, read whole, and little else. (Not for a run of brackets alone,
        // which the parser's lexer keeps whole for its error messages.)
        if (&junk != &objects) {
            EXPECT_LT(peak.growth(), 4 * SupportEventLogger::maxWatcherStatusBytes);
        }
    }
}

}  // namespace
}  // namespace velto
