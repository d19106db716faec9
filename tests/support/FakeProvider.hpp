#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "veltokit/providers/LLMProvider.hpp"

namespace velto::testing {

// A provider that records every call and answers from a script: queued replies and
// errors first, one per call in order, then the fallback handler (by default an echo of
// the last message, reported as model "fake-model"). Safe to call from several threads.
class FakeProvider : public LLMProvider {
public:
    struct Call {
        std::vector<LLMMessage> messages;
        LLMRequestOptions options;
    };
    using Handler = std::function<LLMResponse(const std::vector<LLMMessage>&, const LLMRequestOptions&)>;

    explicit FakeProvider(std::string name = "fake");

    // Queues the answer of one future call.
    void reply(LLMResponse response);
    void reply(std::string content, std::string model = "fake-model");
    // Queues an error that one future call throws.
    template <typename E>
    void fail(E error) {
        std::lock_guard lock(mutex_);
        script_.emplace_back(std::make_exception_ptr(std::move(error)));
    }
    // Answers every call once the queue is empty.
    void setFallback(Handler handler);
    // Each call waits this long before answering.
    void setDelay(std::chrono::nanoseconds delay);

    std::vector<Call> calls() const;
    std::size_t callCount() const;

    std::string name() const override { return name_; }
    LLMResponse run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                    std::stop_token cancellation = {}) const override;

private:
    using Step = std::variant<LLMResponse, std::exception_ptr>;

    std::string name_;
    mutable std::mutex mutex_;
    mutable std::deque<Step> script_;
    mutable std::vector<Call> calls_;
    Handler fallback_;
    std::chrono::nanoseconds delay_{0};
};

}  // namespace velto::testing
