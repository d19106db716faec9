#include "veltokit/providers/AnthropicProvider.hpp"

#include "veltokit/providers/ProviderDefaults.hpp"

#include <utility>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/NetworkExchange.hpp"

namespace velto {

namespace {

constexpr std::int64_t defaultMaxTokens = 4096;

struct PreparedMessages {
    std::optional<std::string> system;
    json::Json messages = json::Json::array();
};

// User and assistant messages keep their order; system and developer contents are
// joined into the top-level system text (empty contents count).
PreparedMessages prepareMessages(const std::vector<LLMMessage>& messages) {
    PreparedMessages prepared;
    for (const LLMMessage& message : messages) {
        switch (message.role) {
            case LLMMessage::Role::user:
            case LLMMessage::Role::assistant:
                prepared.messages.push_back(json::Json::object(
                    {{"role", std::string(LLMMessage::rawValue(message.role))}, {"content", message.content}}));
                break;
            case LLMMessage::Role::system:
            case LLMMessage::Role::developer:
                if (prepared.system) {
                    *prepared.system += "\n\n";
                    *prepared.system += message.content;
                } else {
                    prepared.system = message.content;
                }
                break;
        }
    }
    return prepared;
}

LLMResponse decodeAnthropicReply(const json::Json& reply) {
    json::ObjectReader reader(reply);
    std::string model = reader.string("model");
    const json::Json& blocks = reader.array("content");
    const std::string blocksPath = reader.pathOf("content");
    std::string joined;
    bool any = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        json::ObjectReader block(blocks[i], json::pathAppending(blocksPath, i));
        const std::string type = block.string("type");
        std::optional<std::string> text = block.optionalString("text");
        if (type != "text" || !text) continue;
        if (any) joined += "\n";
        joined += *text;
        any = true;
    }
    LLMUsage usage;
    if (const json::Json* found = reader.find("usage")) {
        json::ObjectReader counts(*found, reader.pathOf("usage"));
        usage.promptTokens = counts.optionalInt64("input_tokens");
        usage.completionTokens = counts.optionalInt64("output_tokens");
        usage.totalTokens = checkedSum(usage.promptTokens, usage.completionTokens);
    }
    std::string content = text::trim(joined);
    if (content.empty()) throw LLMProviderError::invalidResponse("Anthropic response contained no text blocks");
    return LLMResponse{std::move(content), std::move(model), usage};
}

const json::Shape& anthropicReplyShape() {
    using json::Shape;
    static const Shape shape = Shape::object({
        Shape::required("model", Shape::string()),
        Shape::required("content", Shape::array(Shape::object({Shape::required("type", Shape::string()),
                                                               Shape::optional("text", Shape::string())}))),
        Shape::optional("usage", Shape::object({Shape::optional("input_tokens", Shape::integer()),
                                                Shape::optional("output_tokens", Shape::integer())})),
    });
    return shape;
}

}  // namespace

AnthropicProvider::AnthropicProvider(std::string apiKey, Url baseURL, std::shared_ptr<HttpClient> session,
                                     std::chrono::milliseconds idleTimeout)
    : apiKey_(std::move(apiKey)), endpoint_{std::move(baseURL), std::move(session), idleTimeout} {}

const Url& AnthropicProvider::defaultBaseURL() {
    static const Url url = *Url::parse(providerDefaults::anthropicBaseURL);
    return url;
}

LLMResponse AnthropicProvider::run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                                   std::stop_token cancellation) const {
    checkHeaderSetting(apiKey_, "API key");
    PreparedMessages prepared = prepareMessages(messages);
    if (prepared.messages.empty()) {
        throw LLMProviderError::invalidResponse("Anthropic requires at least one user/assistant message");
    }
    json::Json body = json::Json::object();
    body["model"] = options.model;
    if (prepared.system) body["system"] = std::move(*prepared.system);
    body["messages"] = std::move(prepared.messages);
    if (options.temperature) body["temperature"] = *options.temperature;
    body["max_tokens"] = options.maxTokens.value_or(defaultMaxTokens);

    NetworkCall call{"v1/messages",
                     {{"x-api-key", apiKey_}, {"anthropic-version", "2023-06-01"}},
                     std::move(body),
                     decodeAnthropicReply,
                     nestedErrorMessage,
                     apiKey_,
                     anthropicReplyShape(),
                     nestedErrorShape()};
    return performNetworkExchange(endpoint_, call, std::move(cancellation));
}

}  // namespace velto
