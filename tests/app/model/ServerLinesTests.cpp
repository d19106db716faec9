// Which requests share a server's line, the order a line keeps, and the threads the lines
// give what they let go.

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/ServerLines.hpp"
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

TEST(ServerLines, ALineStartsItsJobsInTheOrderTheyCameAndOthersAtOnce) {
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    ServerLines lines(&pool, 1);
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
    lines.start(std::nullopt, [&] { ++others; });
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
TEST(ServerLines, AJobLetGoGetsAThreadWhileOtherServersJobsHang) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    ServerLines lines(&pool, 1);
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

}  // namespace
}  // namespace velto::app
