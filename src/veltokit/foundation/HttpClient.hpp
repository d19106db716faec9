#pragma once

#include <chrono>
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
    // A stop request ends the exchange with a cancelled failure.
    std::stop_token cancellation;

    // The value of the first header with this name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
    HttpReply() = default;
    HttpReply(bool isHttp, int status, std::string body, std::vector<HttpHeader> headers = {})
        : isHttp(isHttp), status(status), body(std::move(body)), headers(std::move(headers)) {}

    // False when the peer answered with something other than an HTTP reply (no status
    // line); `status` and `body` are then 0 and empty.
    bool isHttp = true;
    int status = 0;
    std::string body;  // the whole body, whatever its status
    // The reply's header fields in the order received, values trimmed.
    std::vector<HttpHeader> headers;

    static HttpReply notHttp() { return HttpReply{false, 0, {}}; }

    // The value of the first header with this name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

enum class TransportFailureKind {
    unsupportedUrl,  // not a URL, no scheme, or a scheme other than http and https
    invalidRequest,  // a header that cannot be sent
    cannotConnect,   // name resolution or connection failed
    connectionLost,  // the connection broke or closed before the reply was complete
    timedOut,        // no progress within the idle time-out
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
    static TransportFailure cancelled();

    TransportFailureKind kind() const noexcept { return kind_; }

private:
    TransportFailureKind kind_;
};

// Sends one request and waits for the whole reply. Every status is a reply, redirects
// included (they are not followed); failures to get a reply throw TransportFailure.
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
