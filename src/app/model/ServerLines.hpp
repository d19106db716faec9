#pragma once

// Requests to one server take their turns: at most a few are under way at once, the rest wait
// in that server's own line, so a server that answers slowly, or never, holds only a few
// threads, and a request to another server starts at once. A request waiting in line has not
// started: it holds no thread, nothing of it is sent and its time limits do not run.
//
// Every job a line lets go gets a thread at once: the lines keep their pool's thread limit at
// the number of jobs under way, so that servers that never answer, however many, cannot take
// every thread from a request to one that does. What bounds the threads is the limit per
// server; the pool is the lines' alone.

#include <QThreadPool>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "veltokit/foundation/Url.hpp"

namespace velto::app {

// The server a request to `url` goes to, as scheme, host and port in lower case, the
// scheme's port when none is written ("https://api.openai.com:443"); user info and path play
// no part. Absent when the URL has no scheme or no host.
std::optional<std::string> serverOf(const Url& url);

class ServerLines {
public:
    ServerLines(QThreadPool* pool, int perServer);
    ServerLines(const ServerLines&) = delete;
    ServerLines& operator=(const ServerLines&) = delete;

    // Starts `job` on the pool now when fewer than the limit of jobs for `server` are under
    // way, else once one of them has ended, in the order they came. A job for no server
    // starts at once.
    void start(const std::optional<std::string>& server, std::function<void()> job);

    int perServer() const;
    // Tests change the limit; jobs waiting start at once when it grows.
    void setPerServer(int perServer);

private:
    struct Line {
        int running = 0;
        std::deque<std::function<void()>> waiting;
    };

    void launch(const std::optional<std::string>& server, std::function<void()> job);
    void ended(const std::optional<std::string>& server);
    // Makes room in the pool for every job under way; with mutex_ held.
    void fitPool();

    QThreadPool* pool_;
    mutable std::mutex mutex_;
    int perServer_;
    int underWay_ = 0;
    std::map<std::string, Line> lines_;
};

}  // namespace velto::app
