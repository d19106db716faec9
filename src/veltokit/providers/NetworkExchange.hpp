#pragma once

// The exchange every network provider's run is made of: one JSON POST below a service
// root, the whole reply read, and one fixed mapping of statuses, error bodies and
// transport failures onto LLMProviderError.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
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
    // any other error becomes a transport error.
    std::function<LLMResponse(const json::Json& reply)> decodeReply;
    // The message of the provider's error record; throws when the body is not that record.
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

// The error record {"error": {"message": "..."}} that OpenAI's and Anthropic's services send:
// its message (throws when the body is not that record), and the shape that reads only it.
std::string nestedErrorMessage(const json::Json& body);
const json::Shape& nestedErrorShape();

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

// a + b, absent when either is absent or the sum leaves the int64 range.
std::optional<std::int64_t> checkedSum(std::optional<std::int64_t> a, std::optional<std::int64_t> b);

}  // namespace velto
