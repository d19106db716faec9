#include "app/model/ServerLines.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "veltokit/foundation/Text.hpp"

namespace velto::app {

std::optional<std::string> serverOf(const Url& url) {
    if (!url.scheme() || !url.authority() || !url.hasHost()) return std::nullopt;
    std::string hostAndPort = *url.authority();
    if (const auto at = hostAndPort.rfind('@'); at != std::string::npos) hostAndPort.erase(0, at + 1);
    // The port follows the last ":" outside an IPv6 address's brackets.
    const auto bracket = hostAndPort.rfind(']');
    const auto colon = hostAndPort.rfind(':');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    std::string host = hasPort ? hostAndPort.substr(0, colon) : hostAndPort;
    std::string port = hasPort ? hostAndPort.substr(colon + 1) : std::string();
    const std::string scheme = text::lowercased(*url.scheme());
    if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + text::lowercased(host) + ":" + port;
}

ServerLines::ServerLines(QThreadPool* pool, int perServer) : pool_(pool), perServer_(std::max(perServer, 1)) {}

void ServerLines::start(const std::optional<std::string>& server, std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        if (server) {
            Line& line = lines_[*server];
            if (line.running >= perServer_) {
                line.waiting.push_back(std::move(job));
                return;
            }
            ++line.running;
        }
        ++underWay_;
        fitPool();
    }
    launch(server, std::move(job));
}

int ServerLines::perServer() const {
    const std::lock_guard lock(mutex_);
    return perServer_;
}

void ServerLines::setPerServer(int perServer) {
    std::vector<std::pair<std::string, std::function<void()>>> starting;
    {
        const std::lock_guard lock(mutex_);
        perServer_ = std::max(perServer, 1);
        for (auto& [server, line] : lines_) {
            while (line.running < perServer_ && !line.waiting.empty()) {
                ++line.running;
                ++underWay_;
                starting.emplace_back(server, std::move(line.waiting.front()));
                line.waiting.pop_front();
            }
        }
        fitPool();
    }
    for (auto& [server, job] : starting) launch(server, std::move(job));
}

void ServerLines::fitPool() {
    // Never below what is under way: a job let go never waits for a thread. Threads left
    // over end on their own once idle.
    pool_->setMaxThreadCount(std::max(underWay_, 1));
}

void ServerLines::launch(const std::optional<std::string>& server, std::function<void()> job) {
    pool_->start([this, server, job = std::move(job)] {
        // The turn passes on however the job ends.
        struct TurnEnds {
            ServerLines* lines;
            const std::optional<std::string>& server;
            ~TurnEnds() { lines->ended(server); }
        } turnEnds{this, server};
        job();
    });
}

void ServerLines::ended(const std::optional<std::string>& server) {
    std::function<void()> next;
    {
        const std::lock_guard lock(mutex_);
        const auto found = server ? lines_.find(*server) : lines_.end();
        if (found != lines_.end()) {
            Line& line = found->second;
            if (line.running <= perServer_ && !line.waiting.empty()) {
                // The turn goes to the next in line; as many are under way as before.
                next = std::move(line.waiting.front());
                line.waiting.pop_front();
            } else if (--line.running == 0 && line.waiting.empty()) {
                lines_.erase(found);
            }
        }
        if (!next) {
            --underWay_;
            fitPool();
        }
    }
    // Started from the ending job's own thread, before that job is done: a pool waiting for
    // its work to end waits for this one too.
    if (next) launch(server, std::move(next));
}

}  // namespace velto::app
