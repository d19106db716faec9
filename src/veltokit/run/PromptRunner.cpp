/*
 * Runs a PromptDocument against one LLMProvider. render fills the document's body with the inputs
 * through TemplateRenderer and throws RenderError before any provider call. send passes the
 * rendered text as a single user message, times the provider call alone, and packs reply, model,
 * usage and cut reason into a PromptRunResult. run chains the two.
 */
#include "veltokit/run/PromptRunner.hpp"

#include <utility>
#include <vector>

namespace velto {

PromptRunner::PromptRunner(std::shared_ptr<const LLMProvider> provider) : provider_(std::move(provider)) {}

std::int64_t PromptRunner::wholeMilliseconds(std::chrono::nanoseconds span) noexcept {
    // duration_cast truncates toward zero: 1,999,999 ns gives 1 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

PromptRunResult PromptRunner::run(const PromptDocument& prompt, const InputValues& inputs,
                                  const LLMRequestOptions& options, std::stop_token cancellation) const {
    return send(prompt, render(prompt, inputs), options, std::move(cancellation));
}

std::string PromptRunner::render(const PromptDocument& prompt, const InputValues& inputs) {
    return TemplateRenderer().render(prompt, inputs);
}

PromptRunResult PromptRunner::send(const PromptDocument& prompt, const std::string& rendered,
                                   const LLMRequestOptions& options, std::stop_token cancellation) const {
    const std::vector<LLMMessage> messages{LLMMessage{LLMMessage::Role::user, rendered}};

    // A monotonic clock around the provider call alone: wall-clock changes cannot make
    // the duration negative, and rendering is not counted.
    const auto start = std::chrono::steady_clock::now();
    LLMResponse response = provider_->run(messages, options, std::move(cancellation));
    const auto end = std::chrono::steady_clock::now();

    PromptRunResult result;
    result.promptId = prompt.id;
    result.output = std::move(response.content);
    // The provider name comes from the provider object, while the model is whatever the response
    // reports.
    result.provider = provider_->name();
    result.model = std::move(response.model);
    result.durationMs = wholeMilliseconds(end - start);
    result.usage = std::move(response.usage);
    result.cut = std::move(response.cut);
    return result;
}

}  // namespace velto
