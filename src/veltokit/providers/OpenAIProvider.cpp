#include "veltokit/providers/OpenAIProvider.hpp"

#include "veltokit/providers/ProviderDefaults.hpp"

#include <utility>

#include "veltokit/providers/NetworkExchange.hpp"

namespace velto {

namespace {

// The "response_format" member, absent when there is no format or its schema is unusable
// (the call then goes out as a free-text request).
std::optional<json::Json> buildResponseFormat(const std::optional<LLMResponseFormat>& format) {
    if (!format) return std::nullopt;
    if (format->kind() == LLMResponseFormat::Kind::jsonObject) {
        return json::Json::object({{"type", "json_object"}});
    }
    std::optional<json::Json> schema = schemaValue(format->schema());
    if (!schema) return std::nullopt;
    json::Json jsonSchema = json::Json::object();
    jsonSchema["name"] = format->name().empty() ? std::string("velto_schema") : format->name();
    jsonSchema["strict"] = format->strict();
    jsonSchema["schema"] = std::move(*schema);
    return json::Json::object({{"type", "json_schema"}, {"json_schema", std::move(jsonSchema)}});
}

// A message without content that holds a refusal: the model declined, and says why.
void checkRefusal(const json::ObjectReader& message, std::string_view apiKey) {
    if (message.has("content")) return;
    if (std::optional<std::string> refusal = message.optionalString("refusal")) {
        throw LLMProviderError::apiError("The model refused to answer: " + quotedOutsideText(*refusal, apiKey));
    }
}

// Why a choice ended before its reply was whole, by its "finish_reason" and its message's
// "refusal"; none for a reply that ended as the model meant ("stop", or no reason given, as
// some compatible servers do). A reason of another type is no reason.
std::optional<LLMCutReason> cutReason(const json::ObjectReader& choice, const json::ObjectReader& message,
                                      std::string_view apiKey) {
    using Kind = LLMCutReason::Kind;
    // "tool_calls", "function_call" and reasons this reader does not know leave it unfinished.
    if (auto cut = cutByReason(choice, "finish_reason", apiKey, {"stop", "end_turn", "stop_sequence", "eos"},
                               {{"length", Kind::tokenLimit},
                                {"max_tokens", Kind::tokenLimit},
                                {"content_filter", Kind::contentFilter}})) {
        return cut;
    }
    // A refusal beside some content: what came is not the answer that was asked for.
    const json::Json* refusal = message.find("refusal");
    if (refusal && refusal->is_string()) return LLMCutReason{Kind::refusal, "refusal"};
    return std::nullopt;
}

LLMUsage readableUsage(const json::ObjectReader& reply) {
    const json::Json* counts = reply.find("usage");
    return LLMUsage{tokenCount(counts, "prompt_tokens"), tokenCount(counts, "completion_tokens"),
                    tokenCount(counts, "total_tokens")};
}

LLMResponse decodeOpenAIReply(json::Json& reply, std::string_view apiKey) {
    json::ObjectReader reader(reply);
    std::string model = reader.string("model");
    reader.array("choices");
    json::Json& choices = reply["choices"];
    const std::string choicesPath = reader.pathOf("choices");
    // Every choice must decode, not only the one that is used.
    std::optional<std::string> firstContent;
    std::optional<LLMCutReason> firstCut;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        json::ObjectReader choice(choices[i], json::pathAppending(choicesPath, i));
        json::ObjectReader message(choice.object("message"), choice.pathOf("message"));
        message.string("role");
        checkRefusal(message, apiKey);
        std::optional<LLMCutReason> cut = cutReason(choice, message, apiKey);
        // A reply cut before any text came may carry no content at all. The first choice's
        // answer is used: taken out of the reply, not copied.
        std::string content = cut && !message.has("content") ? std::string()
                              : firstContent ? message.string("content")
                                             : json::takeString(choices[i]["message"], "content", message.path());
        if (!firstContent) {
            firstContent = std::move(content);
            firstCut = std::move(cut);
        }
    }
    if (!firstContent) throw LLMProviderError::invalidResponse("Missing choices");
    return LLMResponse{std::move(*firstContent), std::move(model), readableUsage(reader), std::move(firstCut)};
}

const json::Shape& openAIReplyShape() {
    using json::Shape;
    static const Shape message = Shape::object(
        {Shape::required("role", Shape::string()), Shape::optional("content", Shape::string()),
         Shape::optional("refusal", Shape::string())});
    static const Shape shape = Shape::object({
        Shape::required("model", Shape::string()),
        Shape::required("choices", Shape::array(Shape::object({Shape::required("message", message),
                                                               Shape::optional("finish_reason", Shape::string())}))),
        Shape::optional("usage", Shape::object({Shape::optional("prompt_tokens", Shape::integer()),
                                                Shape::optional("completion_tokens", Shape::integer()),
                                                Shape::optional("total_tokens", Shape::integer())})),
        nestedErrorMember(),
    });
    return shape;
}

json::Json requestBody(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options) {
    json::Json body = json::Json::object();
    body["model"] = options.model;
    json::Json list = json::Json::array();
    for (const LLMMessage& message : messages) {
        list.push_back(json::Json::object(
            {{"role", std::string(LLMMessage::rawValue(message.role))}, {"content", message.content}}));
    }
    body["messages"] = std::move(list);
    if (options.temperature) body["temperature"] = *options.temperature;
    if (options.maxTokens) body["max_tokens"] = *options.maxTokens;
    if (auto format = buildResponseFormat(options.responseFormat)) body["response_format"] = std::move(*format);
    return body;
}

}  // namespace

OpenAIProvider::OpenAIProvider(std::string apiKey, Url baseURL, std::shared_ptr<HttpClient> session,
                               std::chrono::milliseconds idleTimeout)
    : apiKey_(std::move(apiKey)), endpoint_{std::move(baseURL), std::move(session), idleTimeout} {}

const Url& OpenAIProvider::defaultBaseURL() {
    static const Url url = *Url::parse(providerDefaults::openAIBaseURL);
    return url;
}

LLMResponse OpenAIProvider::run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                                std::stop_token cancellation) const {
    checkHeaderSetting(apiKey_, "API key");
    NetworkCall call{"v1/chat/completions",
                     {{"Authorization", "Bearer " + apiKey_}},
                     requestBody(messages, options),
                     [this](json::Json& reply) { return decodeOpenAIReply(reply, apiKey_); },
                     nestedErrorMessage,
                     apiKey_,
                     openAIReplyShape(),
                     nestedErrorShape()};
    return performNetworkExchange(endpoint_, call, std::move(cancellation));
}

}  // namespace velto
