// Which requests share a server's line, the order a line keeps, the threads the lines give
// what they let go, and the bound on them all.

#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/RequestServer.hpp"
#include "app/model/WorkLines.hpp"
#include "veltokit/foundation/Url.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;

TEST(ServerOf, OneServerWhateverTheWayItsAddressIsWritten) {
    struct Case {
        const char* url;
        std::optional<std::string> server;
    };
    for (const Case& c : std::vector<Case>{
             {"https://api.openai.com", "https://api.openai.com:443"},
             {"HTTPS://API.OpenAI.com:443/v1/chat/completions?x=1", "https://api.openai.com:443"},
             {"https://user:secret@api.openai.com/", "https://api.openai.com:443"},
             {"http://127.0.0.1:11434", "http://127.0.0.1:11434"},
             {"http://localhost", "http://localhost:80"},
             {"http://[::1]:8080/api", "http://[::1]:8080"},
             {"http://[::1]/api", "http://[::1]:80"},
             {"https://api.openai.com:8443", "https://api.openai.com:8443"},
             {"api.openai.com/v1", std::nullopt},
             {"http://", std::nullopt},
         }) {
        const std::optional<Url> url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(serverOf(*url), c.server) << c.url;
    }
}

TEST(WorkLines, ALineStartsItsJobsInTheOrderTheyCameAndOthersAtOnce) {
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    WorkLines lines(&pool, 1, 32);
    std::mutex mutex;
    std::vector<std::string> order;
    std::atomic<bool> release{false};
    const auto record = [&](std::string what) {
        const std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    lines.start("http://slow:80", [&] {
        record("slow 1");
        while (!release) std::this_thread::sleep_for(1ms);
    });
    for (int job = 2; job <= 4; ++job) {
        lines.start("http://slow:80", [&, job] { record("slow " + std::to_string(job)); });
    }
    // Another server, and work for no server, do not wait behind the first.
    std::atomic<int> others{0};
    lines.start("http://other:80", [&] { ++others; });
    lines.start("", [&] { ++others; });
    // The first slow job may reach a thread after the others have finished: wait for both.
    const auto slowStarted = [&] {
        const std::lock_guard lock(mutex);
        return !order.empty();
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((others < 2 || !slowStarted()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(others, 2);
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(order, std::vector<std::string>{"slow 1"});
    }
    release = true;
    pool.waitForDone();
    EXPECT_EQ(order, (std::vector<std::string>{"slow 1", "slow 2", "slow 3", "slow 4"}));
}

// However many servers hang, a job let go has a thread at once: the lines keep their pool's
// limit at what is under way.
TEST(WorkLines, AJobLetGoGetsAThreadWhileOtherServersJobsHang) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    WorkLines lines(&pool, 1, 32);
    std::atomic<bool> release{false};
    std::atomic<int> hanging{0};
    for (int server = 0; server < 3; ++server) {
        lines.start("http://dead-" + std::to_string(server) + ":80", [&] {
            ++hanging;
            while (!release) std::this_thread::sleep_for(1ms);
        });
        // A second job for the same server waits in its line, holding no thread.
        lines.start("http://dead-" + std::to_string(server) + ":80", [&] { ++hanging; });
    }
    std::atomic<bool> answered{false};
    lines.start("http://alive:80", [&] { answered = true; });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((!answered || hanging < 3) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(hanging, 3);
    release = true;
    pool.waitForDone();
    EXPECT_EQ(hanging, 6);
}

// Jobs that hang until the test lets them go; counts those under way and the most at once.
class HangingJobs {
public:
    ~HangingJobs() { release(); }

    std::function<void()> job() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++running_;
            most_ = std::max(most_, running_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_ || letGo_ > 0; });
            if (!released_) --letGo_;
            --running_;
        };
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Lets one job under way end, whichever it is.
    void releaseOne() {
        const std::lock_guard lock(mutex_);
        ++letGo_;
        changed_.notify_all();
    }
    // Waits until `count` jobs have started, or a while; the number started.
    int awaitStarted(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return started_ >= count; });
        return started_;
    }
    int started() {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    int most() {
        const std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int letGo_ = 0;
    int running_ = 0;
    int most_ = 0;
    int started_ = 0;
};

// A line takes more than one thread only while fewer than half are taken: two servers with
// many requests that hang take half the threads, and the lines of others the rest, one each.
TEST(WorkLines, LinesWithJobsThatHangLeaveThreadsForAnotherLine) {
    QThreadPool pool;
    WorkLines lines(&pool, 4, 8);
    HangingJobs hanging;
    for (const char* server : {"http://dead-1:80", "http://dead-2:80"}) {
        for (int job = 0; job < 10; ++job) lines.start(server, hanging.job());
    }
    EXPECT_EQ(hanging.awaitStarted(5), 5) << "four of the first server's, one of the second's";
    EXPECT_EQ(lines.underWay(), 5);
    for (const char* server : {"http://dead-3:80", "http://dead-4:80"}) {
        for (int job = 0; job < 10; ++job) lines.start(server, hanging.job());
    }
    EXPECT_EQ(hanging.awaitStarted(7), 7);
    EXPECT_EQ(lines.underWay(), 7);

    std::atomic<bool> answered{false};
    lines.start("http://alive:80", [&] { answered = true; });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!answered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(answered) << "no thread for the server that answers";
    EXPECT_EQ(hanging.started(), 7);
    hanging.release();
    pool.waitForDone();
    EXPECT_EQ(hanging.started(), 40);
}

// A thousand jobs over 250 lines, none of which ends until the test lets them: no more of
// them are under way, and no more threads made, than the bound in all; once they end, every
// job has run.
TEST(WorkLines, AThousandJobsOverManyLinesHoldNoMoreThreadsThanTheBound) {
    QThreadPool pool;
    WorkLines lines(&pool, 4, 32);
    HangingJobs hanging;
    std::mutex mutex;
    std::map<int, std::vector<int>> order;
    for (int job = 0; job < 1000; ++job) {
        const int server = job % 250;
        lines.start("http://dead-" + std::to_string(server) + ":80", [&, server, job, hang = hanging.job()] {
            {
                const std::lock_guard lock(mutex);
                order[server].push_back(job);
            }
            hang();
        });
    }
    EXPECT_EQ(hanging.awaitStarted(32), 32);
    // Time for more to start, were any let go.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(hanging.started(), 32);
    EXPECT_EQ(lines.underWay(), 32);
    EXPECT_LE(pool.activeThreadCount(), 32);

    hanging.release();
    pool.waitForDone();
    EXPECT_EQ(hanging.started(), 1000);
    EXPECT_LE(hanging.most(), 32);
    EXPECT_EQ(lines.underWay(), 0);
    ASSERT_EQ(order.size(), 250u);
    for (const auto& [server, jobs] : order) EXPECT_EQ(jobs.size(), 4u) << "server " << server;
}

// A flood to servers that never answer, more lines than threads and four jobs in each: a
// request to another server goes as soon as one thread frees, not after the jobs that came
// before it, nor after the next jobs of the lines that were served.
TEST(WorkLines, ALineWithOneJobGoesBeforeTheQueuesOfOthersOnceAThreadFrees) {
    QThreadPool pool;
    WorkLines lines(&pool, 4, 32);
    HangingJobs hanging;
    for (int job = 0; job < 1000; ++job) lines.start("http://dead-" + std::to_string(job % 250) + ":80", hanging.job());
    ASSERT_EQ(hanging.awaitStarted(32), 32);

    std::atomic<bool> answered{false};
    lines.start("http://alive:80", [&] { answered = true; });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(answered) << "every thread is taken";

    hanging.releaseOne();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!answered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(answered) << "waited behind the queues of the servers that do not answer";
    // The thread it took is free again, and goes to a line that has had no turn yet.
    EXPECT_EQ(hanging.awaitStarted(33), 33);
    hanging.release();
    pool.waitForDone();
    EXPECT_EQ(hanging.started(), 1000);
}

}  // namespace
}  // namespace velto::app
