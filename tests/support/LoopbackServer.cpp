#include "support/LoopbackServer.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace velto::testing {

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Headers cpp-httplib adds to every request for its own use.
bool isServerAddedHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringAsciiCase(key, name)) return value;
    }
    return std::nullopt;
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
        return equalsIgnoringAsciiCase(h.first, name);
    }));
}

ScriptedReply ScriptedReply::json(int status, std::string body) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply ScriptedReply::text(int status, std::string body) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    reply.body = std::move(body);
    return reply;
}

struct LoopbackServer::State {
    httplib::Server server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<ScriptedReply> queue;
    ScriptedReply fallback = ScriptedReply::text(599, "no scripted reply");
    std::vector<RecordedRequest> requests;
    bool stopping = false;

    // Waits for `duration`; false when the server is stopping meanwhile.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, duration, [this] { return stopping; });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.target = request.target;
        auto question = request.target.find('?');
        recorded.path = request.target.substr(0, question);
        if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
        for (const auto& [name, value] : request.headers) {
            if (!isServerAddedHeader(name)) recorded.headers.emplace_back(name, value);
        }
        recorded.body = request.body;

        ScriptedReply reply;
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(recorded));
            if (queue.empty()) {
                reply = fallback;
            } else {
                reply = std::move(queue.front());
                queue.pop_front();
            }
        }
        changed.notify_all();

        if (reply.delay.count() > 0) pause(reply.delay);

        response.status = reply.status;
        std::string contentType = "application/json";
        for (const auto& [name, value] : reply.headers) {
            if (equalsIgnoringAsciiCase(name, "Content-Type")) {
                contentType = value;
            } else {
                response.headers.emplace(name, value);
            }
        }
        bool streamed = reply.trickleChunk > 0 || reply.closeAfter.has_value();
        if (!streamed || reply.body.empty()) {
            response.set_content(reply.body, contentType);
            return;
        }
        auto body = std::make_shared<const std::string>(std::move(reply.body));
        std::size_t limit = std::min(reply.closeAfter.value_or(body->size()), body->size());
        std::size_t chunk = reply.trickleChunk > 0 ? reply.trickleChunk : body->size();
        auto interval = reply.trickleInterval;
        response.set_content_provider(
            body->size(), contentType,
            [this, body, limit, chunk, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset >= limit) return false;  // drops the connection mid-body
                if (offset > 0 && interval.count() > 0 && !pause(interval)) return false;
                std::size_t count = std::min(chunk, limit - offset);
                return sink.write(body->data() + offset, count);
            });
    }
};

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>()) {
    State& s = *state_;
    auto handler = [&s](const httplib::Request& request, httplib::Response& response) { s.handle(request, response); };
    s.server.Get(".*", handler);
    s.server.Post(".*", handler);
    s.server.Put(".*", handler);
    s.server.Patch(".*", handler);
    s.server.Delete(".*", handler);
    s.server.Options(".*", handler);
    s.server.set_keep_alive_timeout(1);
    s.server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    // stop() only works once the accept loop runs.
    while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() { stop(); }

int LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::string LoopbackServer::url(std::string_view target) const { return baseUrl() + std::string(target); }

void LoopbackServer::enqueue(ScriptedReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(reply));
}

void LoopbackServer::setFallback(ScriptedReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(reply);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

void LoopbackServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

// ---------------------------------------------------------------------------------------

namespace {

int bindLoopbackSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int unusedLoopbackPort() {
    int port = 0;
    int fd = bindLoopbackSocket(port);
    ::close(fd);
    return port;
}

namespace {

const char* const proxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

}  // namespace

ProxyVariablesCleared::ProxyVariablesCleared() {
    for (const char* name : proxyVariables) {
        if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        ::unsetenv(name);
    }
}

ProxyVariablesCleared::~ProxyVariablesCleared() {
    for (const char* name : proxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
}

struct RawLoopbackServer::State {
    std::string reply;
    int listener = -1;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> requests;

    void serve() {
        while (!stopping) {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string head;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (head.find("\r\n\r\n") == std::string::npos && !stopping &&
                   std::chrono::steady_clock::now() < deadline) {
                pollfd readable{connection, POLLIN, 0};
                if (::poll(&readable, 1, 50) <= 0) continue;
                char buffer[4096];
                ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex);
                requests.push_back(head);
            }
            std::size_t sent = 0;
            while (sent < reply.size()) {
                ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        }
    }
};

RawLoopbackServer::RawLoopbackServer(std::string reply) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.reply = std::move(reply);
    s.listener = bindLoopbackSocket(s.port);
    if (::listen(s.listener, 16) != 0) {
        int error = errno;
        ::close(s.listener);
        throw std::system_error(error, std::generic_category(), "listen");
    }
    s.thread = std::thread([&s] { s.serve(); });
}

RawLoopbackServer::~RawLoopbackServer() { stop(); }

int RawLoopbackServer::port() const { return state_->port; }

std::string RawLoopbackServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::vector<std::string> RawLoopbackServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void RawLoopbackServer::stop() {
    if (state_->stopping.exchange(true)) return;
    if (state_->thread.joinable()) state_->thread.join();
    ::close(state_->listener);
}

}  // namespace velto::testing
