/*
 * Gives the shared HTTP client types their behaviour: method names, header lookup on requests and
 * replies, the TransportFailure factories with their messages, and the process-wide default
 * client. Header lookups scan in order and return the first match, ignoring ASCII case. Failure
 * messages show durations and sizes in the largest whole unit that fits. The default client sits
 * behind one mutex: it is built as a CurlHttpClient on first use, and setDefaultHttpClient swaps
 * it out.
 */
#include "veltokit/foundation/HttpClient.hpp"

#include <mutex>

#include "veltokit/foundation/CurlHttpClient.hpp"

namespace velto {

namespace {

// Only ASCII letters change and every other byte passes through, so header names compare the same
// in any locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Minutes need more than 60000 ms, so 60000 gives "60 s", 120000 gives "2 min", 1500 gives "1500
// ms" and 0 gives "0 ms".
std::string describeDuration(std::chrono::milliseconds duration) {
    auto ms = duration.count();
    if (ms > 60'000 && ms % 60'000 == 0) return std::to_string(ms / 60'000) + " min";
    if (ms >= 1000 && ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// 2097152 gives "2 MiB", 1536 stays "1536 bytes", and 1 gives "1 byte".
std::string describeSize(std::size_t bytes) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Both are touched only under this lock, so concurrent callers never see a half-replaced pointer.
std::mutex defaultClientMutex;
std::shared_ptr<HttpClient> defaultClient;

}  // namespace

std::string_view httpMethodName(HttpMethod method) {
    switch (method) {
        case HttpMethod::get: return "GET";
        case HttpMethod::post: return "POST";
        case HttpMethod::delete_: return "DELETE";
    }
    // Reached only by a value outside the named members, such as one made by a cast.
    return "GET";
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoringAsciiCase(h.name, name)) return h.value;
    }
    return std::nullopt;
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoringAsciiCase(h.name, name)) return h.value;
    }
    return std::nullopt;
}

TransportFailure TransportFailure::unsupportedUrl() {
    return {TransportFailureKind::unsupportedUrl, "unsupported URL (only http and https addresses can be used)"};
}

// It shares the unsupportedUrl kind; only the message tells the two apart.
TransportFailure TransportFailure::invalidUrl() {
    return {TransportFailureKind::unsupportedUrl, "the address is not a valid URL"};
}

TransportFailure TransportFailure::invalidHeader(std::string_view name) {
    // An empty name, or one holding a space, control character, colon or non-ASCII byte, is left
    // out of the message. With a signed char, bytes from 0x80 up are negative and fail the first
    // test.
    bool printable = !name.empty();
    for (char c : name) {
        if (c <= ' ' || c >= 0x7F || c == ':') printable = false;
    }
    if (!printable) return {TransportFailureKind::invalidRequest, "a request header has an invalid name"};
    return {TransportFailureKind::invalidRequest,
            "the request header '" + std::string(name) + "' cannot be sent (invalid name, or a line break or NUL in its value)"};
}

TransportFailure TransportFailure::timedOut(std::chrono::milliseconds idleTimeout) {
    return {TransportFailureKind::timedOut,
            "the request timed out (no progress for " + describeDuration(idleTimeout) + ")"};
}

TransportFailure TransportFailure::tooSlow(std::size_t slowBytes, std::chrono::milliseconds slowWindow) {
    return {TransportFailureKind::tooSlow, "the server is too slow (less than " + describeSize(slowBytes) + " in " +
                                               describeDuration(slowWindow) + ")"};
}

TransportFailure TransportFailure::tookTooLong(std::chrono::milliseconds totalTimeout) {
    return {TransportFailureKind::tookTooLong,
            "the request took too long (no complete reply within " + describeDuration(totalTimeout) + ")"};
}

TransportFailure TransportFailure::replyTooLarge(std::size_t replyLimit) {
    return {TransportFailureKind::replyTooLarge, "the reply is larger than " + describeSize(replyLimit)};
}

TransportFailure TransportFailure::headersTooLarge() {
    return {TransportFailureKind::headersTooLarge,
            "the reply's headers are too large (a header line longer than 100 KiB, or more than the HTTP library "
            "takes in all)"};
}

TransportFailure TransportFailure::closedInHeaders() {
    return {TransportFailureKind::connectionLost, "the connection closed before the reply's headers ended"};
}

TransportFailure TransportFailure::inFlightBudget(std::size_t budget) {
    return {TransportFailureKind::inFlightBudget,
            "the replies being received at once would hold more than " + describeSize(budget) + " in all"};
}

TransportFailure TransportFailure::cancelled() {
    return {TransportFailureKind::cancelled, "the request was cancelled"};
}

std::shared_ptr<HttpClient> defaultHttpClient() {
    std::lock_guard lock(defaultClientMutex);
    // Built again after setDefaultHttpClient(nullptr) has emptied the slot.
    if (!defaultClient) defaultClient = std::make_shared<CurlHttpClient>();
    return defaultClient;
}

std::shared_ptr<HttpClient> setDefaultHttpClient(std::shared_ptr<HttpClient> client) {
    std::lock_guard lock(defaultClientMutex);
    // The caller gets the old client back to restore it later, as ScopedDefaultHttpClient does.
    auto previous = std::move(defaultClient);
    defaultClient = std::move(client);
    return previous;
}

}  // namespace velto
