#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto {

enum class HttpMethod { get, post, delete_ };

// "GET", "POST", "DELETE".
std::string_view httpMethodName(HttpMethod method);

struct HttpHeader {
    std::string name;
    std::string value;  // may be empty: the header is still sent, with nothing after the colon

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// How much of a reply a request reads at most, unless it says otherwise.
inline constexpr std::size_t defaultReplyLimit = std::size_t{32} * 1024 * 1024;

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    // Absolute "http" or "https" address. Anything else fails when sent.
    std::string url;
    // Sent in this order, after the client's own defaults, which a header of the same name
    // replaces. Names and values must not contain line breaks or NUL.
    std::vector<HttpHeader> headers;
    // Sent when not empty (a POST always carries a length, 0 for an empty body).
    std::string body;
    // The request fails when it has waited this long without any byte moving (connecting,
    // sending or receiving); it is not a limit on the whole exchange.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // The request fails once the reply (its header lines and its body, decoded from gzip
    // and the like) passes this many bytes; nothing more of it is read. Each header kept, a
    // trailer after a chunked body included, counts with what it takes in memory beyond its
    // line. Well above any reply a service really sends: it keeps a hostile or broken peer
    // from filling memory.
    std::size_t replyLimit = defaultReplyLimit;
    // The request fails when fewer than `slowBytes` bytes moved (either way) within the last
    // `slowWindow`: a trickle that keeps the idle limit from ever being reached. 0 turns the
    // check off.
    std::size_t slowBytes = 60;
    std::chrono::milliseconds slowWindow = std::chrono::seconds(60);
    // The request fails when it has not completed within this time, however steadily bytes move.
    std::chrono::milliseconds totalTimeout = std::chrono::minutes(10);
    // A stop request ends the exchange with a cancelled failure.
    std::stop_token cancellation;

    // The value of the first header with this name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

// What a reply holds of its client's memory budget (see CurlHttpClient).
class ReplyMemory {
public:
    virtual ~ReplyMemory() = default;
    // Takes `bytes` more; throws an inFlightBudget TransportFailure when that would pass the budget.
    virtual void take(std::size_t bytes) = 0;
};

struct HttpReply {
    HttpReply() = default;
    HttpReply(bool isHttp, int status, std::string body, std::vector<HttpHeader> headers = {})
        : isHttp(isHttp), status(status), body(std::move(body)), headers(std::move(headers)) {}

    // False when the peer answered with something other than an HTTP reply (no status
    // line); `status` and `body` are then 0 and empty.
    bool isHttp = true;
    int status = 0;
    std::string body;  // the whole body, decoded, whatever its status
    // The reply's header fields in the order received, values trimmed.
    std::vector<HttpHeader> headers;

    // What the reply holds of its client's memory budget, given back once the last copy of the
    // reply is gone; none from a client without a budget.
    std::shared_ptr<ReplyMemory> memory;

    static HttpReply notHttp() { return HttpReply{false, 0, {}}; }

    // Counts `bytes` more, made of the reply (its parsed form), against the client's memory
    // budget: throws an inFlightBudget TransportFailure when they would pass it.
    void hold(std::size_t bytes) const {
        if (memory) memory->take(bytes);
    }

    // The value of the first header with this name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

enum class TransportFailureKind {
    unsupportedUrl,  // not a URL, no scheme, or a scheme other than http and https
    invalidRequest,  // a header that cannot be sent
    cannotConnect,   // name resolution or connection failed
    connectionLost,  // the connection broke or closed before the reply was complete
    timedOut,        // no progress within the idle time-out
    tooSlow,         // bytes moved, but fewer than the request's floor
    tookTooLong,     // no complete reply within the request's total time
    replyTooLarge,   // the reply passed the request's limit
    headersTooLarge, // a header line of the reply, or its headers together, passed the HTTP library's limit
    inFlightBudget,  // the replies being received at once would pass the client's memory budget
    cancelled,       // the request's stop token was triggered
    other,           // TLS and every other failure
};

// The request could not be carried out. The description is human-readable, names no
// secret (never a header value), and ends without a full stop.
class TransportFailure : public std::runtime_error {
public:
    TransportFailure(TransportFailureKind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}

    static TransportFailure unsupportedUrl();
    static TransportFailure invalidUrl();
    static TransportFailure invalidHeader(std::string_view name);
    static TransportFailure timedOut(std::chrono::milliseconds idleTimeout);
    static TransportFailure tooSlow(std::size_t slowBytes, std::chrono::milliseconds slowWindow);
    static TransportFailure tookTooLong(std::chrono::milliseconds totalTimeout);
    static TransportFailure replyTooLarge(std::size_t replyLimit);
    static TransportFailure headersTooLarge();
    static TransportFailure closedInHeaders();
    static TransportFailure inFlightBudget(std::size_t budget);
    static TransportFailure cancelled();

    TransportFailureKind kind() const noexcept { return kind_; }

private:
    TransportFailureKind kind_;
};

// Sends one request and waits for the whole reply, within the request's bounds. Every
// status is a reply, redirects included (they are not followed); failures to get a reply,
// a reply past a bound included, throw TransportFailure.
// Implementations are safe to use from several threads at once.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpReply send(const HttpRequest& request) = 0;
};

// The process-wide client every caller passes on to the services that need one: the
// libcurl client unless replaced.
std::shared_ptr<HttpClient> defaultHttpClient();

// Replaces the process-wide client and returns the previous one; nullptr restores the
// libcurl client. Meant for tests.
std::shared_ptr<HttpClient> setDefaultHttpClient(std::shared_ptr<HttpClient> client);

// Replaces the process-wide client for the life of the object.
class ScopedDefaultHttpClient {
public:
    explicit ScopedDefaultHttpClient(std::shared_ptr<HttpClient> client)
        : previous_(setDefaultHttpClient(std::move(client))) {}
    ~ScopedDefaultHttpClient() { setDefaultHttpClient(std::move(previous_)); }
    ScopedDefaultHttpClient(const ScopedDefaultHttpClient&) = delete;
    ScopedDefaultHttpClient& operator=(const ScopedDefaultHttpClient&) = delete;

private:
    std::shared_ptr<HttpClient> previous_;
};

}  // namespace velto
