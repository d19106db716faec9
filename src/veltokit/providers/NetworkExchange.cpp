#include "veltokit/providers/NetworkExchange.hpp"

#include <exception>
#include <limits>
#include <optional>

#include "veltokit/foundation/Text.hpp"

namespace velto {

namespace {

// What is built of a reply counts against the client's budget for the replies in flight, which
// grants a lone reply whatever it asks, and is held to a few times the reply's size.
json::MemoryCharge replyCharge(const HttpReply& reply) {
    return [&reply, budget = json::budgetCharge(json::defaultBudget(reply.body.size()))](std::size_t bytes) {
        budget(bytes);
        reply.hold(bytes);
    };
}

// What a message quotes of a provider's words: room for any error record's sentence and a link.
constexpr std::size_t quotedCharacters = 300;

std::string reasonPhrase(int status);

// The error record's message, else the body when it is UTF-8 text, else the status with its
// reason phrase: a blank message or body says nothing. The key goes before the text is cut
// short (the body may be megabytes), so no piece of it is left at the cut.
std::string errorMessageOf(const HttpReply& reply, const NetworkCall& call) {
    std::optional<std::string> message;
    try {
        message = call.decodeErrorMessage(json::parse(reply.body, call.errorShape, replyCharge(reply)));
    } catch (const std::exception&) {
        // Not the provider's error record: fall back to the body itself.
        if (text::isValidUtf8(reply.body)) message = reply.body;
    }
    if (message && !text::isBlank(*message)) return quotedOutsideText(*message, call.secret);
    const std::string phrase = reasonPhrase(reply.status);
    return "HTTP " + std::to_string(reply.status) + (phrase.empty() ? "" : " " + phrase);
}

std::string reasonPhrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Content";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return {};
    }
}

std::string statusText(int status) {
    switch (status) {
        case 300: return "300 Multiple Choices";
        case 301: return "301 Moved Permanently";
        case 302: return "302 Found";
        case 303: return "303 See Other";
        case 304: return "304 Not Modified";
        case 305: return "305 Use Proxy";
        case 307: return "307 Temporary Redirect";
        case 308: return "308 Permanent Redirect";
        default: return std::to_string(status);
    }
}

// What a 3xx answered. Its body is meant for a browser and usually empty, so it says
// nothing; the target's host tells a moved service from a gateway's sign-in page. Only the
// host: the rest of the address may carry a token.
std::string redirectMessage(const HttpReply& reply) {
    std::string message = "the server answered " + statusText(reply.status);
    const std::optional<Url> target = Url::parse(reply.header("Location").value_or(""));
    if (target && target->authority()) {
        std::string host = *target->authority();
        if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
        if (!host.empty()) message += " and redirected to " + host;
    } else if (target && !target->hasScheme() && !target->path().empty()) {
        message += " and redirected to another address on the same server";
    }
    return message + " (redirects are not followed)";
}

// `error` with `secret` replaced in its message, or unchanged when it holds none (a key too
// short to be a secret is never looked for).
std::optional<LLMProviderError> withoutSecret(const LLMProviderError& error, std::string_view secret) {
    std::string detail = text::redactingSecretInQuote(error.detail(), secret);
    if (detail == error.detail()) return std::nullopt;
    return error.withDetail(std::move(detail));
}

// `text` with `secret` replaced, copied only when it holds it (a reply may be megabytes).
void redactInPlace(std::string& text, std::string_view secret) {
    if (secret.empty() || text.find(secret) == std::string::npos) return;
    text = text::redactingSecret(text, secret);
}

// A reply that arrived whole but cannot be read: the network worked, so this is the reply's
// fault, or its size's. A message that quotes the reply where the reader stopped is made
// again from the reply with the key taken out, so that no piece of it is left at the cut.
LLMProviderError unreadableReply(const json::DecodeError& error, std::string_view body, const NetworkCall& call) {
    if (error.kind() == json::DecodeErrorKind::tooLarge) return LLMProviderError::apiError(error.message());
    if (!body.empty() && text::minimumRedactedSecretLength <= call.secret.size()) {
        const std::string redacted = text::redactingSecretAtEnds(body, call.secret);
        if (redacted != body) {
            try {
                json::parse(redacted, call.replyShape);
            } catch (const json::DecodeError& again) {
                return LLMProviderError::invalidResponse(again.message());
            }
        }
    }
    return LLMProviderError::invalidResponse(error.message());
}

}  // namespace

std::string quotedOutsideText(std::string_view text, std::string_view secret) {
    return text::abbreviated(text::redactingSecretAtEnds(text, secret), quotedCharacters);
}

LLMResponse performNetworkExchange(const NetworkEndpoint& endpoint, const NetworkCall& call,
                                   std::stop_token cancellation) {
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = endpoint.baseURL.appendingPath(call.path).text();
    request.headers.push_back({"Content-Type", "application/json"});
    request.headers.insert(request.headers.end(), call.authHeaders.begin(), call.authHeaders.end());
    // Outside the guarded region: an encoding failure is the encoder's own error.
    request.body = json::write(call.body, json::Style::compact);
    request.idleTimeout = endpoint.idleTimeout;
    request.cancellation = std::move(cancellation);

    const std::shared_ptr<HttpClient> session = endpoint.session ? endpoint.session : defaultHttpClient();
    try {
        HttpReply reply = session->send(request);
        if (!reply.isHttp) throw LLMProviderError::invalidResponse("No HTTP response");
        if (reply.status >= 300 && reply.status <= 399) throw LLMProviderError::apiError(redirectMessage(reply));
        if (reply.status < 200 || reply.status > 299) {
            throw LLMProviderError::apiError(errorMessageOf(reply, call));
        }
        json::Json parsed;
        try {
            parsed = json::parse(reply.body, call.replyShape, replyCharge(reply));
        } catch (const json::DecodeError& error) {
            throw unreadableReply(error, reply.body, call);
        }
        // A reply may be megabytes: its text goes before what is decoded from it is copied out.
        std::string().swap(reply.body);
        LLMResponse response;
        try {
            response = call.decodeReply(parsed);
        } catch (const json::DecodeError& error) {
            throw unreadableReply(error, {}, call);
        }
        // A service that quotes the key back (a proxy's echo) gets it no further: what it
        // answered is printed, shown and kept in run records.
        redactInPlace(response.content, call.secret);
        redactInPlace(response.model, call.secret);
        return response;
    } catch (const LLMProviderError& error) {
        if (auto redacted = withoutSecret(error, call.secret)) throw *redacted;
        throw;
    } catch (const std::exception& error) {
        const LLMProviderError transport = LLMProviderError::transportError(error.what());
        throw withoutSecret(transport, call.secret).value_or(transport);
    }
}

void checkHeaderSetting(std::string_view value, std::string_view setting, std::string_view ending) {
    if (text::hasControlCharacterOrLineBreak(value)) {
        // A setting to mend, not a failure of the network.
        throw LLMProviderError::apiError("The " + std::string(setting) +
                                         " holds a line break or another control character, so no request was sent" +
                                         std::string(ending));
    }
}

std::optional<json::Json> schemaValue(std::string_view schemaText) {
    json::Json value;
    try {
        value = json::parse(schemaText);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
    if (!value.is_object() && !value.is_array()) return std::nullopt;
    // Numbers are carried as doubles; iterative, so a deeply nested schema cannot
    // exhaust the stack here.
    std::vector<json::Json*> pending{&value};
    while (!pending.empty()) {
        json::Json* current = pending.back();
        pending.pop_back();
        if (current->is_number_integer() || current->is_number_unsigned()) {
            *current = current->get<double>();
        } else if (current->is_structured()) {
            for (json::Json& child : *current) pending.push_back(&child);
        }
    }
    return value;
}

std::optional<std::int64_t> checkedSum(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (!a || !b) return std::nullopt;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(*a, *b, &sum)) return std::nullopt;
    return sum;
}

std::string nestedErrorMessage(const json::Json& body) {
    json::ObjectReader reader(body);
    json::ObjectReader error(reader.object("error"), reader.pathOf("error"));
    return error.string("message");
}

const json::Shape& nestedErrorShape() {
    using json::Shape;
    static const Shape shape = Shape::object(
        {Shape::required("error", Shape::object({Shape::required("message", Shape::string())}))});
    return shape;
}

}  // namespace velto
