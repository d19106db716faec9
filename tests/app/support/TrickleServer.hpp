#pragma once

// A model server that never finishes a reply: on 127.0.0.1 at an ephemeral port, it answers
// every request with a 200 head announcing a long JSON body, then sends that body one
// blank at a time, one every `interval`, until the client goes or the server stops. Never idle
// long enough for a client's idle limit, never done: what a slow or hostile server does.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace velto::app::testing {

class TrickleServer {
public:
    explicit TrickleServer(std::chrono::milliseconds interval);
    ~TrickleServer();
    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

    // Requests whose head has arrived and been answered, since the start.
    std::size_t requestCount() const;
    // Waits until requestCount() reaches `count`; false after `timeout`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Closes every connection and stops listening. Idempotent.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velto::app::testing
