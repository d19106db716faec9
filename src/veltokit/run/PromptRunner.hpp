#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"
#include "veltokit/run/PromptRunResult.hpp"

namespace velto {

// Runs one parsed prompt against one provider: completes and validates the inputs,
// renders the body, sends it as a single user message and times the call. Records
// nothing. Holds no state besides its provider, so any threads may run through one
// runner at the same time.
class PromptRunner {
public:
    // `provider` must not be null; the runner keeps it for its whole life.
    explicit PromptRunner(std::shared_ptr<const LLMProvider> provider);

    // A RenderError ends the run before the provider is called; whatever the provider
    // throws passes through unchanged. No retry and no time-out of its own: those are
    // the provider's. `cancellation` is handed to the provider as it is.
    PromptRunResult run(const PromptDocument& prompt, const InputValues& inputs, const LLMRequestOptions& options,
                        std::stop_token cancellation = {}) const;

    // run() in its two steps, for a caller that checks and renders before it waits for its
    // turn to send: render() completes and validates the inputs and renders the body
    // (RenderError); send() sends that text as the single user message and times the call.
    static std::string render(const PromptDocument& prompt, const InputValues& inputs);
    PromptRunResult send(const PromptDocument& prompt, const std::string& rendered, const LLMRequestOptions& options,
                         std::stop_token cancellation = {}) const;

    const LLMProvider& provider() const noexcept { return *provider_; }

    // Whole milliseconds of a span, the remainder dropped (1,999,999 ns give 1).
    static std::int64_t wholeMilliseconds(std::chrono::nanoseconds span) noexcept;

private:
    std::shared_ptr<const LLMProvider> provider_;
};

}  // namespace velto
