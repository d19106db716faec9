#pragma once

// The exchange every network provider's run is made of: one JSON POST below a service
// root, the whole reply read, and one fixed mapping of statuses, error bodies and
// transport failures onto LLMProviderError.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/providers/NetworkEndpoint.hpp"

namespace velto {

// What a provider contributes to one exchange.
struct NetworkCall {
    std::string_view path;              // appended below the root, e.g. "v1/chat/completions"
    std::vector<HttpHeader> authHeaders;  // sent after "Content-Type: application/json"
    json::Json body;                    // the request record
    // Maps a 2xx reply to the response. A json::DecodeError becomes an invalid response (one
    // for size a provider error that says the reply is too large); an LLMProviderError passes;
    // any other error becomes a transport error. It takes the answer's text out of the reply
    // (json::takeString) rather than copying it, once it has read all it checks: a reply may
    // be megabytes. What the reply's error record says is still read after a failure. A
    // response whose content is blank, and not marked as cut, is an invalid response "The
    // provider returned an empty reply", whichever provider gave it.
    std::function<LLMResponse(json::Json& reply)> decodeReply;
    // The message of the provider's error record; throws when the body is not that record.
    // Also asked of a success reply that cannot be used, which a service may send with its
    // error record in place of the reply: so replyShape keeps the error record's member too.
    std::function<std::string(const json::Json& body)> decodeErrorMessage;
    // The API key, when the call carries one: a service may quote it back in an error
    // message or in its reply, and the error or the response's content and model passed on
    // show "[redacted]" in its place (when it is long enough to be a secret:
    // text::redactingSecret).
    std::string secret;
    // What decodeReply and decodeErrorMessage read: nothing else of a reply is built.
    json::Shape replyShape;
    json::Shape errorShape;
};

// Runs the exchange. The reply's parsed form counts against the client's memory budget
// (HttpReply::hold) until it is decoded. No error it throws, nor the response's content or
// model, holds `call.secret`. The body is encoded first,
// outside the guarded region, so a json::EncodeError (a non-finite number) reaches the
// caller unchanged and nothing is sent.
LLMResponse performNetworkExchange(const NetworkEndpoint& endpoint, const NetworkCall& call,
                                   std::stop_token cancellation);

// Outside text (a provider's words) as a message quotes it: `secret` redacted first, with any
// piece of it at the text's ends (text::redactingSecretAtEnds), then cut to 300 characters.
std::string quotedOutsideText(std::string_view text, std::string_view secret);

// A web page (an error page of a proxy, a server's welcome page) as a message may quote it:
// its words without markup, scripts, styles or comments, every run of white space and
// control characters one blank, cut to `maxCharacters`. Linear in the page's size.
std::string markupExcerpt(std::string_view page, std::size_t maxCharacters = 120);
// Whether a body is such a page rather than text or JSON: its type says HTML or XML, or it
// starts, after white space, with "<".
bool looksLikeMarkup(const HttpReply& reply);

// The cut that the member `field` of a reply marks, the service's reason for ending it: none
// when the member is absent, not text, or one of `whole` (the reply ended as the model meant);
// else the kind `kinds` gives that reason, unfinished for one they do not name ("tool_calls",
// a reason this reader does not know). Its detail quotes the mark, `field "value"`, the value
// with `secret` redacted and cut to a few words.
std::optional<LLMCutReason> cutByReason(const json::ObjectReader& reply, std::string_view field,
                                        std::string_view secret, std::initializer_list<std::string_view> whole,
                                        std::initializer_list<std::pair<std::string_view, LLMCutReason::Kind>> kinds);

// The error record {"error": {"message": "..."}} that OpenAI's and Anthropic's services send:
// its message (throws when the body is not that record), the shape that reads only it, and
// its member for a reply's shape.
std::string nestedErrorMessage(const json::Json& body);
const json::Shape& nestedErrorShape();
json::Shape::Member nestedErrorMember();

// A service root a person configured (an option, a variable, a setting): the URL when the
// text is an absolute http or https address with a host, else absent.
std::optional<Url> serviceRoot(std::string_view text);
// Why `text` is no service root: "Invalid base URL '<text>'. Use an http or https URL with a
// host.", the text shown without user info, query or fragment, which may hold a key.
std::string invalidBaseURLMessage(std::string_view text);

// Refuses a header value taken from a user's setting when it holds a line break or another
// control character, such as a pasted key with a trailing newline: throws
// LLMProviderError::apiError "The <setting> holds a line break or another control character,
// so no request was sent<ending>", never naming the value, so nothing is sent and the secret
// is not echoed. `setting` says which and, where the caller knows it, where it comes from
// ("API key in OPENAI_API_KEY"); `ending` may add a full stop and advice.
void checkHeaderSetting(std::string_view value, std::string_view setting, std::string_view ending = {});

// Reads a response-format schema text as the JSON value sent to a service: only an object
// or an array at the top level; every number becomes a double (written without a fraction
// when whole). Absent when the text is not such JSON.
std::optional<json::Json> schemaValue(std::string_view schemaText);

// A token count of a reply's usage record: the member `key` of `record` when that is an object
// and the member an integer within int64; else absent. A usage is a by-product of a reply: one
// it cannot read (another type, "5" as text) never costs the reply.
std::optional<std::int64_t> tokenCount(const json::Json* record, std::string_view key);

// a + b, absent when either is absent or the sum leaves the int64 range.
std::optional<std::int64_t> checkedSum(std::optional<std::int64_t> a, std::optional<std::int64_t> b);

}  // namespace velto
