#include "veltokit/providers/NetworkExchange.hpp"

#include <algorithm>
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

// "HTTP 429 Too Many Requests", or "HTTP 599" for a status without a phrase.
std::string statusLine(int status) {
    const std::string phrase = reasonPhrase(status);
    return "HTTP " + std::to_string(status) + (phrase.empty() ? "" : " " + phrase);
}

// The status, then the error record's message, else the body when it is UTF-8 text (a web
// page only as a short excerpt of its words): a blank message or body adds nothing. The key
// goes before the text is cut short (the body may be megabytes), so no piece of it is left
// at the cut.
std::string errorMessageOf(const HttpReply& reply, const NetworkCall& call) {
    std::optional<std::string> message;
    try {
        message = call.decodeErrorMessage(json::parse(reply.body, call.errorShape, replyCharge(reply)));
    } catch (const std::exception&) {
        // Not the provider's error record: fall back to the body itself.
        if (text::isValidUtf8(reply.body)) {
            message = looksLikeMarkup(reply) ? markupExcerpt(text::redactingSecretAtEnds(reply.body, call.secret))
                                             : reply.body;
        }
    }
    const std::string status = statusLine(reply.status);
    if (message && !text::isBlank(*message)) return status + ": " + text::trim(quotedOutsideText(*message, call.secret));
    return status;
}

// A service that answers a success status with its error record ("model overloaded") is said
// in its words, not in those of the reply it did not send: throws that error when `reply`
// holds such a record that says something, and returns otherwise.
void throwErrorRecordIn(const json::Json& reply, int status, const NetworkCall& call) {
    std::string message;
    try {
        message = call.decodeErrorMessage(reply);
    } catch (const std::exception&) {
        return;  // No error record: the reply's own fault is reported.
    }
    if (!text::isBlank(message)) {
        throw LLMProviderError::apiError(statusLine(status) + ": " + quotedOutsideText(message, call.secret));
    }
}

std::string reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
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

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[at + i]) != prefix[i]) return false;
    }
    return true;
}

// Where the element whose content is not text ends: just past "</name ...>", or the end.
std::size_t pastClosingTag(std::string_view page, std::size_t from, std::string_view name) {
    for (std::size_t at = page.find("</", from); at != std::string_view::npos; at = page.find("</", at + 2)) {
        if (startsWithIgnoringCase(page, at + 2, name)) {
            const std::size_t end = page.find('>', at + 2);
            return end == std::string_view::npos ? page.size() : end + 1;
        }
    }
    return page.size();
}

// The length of the UTF-8 sequence that `lead` starts (1 for a byte that starts none).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// The character a reference (after "&", up to ";") stands for, or none.
std::optional<char32_t> characterReference(std::string_view name) {
    if (name == "amp") return U'&';
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name == "nbsp") return U' ';
    if (name.size() < 2 || name.size() > 8 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    char32_t value = 0;
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && asciiLower(c) >= 'a' && asciiLower(c) <= 'f') digit = asciiLower(c) - 'a' + 10;
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

// What a page's character becomes in an excerpt: controls, white space, line breaks and
// direction controls separate words and nothing more.
bool separatesWords(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::isWhiteSpace(c) || text::isLineBreak(c) ||
           text::isDirectionControl(c);
}

}  // namespace

std::string markupExcerpt(std::string_view page, std::size_t maxCharacters) {
    std::string out;
    std::size_t characters = 0;
    bool pendingSpace = false;
    bool full = false;
    const auto add = [&](std::string_view character, char32_t value) {
        if (separatesWords(value)) {
            pendingSpace = characters > 0;
            return;
        }
        if (characters + (pendingSpace ? 2 : 1) > maxCharacters) {
            full = true;
            return;
        }
        if (pendingSpace) {
            out += ' ';
            ++characters;
            pendingSpace = false;
        }
        out += character;
        ++characters;
    };
    std::size_t at = 0;
    while (at < page.size() && !full) {
        const char c = page[at];
        if (c == '<') {
            if (page.compare(at, 4, "<!--") == 0) {
                const std::size_t end = page.find("-->", at + 4);
                at = end == std::string_view::npos ? page.size() : end + 3;
            } else {
                const std::size_t end = page.find('>', at + 1);
                if (end == std::string_view::npos) break;
                const bool script = startsWithIgnoringCase(page, at + 1, "script");
                const bool style = startsWithIgnoringCase(page, at + 1, "style");
                at = end + 1;
                if (script) at = pastClosingTag(page, at, "script");
                if (style) at = pastClosingTag(page, at, "style");
            }
            pendingSpace = characters > 0;
            continue;
        }
        if (c == '&') {
            // Looked for only as far as a reference reaches: a page of "&" is read once.
            const std::size_t end = page.substr(0, std::min(page.size(), at + 11)).find(';', at + 1);
            if (end != std::string_view::npos) {
                if (const auto value = characterReference(page.substr(at + 1, end - at - 1))) {
                    std::string encoded;
                    text::appendUtf8(encoded, *value);
                    add(encoded, *value);
                    at = end + 1;
                    continue;
                }
            }
        }
        const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(c)), page.size() - at);
        const std::string_view character = page.substr(at, length);
        const char32_t value = length == 1 ? static_cast<unsigned char>(c) : text::firstCodePoint(character);
        if (length == 1 && static_cast<unsigned char>(c) >= 0x80) {
            add("\uFFFD", 0xFFFD);
        } else {
            add(character, value);
        }
        at += length;
    }
    if (full) out += "\u2026";
    return text::toValidUtf8(out);
}

bool looksLikeMarkup(const HttpReply& reply) {
    if (const auto type = reply.header("Content-Type")) {
        const std::string lowered = text::lowercased(*type);
        if (lowered.find("html") != std::string::npos || lowered.find("xml") != std::string::npos) return true;
    }
    const std::size_t first = reply.body.find_first_not_of(" \t\r\n");
    return first != std::string::npos && reply.body[first] == '<';
}

std::optional<LLMCutReason> cutByReason(const json::ObjectReader& reply, std::string_view field,
                                        std::string_view secret, std::initializer_list<std::string_view> whole,
                                        std::initializer_list<std::pair<std::string_view, LLMCutReason::Kind>> kinds) {
    const json::Json* member = reply.find(field);
    if (!member || !member->is_string()) return std::nullopt;
    const std::string& reason = member->get_ref<const std::string&>();
    if (std::find(whole.begin(), whole.end(), reason) != whole.end()) return std::nullopt;
    LLMCutReason cut{LLMCutReason::Kind::unfinished,
                     std::string(field) + " \"" + text::abbreviated(text::redactingSecretAtEnds(reason, secret), 40) +
                         "\""};
    for (const auto& [named, kind] : kinds) {
        if (reason == named) {
            cut.kind = kind;
            break;
        }
    }
    return cut;
}

std::optional<Url> serviceRoot(std::string_view text) {
    std::optional<Url> url = Url::parse(text);
    if (!url || !url->isHttp()) return std::nullopt;
    return url;
}

std::string invalidBaseURLMessage(std::string_view text) {
    return "Invalid base URL '" + text::abbreviated(withoutUserInfoQueryOrFragment(text), 200) +
           "'. Use an http or https URL with a host.";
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
        // A reply may be megabytes: its text goes before the answer is taken out of what was
        // parsed from it.
        std::string().swap(reply.body);
        LLMResponse response;
        try {
            response = call.decodeReply(parsed);
            if (!response.cut && text::isBlank(response.content)) {
                throw LLMProviderError::invalidResponse("The provider returned an empty reply");
            }
        } catch (const json::DecodeError& error) {
            throwErrorRecordIn(parsed, reply.status, call);
            throw unreadableReply(error, {}, call);
        } catch (const LLMProviderError& error) {
            if (error.kind() == LLMProviderErrorKind::invalidResponse) throwErrorRecordIn(parsed, reply.status, call);
            throw;
        }
        // A service that quotes the key back (a proxy's echo) gets it no further: what it
        // answered is printed, shown and kept in run records.
        redactInPlace(response.content, call.secret);
        redactInPlace(response.model, call.secret);
        if (response.cut) redactInPlace(response.cut->detail, call.secret);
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

std::optional<std::int64_t> tokenCount(const json::Json* record, std::string_view key) {
    if (!record || !record->is_object()) return std::nullopt;
    const auto member = record->find(key);
    if (member == record->end() || !member->is_number_integer()) return std::nullopt;
    if (member->is_number_unsigned() &&
        member->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return member->get<std::int64_t>();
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

json::Shape::Member nestedErrorMember() {
    using json::Shape;
    return Shape::optional("error", Shape::object({Shape::required("message", Shape::string())}));
}

const json::Shape& nestedErrorShape() {
    using json::Shape;
    static const Shape shape = Shape::object(
        {Shape::required("error", Shape::object({Shape::required("message", Shape::string())}))});
    return shape;
}

}  // namespace velto
