/*
 * Builds an Ollama chat request from a conversation and its options, sends it through the shared
 * network exchange, and turns the single non-streamed reply into a response. run assembles the
 * body: roles, "stream" false, sampling settings under "options", and an optional "format". It
 * then passes a NetworkCall with no auth headers and an empty secret. The exchange checks the
 * reply against ollamaReplyShape before decodeOllamaReply reads it. The model name falls back to
 * the requested one when the reply's is blank, and the total usage is the checked sum of the two
 * counts.
 */
#include "veltokit/providers/OllamaProvider.hpp"

#include "veltokit/providers/ProviderDefaults.hpp"

#include <utility>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/NetworkExchange.hpp"

namespace velto {

namespace {

// Ollama has no developer role, so it is sent as "system"; every other role keeps its raw value.
std::string ollamaRole(LLMMessage::Role role) {
    return role == LLMMessage::Role::developer ? std::string("system") : std::string(LLMMessage::rawValue(role));
}

// The "format" member: the schema value itself when it is usable, else "json"; an
// unusable schema never fails the run.
std::optional<json::Json> buildFormat(const std::optional<LLMResponseFormat>& format) {
    if (!format) return std::nullopt;
    if (format->kind() == LLMResponseFormat::Kind::jsonSchema) {
        // A schema that schemaValue cannot read falls through to plain "json" rather than failing
        // the run.
        if (auto schema = schemaValue(format->schema())) return schema;
    }
    return json::Json("json");
}

// Why the reply ended before it was whole: "done" false, or a "done_reason" other than "stop"
// ("length", "load", ...); none when neither says so.
std::optional<LLMCutReason> cutReason(const json::ObjectReader& reader) {
    using Kind = LLMCutReason::Kind;
    const json::Json* done = reader.find("done");
    // An explicit "done": false wins over any "done_reason"; a "done" that is not a boolean is
    // ignored.
    if (done && done->is_boolean() && !done->get<bool>()) return LLMCutReason{Kind::unfinished, "done false"};
    // There is no key to redact, so the secret is empty. For example, "length" gives tokenLimit,
    // while "load" gives unfinished with the detail done_reason "load".
    return cutByReason(reader, "done_reason", {}, {"stop"}, {{"length", Kind::tokenLimit}});
}

LLMResponse decodeOllamaReply(json::Json& reply, const std::string& requestedModel) {
    json::ObjectReader reader(reply);
    std::string model = reader.string("model");
    json::ObjectReader message(reader.object("message"), reader.pathOf("message"));
    // The value is discarded: the read only makes a missing or non-string role fail the decode.
    message.string("role");
    // The content is taken out of the reply rather than copied, after the model and role have been
    // read.
    std::string content = json::takeString(reply["message"], "content", message.path());
    text::trimInPlace(content);
    // The total is absent when either count is absent or the sum overflows int64: 12 and 30 give
    // 42.
    LLMUsage usage{tokenCount(&reply, "prompt_eval_count"), tokenCount(&reply, "eval_count"), std::nullopt};
    usage.totalTokens = checkedSum(usage.promptTokens, usage.completionTokens);
    return LLMResponse{std::move(content), model.empty() ? requestedModel : std::move(model), usage, cutReason(reader)};
}

// Ollama's error record is flat, {"error": "..."}, not the nested OpenAI form.
std::string decodeErrorMessage(const json::Json& body) { return json::ObjectReader(body).string("error"); }

const json::Shape& ollamaReplyShape() {
    using json::Shape;
    static const Shape shape = Shape::object({
        Shape::required("model", Shape::string()),
        Shape::required("message", Shape::object({Shape::required("role", Shape::string()),
                                                  Shape::required("content", Shape::string())})),
        Shape::optional("prompt_eval_count", Shape::integer()),
        Shape::optional("eval_count", Shape::integer()),
        Shape::optional("done", Shape::boolean()),
        Shape::optional("done_reason", Shape::string()),
        Shape::optional("error", Shape::string()),
    });
    return shape;
}

const json::Shape& errorShape() {
    static const json::Shape shape = json::Shape::object({json::Shape::required("error", json::Shape::string())});
    return shape;
}

}  // namespace

OllamaProvider::OllamaProvider(Url baseURL, std::shared_ptr<HttpClient> session,
                               std::chrono::milliseconds idleTimeout)
    : endpoint_{std::move(baseURL), std::move(session), idleTimeout} {}

const Url& OllamaProvider::defaultBaseURL() {
    // The constant always parses, so dereferencing it is sound; it is built once on first use.
    static const Url url = *Url::parse(providerDefaults::ollamaBaseURL);
    return url;
}

LLMResponse OllamaProvider::run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                                std::stop_token cancellation) const {
    json::Json body = json::Json::object();
    body["model"] = options.model;
    json::Json list = json::Json::array();
    for (const LLMMessage& message : messages) {
        list.push_back(json::Json::object({{"role", ollamaRole(message.role)}, {"content", message.content}}));
    }
    body["messages"] = std::move(list);
    // With streaming off, the server sends one JSON object, which the exchange reads whole.
    body["stream"] = false;
    // "options" is added only when at least one setting is given.
    if (options.temperature || options.maxTokens) {
        json::Json settings = json::Json::object();
        if (options.temperature) settings["temperature"] = *options.temperature;
        if (options.maxTokens) settings["num_predict"] = *options.maxTokens;
        body["options"] = std::move(settings);
    }
    if (auto format = buildFormat(options.responseFormat)) body["format"] = std::move(*format);

    // The lambda captures this copy by reference, so it is called only inside
    // performNetworkExchange below.
    const std::string requestedModel = options.model;
    NetworkCall call{"api/chat",
                     {},
                     std::move(body),
                     [&requestedModel](json::Json& reply) { return decodeOllamaReply(reply, requestedModel); },
                     decodeErrorMessage,
                     {},  // no key
                     ollamaReplyShape(),
                     errorShape()};
    return performNetworkExchange(endpoint_, call, std::move(cancellation));
}

}  // namespace velto
