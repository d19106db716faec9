#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::testing {

// One request as the loopback server received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query, percent-escapes kept
    std::string path;    // `target` up to "?"
    std::string query;   // after "?", empty when there is none
    // Every header received, by name in ASCII case-insensitive order (the order of
    // arrival between different names is not kept).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header with this name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

// What the server answers to one request.
struct ScriptedReply {
    int status = 200;
    // Sent as given. Without a "Content-Type" the reply carries "application/json".
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Wait this long after reading the request before sending anything.
    std::chrono::milliseconds delay{0};
    // Send the body in pieces of this many bytes with `trickleInterval` before each
    // piece after the first (0: all at once).
    std::size_t trickleChunk = 0;
    std::chrono::milliseconds trickleInterval{0};
    // Announce the whole body's length but drop the connection after this many bytes.
    std::optional<std::size_t> closeAfter;

    static ScriptedReply json(int status, std::string body);
    static ScriptedReply text(int status, std::string body);
};

// An HTTP/1.1 server on 127.0.0.1 at an ephemeral port, serving in background threads
// from construction until stop() or destruction. Each request is recorded and answered
// with the next queued reply, or the fallback reply when the queue is empty (by default
// 599 with the body "no scripted reply"). Any method and any target are accepted, the
// absolute targets a proxy receives included.
// Limits of cpp-httplib underneath: a request header with an empty value is not recorded
// (RawLoopbackServer sees it); a form-urlencoded request body over 8 KiB is answered 413;
// text and JSON replies are compressed when the client accepts it, which is slow for
// bodies of megabytes (use another content type there).
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    // baseUrl() followed by `target` ("/v1/models").
    std::string url(std::string_view target) const;

    void enqueue(ScriptedReply reply);
    void setFallback(ScriptedReply reply);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived; false after `timeout`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Stops listening and ends pending delays and trickles; afterwards the port refuses
    // connections. Idempotent.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A TCP server on 127.0.0.1 at an ephemeral port that answers every connection, one at a
// time, with fixed bytes: it reads the request head (up to the blank line), writes `reply`,
// and closes. For peers that do not speak HTTP, and for replies no HTTP server would send.
class RawLoopbackServer {
public:
    explicit RawLoopbackServer(std::string reply);
    // Writes the first `atOnce` bytes of `reply` at once, then the rest one byte every
    // `interval`, until the reply is out or the server stops.
    RawLoopbackServer(std::string reply, std::size_t atOnce, std::chrono::milliseconds interval);
    ~RawLoopbackServer();
    RawLoopbackServer(const RawLoopbackServer&) = delete;
    RawLoopbackServer& operator=(const RawLoopbackServer&) = delete;

    int port() const;
    std::string baseUrl() const;
    // The request heads received so far, raw.
    std::vector<std::string> requests() const;
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Part of a streamed body: `bytes`, sent `repeat` times in a row.
struct BodyPiece {
    std::string bytes;
    std::uint64_t repeat = 1;
};

// A reply whose body is made while it is sent: hundreds of megabytes without holding
// them, or a few bytes a second.
struct StreamedReply {
    int status = 200;
    // Sent as given, followed by "Content-Length" (the body's size) and "Connection: close".
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<BodyPiece> body;
    // The body goes out in writes of at most this many bytes, `interval` before each write
    // after the first.
    std::size_t writeSize = 64 * 1024;
    std::chrono::milliseconds interval{0};
    // After this many body bytes of each reply the server waits for release(): the client
    // holds a reply in the middle for as long as a test needs, however slow the machine.
    std::uint64_t holdAfter = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t size() const;
};

// A gzip stream of `prefix`, `count` times the byte `fill`, then `suffix`, made without
// compressing the run of `fill` as a whole: one compressed mebibyte of it is repeated. A
// few kilobytes of pieces that inflate to gigabytes.
std::vector<BodyPiece> gzippedRun(std::string_view prefix, char fill, std::uint64_t count, std::string_view suffix);

// A server on 127.0.0.1 at an ephemeral port that answers every request (one connection
// at a time) with the same StreamedReply, then closes the connection. It reads the request
// head and a body announced by Content-Length, and counts the body bytes it could send:
// a client that stops reading leaves that count well below the reply's size.
class StreamingLoopbackServer {
public:
    explicit StreamingLoopbackServer(StreamedReply reply);
    ~StreamingLoopbackServer();
    StreamingLoopbackServer(const StreamingLoopbackServer&) = delete;
    StreamingLoopbackServer& operator=(const StreamingLoopbackServer&) = delete;

    int port() const;
    std::string baseUrl() const;
    std::size_t requestCount() const;
    // Waits until at least `count` body bytes have been sent in all; false after `timeout`.
    bool waitForBodyBytes(std::uint64_t count, std::chrono::milliseconds timeout) const;
    // Body bytes handed to the connection so far, over all requests.
    std::uint64_t bodyBytesSent() const;
    // Lets replies held at `holdAfter` go on, now and from then on.
    void release();
    // Stops at once, also in the middle of a reply. Idempotent.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lets a server's held replies go when it goes: a test that ends early does not wait for a
// reply it held. Declare it after what waits for that reply.
class ReleasedOnExit {
public:
    explicit ReleasedOnExit(StreamingLoopbackServer& server) : server_(server) {}
    ~ReleasedOnExit() { server_.release(); }
    ReleasedOnExit(const ReleasedOnExit&) = delete;
    ReleasedOnExit& operator=(const ReleasedOnExit&) = delete;

private:
    StreamingLoopbackServer& server_;
};

// A loopback port on which nothing listens (bound, then released).
int unusedLoopbackPort();

// Unsets the proxy variables libcurl reads (http_proxy, https_proxy, all_proxy, no_proxy
// and their upper-case forms) for the life of the object, then puts back what was set.
// Create it before any thread that sends requests starts.
class ProxyVariablesCleared {
public:
    ProxyVariablesCleared();
    ~ProxyVariablesCleared();
    ProxyVariablesCleared(const ProxyVariablesCleared&) = delete;
    ProxyVariablesCleared& operator=(const ProxyVariablesCleared&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace velto::testing
