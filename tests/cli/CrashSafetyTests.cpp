// The built binary killed with SIGKILL while it writes: the index is always the complete
// old or the complete new file, every run record is whole, and what a killed writer leaves
// is a hidden temporary file that no reader takes for data and the next writer clears.
//
// Kills land at a spread of delays after the start and right after the file-system events
// of the write itself (the temporary file created, its mode set, its bytes written, the
// rename). Where a kill lands is never exact; the invariant is checked after every one.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "WorkspaceFixture.hpp"
#include "support/CannedReplies.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/LoopbackServer.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/run/RunCodec.hpp"
#include "veltokit/run/RunRecord.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Events of one folder, from construction on.
class FolderEvents {
public:
    explicit FolderEvents(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_ATTRIB | IN_MODIFY | IN_MOVED_TO), 0);
    }
    ~FolderEvents() { ::close(fd_); }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // Waits for an event of `mask`; false after `timeout`.
    bool waitFor(std::uint32_t mask, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        alignas(inotify_event) char buffer[8192];
        while (Clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0) continue;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & mask) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int fd_;
};

// Where a kill lands: a delay after the start, or a delay after the first event of `event`
// in the watched folder.
struct KillPoint {
    std::string name;
    std::uint32_t event = 0;
    std::chrono::microseconds delay{0};
};

std::vector<KillPoint> killPoints(Clock::duration normalRun, int spread) {
    std::vector<KillPoint> points;
    // From at once to a little after a normal run would have ended.
    for (int i = 0; i <= spread; ++i) {
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(normalRun * i * 11 / (10 * spread));
        points.push_back({"after " + std::to_string(delay.count()) + " us", 0, delay});
    }
    // Right after each step of the write; a kill aimed at one step often lands at a later one.
    const std::tuple<std::uint32_t, const char*, std::chrono::microseconds> events[] = {
        {IN_CREATE, "created", 0us}, {IN_CREATE, "created", 500us}, {IN_ATTRIB, "mode set", 0us},
        {IN_MODIFY, "written", 0us}, {IN_MOVED_TO, "renamed", 0us}};
    for (const auto& [event, name, delay] : events) {
        points.push_back({std::string("temporary file ") + name + " + " + std::to_string(delay.count()) + " us", event,
                          delay});
    }
    return points;
}

// Starts velto, kills it at `point` and returns how it ended (0 when it finished first).
int killVelto(const std::vector<std::string>& arguments, const ProcessOptions& options, const fs::path& watched,
              const KillPoint& point) {
    FolderEvents events(watched);
    BackgroundProcess velto = startVelto(arguments, options);
    if (point.event != 0) {
        EXPECT_TRUE(events.waitFor(point.event, 10s)) << "no such event";
    }
    std::this_thread::sleep_for(point.delay);
    velto.signal(SIGKILL);
    const auto status = velto.waitForExit(30s);
    EXPECT_TRUE(status.has_value());
    return status.value_or(-1);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A hidden temporary name of the atomic writes for a file matching `target` (a pattern).
std::regex temporaryName(const std::string& target) {
    return std::regex("\\." + target + "\\.tmp-[A-Za-z0-9]{6}");
}

// `text` as a regular expression that matches just it.
std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The index with its build time blanked: two builds of one workspace differ only there.
std::string withoutBuildTime(const std::string& index) {
    return std::regex_replace(index, std::regex(R"("generated_at" : "[^"]*")"), R"("generated_at" : "")",
                              std::regex_constants::format_first_only);
}

// Enough Promptfiles that writing the index takes a while, few enough for a sanitizer build.
constexpr int promptCount = 400;

std::string numberedPromptfile(int n, const std::string& title) {
    std::string tags = "tags:\n";
    for (int t = 0; t < 6; ++t) tags += "  - tag-" + std::to_string(t) + "-" + std::to_string(n) + "\n";
    return promptfile(promptId(n + 1), title, "Say {{a}} and {{b}}",
                      "author: Crash Tester\ngoal: keep the index whole, prompt " + std::to_string(n) + "\n" + tags +
                          "inputs:\n  a:\n    type: string\n  b:\n    type: string\n");
}

TEST(CrashSafety, AKilledReindexLeavesTheOldOrTheNewIndex) {
    CliWorkspace ws;
    for (int n = 0; n < promptCount; ++n) {
        ws.write("folder" + std::to_string(n % 12) + "/p" + std::to_string(n) + ".velto.md",
                 numberedPromptfile(n, "Prompt " + std::to_string(n)));
    }
    const Indexer indexer{Workspace(ws.root())};
    indexer.writeIndex(indexer.buildIndex());
    const fs::path indexFile = ws.path("cache/index.v1.json");
    const std::string oldIndex = readFile(indexFile);

    // The workspace changes: titles (and so the order), files gone, files new.
    for (int n = 0; n < promptCount; n += 4) {
        ws.write("folder" + std::to_string(n % 12) + "/p" + std::to_string(n) + ".velto.md",
                 numberedPromptfile(n, "Renamed " + std::to_string(n)));
    }
    for (int n = 5; n < promptCount; n += 10) {
        fs::remove(ws.path("folder" + std::to_string(n % 12) + "/p" + std::to_string(n) + ".velto.md"));
    }
    for (int n = promptCount; n < promptCount + 40; ++n) {
        ws.write("new/p" + std::to_string(n) + ".velto.md", numberedPromptfile(n, "Added " + std::to_string(n)));
    }
    const auto started = Clock::now();
    ASSERT_EQ(ws.velto("reindex").exitStatus, 0);
    const auto normalRun = Clock::now() - started;
    const std::string newIndex = withoutBuildTime(readFile(indexFile));
    ASSERT_NE(withoutBuildTime(oldIndex), newIndex);

    const std::regex leftover = temporaryName(escaped("index.v1.json"));
    const std::vector<std::string> arguments = {"reindex", "--workspace", ws.root().string()};
    int keptOld = 0, tookNew = 0, leftovers = 0;  // leftovers: kills after which a temporary file was left
    for (const KillPoint& point : killPoints(normalRun, 4)) {
        SCOPED_TRACE(point.name);
        writeFile(indexFile, oldIndex);

        killVelto(arguments, ws.options(), ws.path("cache"), point);

        const std::string index = readFile(indexFile);
        if (index == oldIndex) {
            ++keptOld;
        } else {
            EXPECT_EQ(withoutBuildTime(index), newIndex) << "neither the old nor the new index";
            ++tookNew;
        }
        bool left = false;
        for (const std::string& name : namesIn(ws.path("cache"))) {
            if (name == "index.v1.json") continue;
            EXPECT_TRUE(std::regex_match(name, leftover)) << name;
            left = true;
        }
        leftovers += left ? 1 : 0;
    }
    EXPECT_GE(keptOld, 1);  // the kill at once
    ::testing::Test::RecordProperty("kept_old", keptOld);
    ::testing::Test::RecordProperty("took_new", tookNew);
    ::testing::Test::RecordProperty("leftovers", leftovers);

    // The loader reads a whole index; the next writer clears what the killed ones left.
    EXPECT_NO_THROW(indexer.loadIndex());
    ASSERT_EQ(ws.velto("reindex").exitStatus, 0);
    EXPECT_EQ(withoutBuildTime(readFile(indexFile)), newIndex);
    EXPECT_EQ(namesIn(ws.path("cache")), std::vector<std::string>{"index.v1.json"});
}

TEST(CrashSafety, AKilledRunLeavesOnlyWholeRecords) {
    ProxyVariablesCleared noProxy;
    LoopbackServer server;
    // A long reply makes a record worth interrupting.
    std::string reply;
    for (int i = 0; reply.size() < 8 * 1024; ++i) reply += "Line " + std::to_string(i) + " of the reply.\n";
    server.setFallback(ScriptedReply::json(200, openAICompletion(reply)));

    CliWorkspace ws;
    const std::string id = promptId(1);
    ws.write("greeter.velto.md", promptfile(id, "Greeter", "Hello, {{name}}!", "inputs:\n  name:\n    type: string\n"));
    ws.setEnv("OPENAI_API_KEY", "sk-test");
    const Indexer indexer{Workspace(ws.root())};
    indexer.writeIndex(indexer.buildIndex());
    const std::vector<std::string> arguments = {"run", id, "--inputs", "name=Ada", "--base-url", server.baseUrl(),
                                                "--workspace", ws.root().string()};

    const auto started = Clock::now();
    const ProcessResult first = runVelto(arguments, ws.options());
    const auto normalRun = Clock::now() - started;
    ASSERT_EQ(first.exitStatus, 0) << first.err;

    const fs::path runs = ws.path("runs");
    const std::regex record(escaped(id) + R"(_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ(-\d+)?\.json)");
    const std::regex leftover = temporaryName(escaped(id) + R"(_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ(-\d+)?\.json)");
    // Every record is whole; anything else is a hidden temporary file.
    const auto check = [&] {
        std::size_t records = 0, leftovers = 0;
        for (const std::string& name : namesIn(runs)) {
            if (std::regex_match(name, leftover)) {
                ++leftovers;
                continue;
            }
            EXPECT_TRUE(std::regex_match(name, record)) << name;
            try {
                const RunRecord saved = json::fromJson<RunRecord>(json::parse(readFile(runs / name)), name);
                EXPECT_EQ(saved.promptId, id);
                EXPECT_EQ(saved.output, reply) << name;
            } catch (const std::exception& error) {
                ADD_FAILURE() << name << ": " << error.what();
            }
            ++records;
        }
        return std::make_pair(records, leftovers);
    };

    int finished = 0, leftovers = 0;  // kills after which a temporary file was left
    for (const KillPoint& point : killPoints(normalRun, 3)) {
        SCOPED_TRACE(point.name);
        const auto before = check().first;

        if (killVelto(arguments, ws.options(), runs, point) == 0) ++finished;

        const auto [records, left] = check();
        EXPECT_LE(records, before + 1);
        leftovers += left > 0 ? 1 : 0;
    }
    ::testing::Test::RecordProperty("finished", finished);
    ::testing::Test::RecordProperty("leftovers", leftovers);

    // The next save clears what the killed ones left.
    ASSERT_EQ(runVelto(arguments, ws.options()).exitStatus, 0);
    const auto [records, left] = check();
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(records, namesIn(runs).size());
    EXPECT_GE(records, 2u);
}

}  // namespace
}  // namespace velto::testing
