/*
 * Runs a loopback HTTP server that answers each request with a head promising a million-byte body,
 * then sends one space per interval, so the client waits on a reply that never ends. The
 * constructor binds a free port and starts a serving thread. That thread alone owns the client
 * list, while the request count and the stop flag sit under the mutex. stop writes to a wake pipe
 * the thread polls and then joins it; the destructor calls stop before it closes the listener and
 * the pipe.
 */
#include "support/TrickleServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velto::app::testing {

namespace {

// Far more than the test waits for: the body never ends in its time.
constexpr char replyHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";

// Reads errno as it throws, so it must be called right after the call that failed.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

struct TrickleServer::State {
    struct Client {
        int fd = -1;
        std::string head;
        bool answered = false;
    };

    std::chrono::milliseconds interval;
    int listener = -1;
    int port = 0;
    // The read end [0] is polled by the serving thread; stop writes to the write end [1].
    int wake[2] = {-1, -1};
    std::thread thread;
    std::vector<Client> clients;  // the serving thread's alone

    mutable std::mutex mutex;
    // Signalled after each answered request; waitForRequests waits on it.
    mutable std::condition_variable answered;
    std::size_t requests = 0;
    bool stopped = false;

    void serve();
    void accept();
    // False when the client is gone.
    bool read(Client& client);
    bool send(Client& client, const char* bytes, std::size_t size);
};

TrickleServer::TrickleServer(std::chrono::milliseconds interval) : state_(std::make_unique<State>()) {
    state_->interval = interval;
    state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state_->listener < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one, which getsockname reads back.
    if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
    if (::listen(state_->listener, 64) != 0) fail("listen");
    if (::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
    state_->port = ntohs(address.sin_port);
    if (::pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
    // The thread gets a raw pointer to State, which stays alive because stop joins the thread
    // before the destructor frees it.
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
}

TrickleServer::~TrickleServer() {
    // Joining first means no poll is still using the descriptors closed below.
    stop();
    ::close(state_->listener);
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
}

std::string TrickleServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::size_t TrickleServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

bool TrickleServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // True as soon as at least count requests have been answered; false when the timeout passes
    // first.
    return state_->answered.wait_for(lock, timeout, [&] { return state_->requests >= count; });
}

void TrickleServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        // A second stop returns here, so an explicit stop followed by the destructor writes and
        // joins only once.
        if (state_->stopped) return;
        state_->stopped = true;
    }
    const char byte = 1;
    // Any byte makes the pipe readable and wakes poll; its value is never read.
    [[maybe_unused]] auto written = ::write(state_->wake[1], &byte, 1);
    state_->thread.join();
}

void TrickleServer::State::serve() {
    auto nextByte = std::chrono::steady_clock::now() + interval;
    for (;;) {
        std::vector<pollfd> watched{{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (const Client& client : clients) watched.push_back({client.fd, POLLIN, 0});
        // Time left until the next byte; when overdue it is negative and is clamped to 0, so poll
        // returns at once.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextByte - std::chrono::steady_clock::now());
        ::poll(watched.data(), watched.size(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        // A readable wake pipe means stop: the loop ends and the remaining clients are closed
        // below.
        if (watched[0].revents != 0) break;
        if (watched[1].revents != 0) accept();
        for (std::size_t i = 2; i < watched.size(); ++i) {
            // accept only appends, so the clients that were watched still line up with entries 2
            // onward.
            Client& client = clients[i - 2];
            if (watched[i].revents != 0 && !read(client)) {
                ::close(client.fd);
                // Marked with -1 rather than erased, so the indexes stay valid for the rest of
                // this pass; erase_if removes them afterwards.
                client.fd = -1;
            }
        }
        if (std::chrono::steady_clock::now() >= nextByte) {
            for (Client& client : clients) {
                // Only clients whose request head has been answered get the trickle.
                if (client.fd >= 0 && client.answered && !send(client, " ", 1)) {
                    ::close(client.fd);
                    client.fd = -1;
                }
            }
            // Measured from now, so a late pass does not bunch up extra bytes.
            nextByte = std::chrono::steady_clock::now() + interval;
        }
        std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
    }
    for (const Client& client : clients) ::close(client.fd);
    clients.clear();
}

void TrickleServer::State::accept() {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The listener is non-blocking, so this accepts until no connection is pending.
        if (fd < 0) return;
        clients.push_back({fd, {}, false});
    }
}

bool TrickleServer::State::read(Client& client) {
    char buffer[4096];
    const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (got == 0) return false;
    // A read that would block or was interrupted keeps the client; any other error drops it.
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // The request's body, once the head is in, is read and dropped.
    if (client.answered) return true;
    client.head.append(buffer, static_cast<std::size_t>(got));
    // The head is complete at the first blank line, as in "GET / HTTP/1.1\r\nHost: x\r\n\r\n".
    if (client.head.find("\r\n\r\n") == std::string::npos) return true;
    client.answered = true;
    // sizeof counts the terminating null, which is not sent.
    if (!send(client, replyHead, sizeof replyHead - 1)) return false;
    std::lock_guard lock(mutex);
    ++requests;
    answered.notify_all();
    return true;
}

bool TrickleServer::State::send(Client& client, const char* bytes, std::size_t size) {
    // A partial or would-block send counts as failure and drops the client; MSG_NOSIGNAL stops a
    // closed peer from raising SIGPIPE.
    return ::send(client.fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(size);
}

}  // namespace velto::app::testing
