#include "support/LoopbackServer.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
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

// The fold covers ASCII A–Z only; other bytes must match exactly. HTTP header names are compared
// without regard to case.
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

// When a name repeats, the first value is returned; headerCount() says how many there are.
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

// Adds no headers, so handle() sends it as application/json.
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

// The condition variable is signalled on each recorded request and on stop, which wakes both
// waitForRequests and any handler in pause().
struct LoopbackServer::State {
    httplib::Server server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<ScriptedReply> queue;
    // Answers any request that finds the queue empty; setFallback replaces it.
    ScriptedReply fallback = ScriptedReply::text(599, "no scripted reply");
    std::vector<RecordedRequest> requests;
    bool stopping = false;

    // Waits for `duration`; false when the server is stopping meanwhile.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns true when stopping became true, hence the negation; a
        // stop ends the wait early, so a delayed reply does not hold up shutdown.
        return !changed.wait_for(lock, duration, [this] { return stopping; });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.target = request.target;
        // Splits at the first '?': "/v1/x?a=1" gives path "/v1/x" and query "a=1"; with no '?',
        // substr(0, npos) takes the whole target and query is left as it was.
        auto question = request.target.find('?');
        recorded.path = request.target.substr(0, question);
        if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
        // Leaves out the headers cpp-httplib adds itself, so only what the client sent is
        // recorded.
        for (const auto& [name, value] : request.headers) {
            if (!isServerAddedHeader(name)) recorded.headers.emplace_back(name, value);
        }
        recorded.body = request.body;

        ScriptedReply reply;
        {
            std::lock_guard lock(mutex);
            // Recording and dequeuing happen under one lock, so the k-th request to take it gets
            // the k-th queued reply even when requests arrive at the same time.
            requests.push_back(std::move(recorded));
            if (queue.empty()) {
                reply = fallback;
            } else {
                reply = std::move(queue.front());
                queue.pop_front();
            }
        }
        // Wakes waitForRequests once the lock is released.
        changed.notify_all();

        // The delay comes before the response is built, so the client receives nothing until it
        // ends or the server stops.
        if (reply.delay.count() > 0) pause(reply.delay);

        response.status = reply.status;
        // Content-Type is taken out of the reply headers because set_content and
        // set_content_provider take it as a separate argument; application/json applies when the
        // reply gives none.
        std::string contentType = "application/json";
        for (const auto& [name, value] : reply.headers) {
            if (equalsIgnoringAsciiCase(name, "Content-Type")) {
                contentType = value;
            } else {
                response.headers.emplace(name, value);
            }
        }
        // A body is streamed only when it is to be trickled or cut off; an empty body is always
        // sent whole.
        bool streamed = reply.trickleChunk > 0 || reply.closeAfter.has_value();
        if (!streamed || reply.body.empty()) {
            response.set_content(reply.body, contentType);
            return;
        }
        // Held in a shared_ptr, so the provider lambda, which the library calls after handle()
        // returns, keeps the body alive.
        auto body = std::make_shared<const std::string>(std::move(reply.body));
        // With a 100-byte body and closeAfter 40, limit is 40; with no closeAfter it is 100. A
        // closeAfter beyond the body is capped at its size.
        std::size_t limit = std::min(reply.closeAfter.value_or(body->size()), body->size());
        // With no trickle the whole body goes in one write.
        std::size_t chunk = reply.trickleChunk > 0 ? reply.trickleChunk : body->size();
        auto interval = reply.trickleInterval;
        // The full body size is announced even when limit is smaller, so the client sees a body
        // that ends early.
        response.set_content_provider(
            body->size(), contentType,
            [this, body, limit, chunk, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset >= limit) return false;  // drops the connection mid-body
                // Waits between chunks but not before the first; a stop during the wait ends the
                // response.
                if (offset > 0 && interval.count() > 0 && !pause(interval)) return false;
                // With chunk 16 and limit 40, writes go at offsets 0, 16 and 32 for 16, 16 and 8
                // bytes, and then offset 40 returns false.
                std::size_t count = std::min(chunk, limit - offset);
                return sink.write(body->data() + offset, count);
            });
    }
};

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>()) {
    State& s = *state_;
    // The handler keeps a reference to State; State sits on the heap behind unique_ptr, so its
    // address stays fixed for the server's life.
    auto handler = [&s](const httplib::Request& request, httplib::Response& response) { s.handle(request, response); };
    s.server.Get(".*", handler);
    s.server.Post(".*", handler);
    s.server.Put(".*", handler);
    s.server.Patch(".*", handler);
    s.server.Delete(".*", handler);
    s.server.Options(".*", handler);
    s.server.set_keep_alive_timeout(1);
    // No payload limit, so large request bodies are accepted and recorded whole.
    s.server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    // Lets the system pick a free port on the loopback address only.
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    // The server must be bound first: bind_to_any_port fills in the port before the listen thread
    // starts.
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    // stop() only works once the accept loop runs.
    while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopping here joins the listen thread before State, which it uses, is destroyed.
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

// Counts every request recorded since the server started, not since this call; false on timeout.
// After two requests, waitForRequests(2, t) returns true at once.
bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

void LoopbackServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        // Repeat calls return here, including the destructor's call after an explicit stop().
        if (state_->stopping) return;
        state_->stopping = true;
    }
    // Wakes handlers waiting in pause(), so delayed or trickled replies end before the listen
    // thread is joined.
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
    // sin_port is in network byte order; ntohs converts it to a plain number.
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// The socket is closed before returning, so the port is no longer held; nothing is listening on
// it.
int unusedLoopbackPort() {
    int port = 0;
    int fd = bindLoopbackSocket(port);
    ::close(fd);
    return port;
}

namespace {

// Both spellings of each name are listed, because either may be set.
const char* const proxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

}  // namespace

// Saves only the variables that are set, then unsets all eight, so code under test connects
// straight to the loopback servers.
ProxyVariablesCleared::ProxyVariablesCleared() {
    for (const char* name : proxyVariables) {
        if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        ::unsetenv(name);
    }
}

ProxyVariablesCleared::~ProxyVariablesCleared() {
    // Clears whatever the test set, then puts back the saved values; variables that were unset
    // before stay unset.
    for (const char* name : proxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
}

// stopping is atomic because serve() reads it without the mutex; the mutex guards only requests.
struct RawLoopbackServer::State {
    std::string reply;
    // npos means the whole reply goes out at once, because it is capped by the reply's size below.
    std::size_t atOnce = std::string::npos;
    std::chrono::milliseconds interval{0};
    int listener = -1;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> requests;

    void serve() {
        // Handles one connection at a time on this thread; the 50 ms poll lets a stop be noticed
        // within about that long.
        while (!stopping) {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string head;
            // Reads until the blank line that ends the head, end of file, a stop, or 2 seconds. A
            // request body is not waited for, and whatever arrived is recorded even when
            // incomplete.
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
            // With a 100-byte reply and atOnce 10, 10 bytes go at once and the other 90 one per
            // interval. With atOnce npos, first is 100 and the trickle loop does nothing. If the
            // first loop breaks early, sent stays below first and the trickle loop is skipped.
            const std::size_t first = std::min(atOnce, reply.size());
            std::size_t sent = 0;
            while (sent < first) {
                ssize_t n = ::send(connection, reply.data() + sent, first - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            // The rest a byte at a time; the wait is cut short by a stop.
            while (sent >= first && sent < reply.size() && !stopping) {
                // Sleeps in 10 ms steps, so a stop ends the wait within about that long.
                const auto next = std::chrono::steady_clock::now() + interval;
                while (!stopping && std::chrono::steady_clock::now() < next) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (stopping || ::send(connection, reply.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
                ++sent;
            }
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        }
    }
};

RawLoopbackServer::RawLoopbackServer(std::string reply)
    : RawLoopbackServer(std::move(reply), std::string::npos, std::chrono::milliseconds(0)) {}

RawLoopbackServer::RawLoopbackServer(std::string reply, std::size_t atOnce, std::chrono::milliseconds interval)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.reply = std::move(reply);
    s.atOnce = atOnce;
    s.interval = interval;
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
    // exchange lets only the first call proceed. The thread is joined before the listener is
    // closed, so serve() never polls a closed descriptor.
    if (state_->stopping.exchange(true)) return;
    if (state_->thread.joinable()) state_->thread.join();
    ::close(state_->listener);
}

// ---------------------------------------------------------------------------------------

std::uint64_t StreamedReply::size() const {
    // Counts each piece once per repeat: {"ab", 3} and {"xyz", 1} give 9.
    std::uint64_t total = 0;
    for (const BodyPiece& piece : body) total += piece.bytes.size() * piece.repeat;
    return total;
}

namespace {

// Raw deflate (no gzip wrapper) of the pieces given in turn.
class RawDeflater {
public:
    RawDeflater() {
        // Negative window bits give raw deflate with no zlib header or trailer, so gzippedRun can
        // write its own gzip header and trailer.
        if (deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("deflateInit2 failed");
        }
    }
    ~RawDeflater() { deflateEnd(&stream_); }
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    // `flush` Z_FULL_FLUSH ends byte-aligned with nothing referring back; Z_FINISH ends the stream.
    std::string deflated(std::string_view input, int flush) {
        std::string out;
        // The const_cast is needed only because zlib's next_in is not const; deflate reads the
        // input without changing it.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            stream_.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream_.avail_out = static_cast<uInt>(buffer.size());
            const int result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            out.append(buffer.data(), buffer.size() - stream_.avail_out);
            // With Z_FINISH the loop runs until Z_STREAM_END. Otherwise it is done once all input
            // is consumed and the last call left output space free, which means deflate had
            // nothing more to write.
            const bool done = flush == Z_FINISH ? result == Z_STREAM_END
                                                : stream_.avail_in == 0 && stream_.avail_out != 0;
            if (done) return out;
        }
    }

private:
    z_stream stream_{};
};

// Least significant byte first: 0x01020304 gives the bytes 04 03 02 01, the order of the gzip
// trailer fields.
std::string littleEndian32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t crcOf(std::uint32_t crc, std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace

// Builds one gzip member that decompresses to prefix, then count copies of fill, then suffix, as a
// list of pieces. The pieces are: the header with the compressed prefix; one compressed mebibyte
// of fill repeated count / 1 MiB times; and the compressed remainder with suffix and the trailer.
// A very large decompressed body thus costs little memory.
std::vector<BodyPiece> gzippedRun(std::string_view prefix, char fill, std::uint64_t count, std::string_view suffix) {
    constexpr std::size_t chunkSize = 1024 * 1024;
    const std::uint64_t chunks = count / chunkSize;
    const std::string chunk(chunkSize, fill);
    // For count = 2.5 MiB, chunks is 2 and tail is 0.5 MiB of fill followed by suffix.
    const std::string tail = std::string(count % chunkSize, fill) + std::string(suffix);

    // The member header: deflate, no name, no time, Unix.
    const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    RawDeflater deflater;
    // The full flush after the prefix leaves the stream byte-aligned with no back-references, so
    // the mebibyte blocks that follow do not depend on the prefix.
    std::vector<BodyPiece> pieces{{header + deflater.deflated(prefix, Z_FULL_FLUSH), 1}};
    std::uint32_t crc = crcOf(0, prefix);
    if (chunks > 0) {
        // After a full flush nothing refers back, so each mebibyte compresses alike.
        std::string block = deflater.deflated(chunk, Z_FULL_FLUSH);
        // Compresses a second chunk and compares the output, confirming the block can be repeated
        // byte for byte; the second copy itself is not emitted.
        if (deflater.deflated(chunk, Z_FULL_FLUSH) != block) throw std::logic_error("gzippedRun: blocks differ");
        const std::uint32_t chunkCrc = crcOf(0, chunk);
        for (std::uint64_t i = 0; i < chunks; ++i) {
            // crc32_combine folds one chunk's CRC into the running CRC without rereading the data,
            // once per repeat.
            crc = static_cast<std::uint32_t>(crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunkSize)));
        }
        pieces.push_back({std::move(block), chunks});
    }
    crc = crcOf(crc, tail);
    // The trailer's length field holds the size modulo 2^32, hence the mask.
    const std::uint64_t total = prefix.size() + count + suffix.size();
    pieces.push_back({deflater.deflated(tail, Z_FINISH) + littleEndian32(crc) +
                          littleEndian32(static_cast<std::uint32_t>(total & 0xFFFFFFFFu)),
                      1});
    return pieces;
}

// The mutex guards stopping, released, requests and sent. The condition variable is signalled on
// each change, so waitForBodyBytes, waitForRelease and pause all wake on it.
struct StreamingLoopbackServer::State {
    StreamedReply reply;
    int listener = -1;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    bool released = false;
    std::size_t requests = 0;
    std::uint64_t sent = 0;

    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits for `duration`; false when the server is stopping meanwhile.
    bool pause(std::chrono::milliseconds duration) const {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, duration, [this] { return stopping; });
    }

    // Writes all of `bytes`; false when the peer is gone or the server stops.
    bool sendAll(int connection, std::string_view bytes) const {
        while (!bytes.empty()) {
            pollfd writable{connection, POLLOUT, 0};
            // Checked before each 50 ms poll, so a peer that stops reading holds the thread only
            // about that long after a stop.
            if (isStopping()) return false;
            const int ready = ::poll(&writable, 1, 50);
            if (ready == 0) continue;
            if (ready < 0 || (writable.revents & (POLLERR | POLLHUP)) != 0) return false;
            // MSG_DONTWAIT makes send return a partial count or EAGAIN instead of blocking; the
            // loop then polls again and rechecks the stop.
            const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The request head and the body its Content-Length announces; false when it never came whole.
    bool readRequest(int connection) const {
        std::string received;
        std::size_t needed = std::string::npos;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // needed stays npos until the head's end is seen, so the loop runs until the request is
        // whole, end of file, the 5-second deadline, or a stop.
        while (received.size() < needed && std::chrono::steady_clock::now() < deadline && !isStopping()) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            received.append(buffer, static_cast<std::size_t>(n));
            const auto end = received.find("\r\n\r\n");
            if (needed == std::string::npos && end != std::string::npos) {
                std::size_t length = 0;
                std::string lower = received.substr(0, end);
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
                if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
                    // 17 is the length of "\r\ncontent-length:". "Content-Length: 42" gives length
                    // 42 and needed = end + 4 + 42. With no such header, or a value that does not
                    // parse, length stays 0 and only the head is needed.
                    std::size_t from = at + 17;
                    while (from < lower.size() && lower[from] == ' ') ++from;
                    std::from_chars(lower.data() + from, lower.data() + lower.size(), length);
                }
                needed = end + 4 + length;
            }
        }
        // False when the head never completed or the announced body fell short.
        return received.size() >= needed && needed != std::string::npos;
    }

    void answer(int connection) {
        // The announced length is the total of all pieces times their repeats. Connection: close
        // matches serve(), which closes after each reply.
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        head += "Content-Length: " + std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n";
        if (!sendAll(connection, head)) return;
        // A writeSize of 0 is treated as 1.
        const std::size_t writeSize = std::max<std::size_t>(reply.writeSize, 1);
        bool first = true;
        std::uint64_t sentOfThisReply = 0;
        for (const BodyPiece& piece : reply.body) {
            for (std::uint64_t i = 0; i < piece.repeat; ++i) {
                for (std::size_t offset = 0; offset < piece.bytes.size();) {
                    // Pauses before each write except the first; a stop during the pause ends the
                    // reply.
                    if (!first && reply.interval.count() > 0 && !pause(reply.interval)) return;
                    first = false;
                    // Once exactly holdAfter bytes are out, the reply blocks until release() or a
                    // stop; writes before that are clipped so the count lands on holdAfter. With
                    // writeSize 100 and holdAfter 250, the writes are 100, 100 and 50, then a
                    // wait. holdAfter 0 holds before the first body byte; a holdAfter beyond the
                    // body never holds.
                    if (sentOfThisReply == reply.holdAfter && !waitForRelease()) return;
                    std::size_t size = std::min(writeSize, piece.bytes.size() - offset);
                    if (sentOfThisReply < reply.holdAfter) {
                        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, reply.holdAfter - sentOfThisReply));
                    }
                    if (!sendAll(connection, std::string_view(piece.bytes).substr(offset, size))) return;
                    offset += size;
                    sentOfThisReply += size;
                    {
                        std::lock_guard lock(mutex);
                        // sent counts across every connection, while sentOfThisReply starts again
                        // at zero for each reply.
                        sent += size;
                    }
                    // Wakes waitForBodyBytes after each write.
                    changed.notify_all();
                }
            }
        }
    }

    // False when the server stops before release().
    bool waitForRelease() const {
        std::unique_lock lock(mutex);
        // released is never reset, so later replies pass the hold point without waiting.
        changed.wait(lock, [this] { return released || stopping; });
        return !stopping;
    }

    void serve() {
        while (!isStopping()) {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            // A request that never arrived whole is neither counted nor answered; the connection
            // is just closed.
            if (readRequest(connection)) {
                {
                    std::lock_guard lock(mutex);
                    ++requests;
                }
                changed.notify_all();
                answer(connection);
            }
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }
};

StreamingLoopbackServer::StreamingLoopbackServer(StreamedReply reply) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.reply = std::move(reply);
    s.listener = bindLoopbackSocket(s.port);
    if (::listen(s.listener, 16) != 0) {
        const int error = errno;
        ::close(s.listener);
        throw std::system_error(error, std::generic_category(), "listen");
    }
    s.thread = std::thread([&s] { s.serve(); });
}

StreamingLoopbackServer::~StreamingLoopbackServer() { stop(); }

int StreamingLoopbackServer::port() const { return state_->port; }

std::string StreamingLoopbackServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::size_t StreamingLoopbackServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

// Counts bytes across every reply sent so far; false when count is not reached within the timeout.
bool StreamingLoopbackServer::waitForBodyBytes(std::uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->sent >= count; });
}

std::uint64_t StreamingLoopbackServer::bodyBytesSent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sent;
}

// The release is permanent and applies to the current reply and every later one.
void StreamingLoopbackServer::release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    state_->changed.notify_all();
}

void StreamingLoopbackServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->stopping = true;
    }
    state_->changed.notify_all();
    // The thread is joined before the listener is closed, so serve() never polls a closed
    // descriptor.
    if (state_->thread.joinable()) state_->thread.join();
    ::close(state_->listener);
}

}  // namespace velto::testing
