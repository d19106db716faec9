/*
 * Each run() records its call, then under one lock takes the current delay, a copy of the fallback
 * and the next queued step. It sleeps and answers outside the lock, so concurrent calls are not
 * serialised by the delay. A step is either a response queued by reply() or an exception queued by
 * fail().
 */
#include "support/FakeProvider.hpp"

#include <thread>
#include <utility>

namespace velto::testing {

FakeProvider::FakeProvider(std::string name) : name_(std::move(name)) {
    fallback_ = [](const std::vector<LLMMessage>& messages, const LLMRequestOptions&) {
        // Echoes the last message's content with the third field left empty; an empty message list
        // gives empty content.
        return LLMResponse{messages.empty() ? std::string() : messages.back().content, "fake-model", std::nullopt};
    };
}

void FakeProvider::reply(LLMResponse response) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(std::move(response));
}

void FakeProvider::reply(std::string content, std::string model) {
    reply(LLMResponse{std::move(content), std::move(model), std::nullopt});
}

void FakeProvider::setFallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

void FakeProvider::setDelay(std::chrono::nanoseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

std::vector<FakeProvider::Call> FakeProvider::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t FakeProvider::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

LLMResponse FakeProvider::run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                              std::stop_token) const {
    std::chrono::nanoseconds delay;
    Handler fallback;
    std::optional<Step> step;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({messages, options});
        delay = delay_;
        fallback = fallback_;
        if (!script_.empty()) {
            step = std::move(script_.front());
            script_.pop_front();
        }
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    if (!step) return fallback(messages, options);
    // A queued exception is rethrown only after the delay, so failures arrive with the same timing
    // as replies.
    if (auto* error = std::get_if<std::exception_ptr>(&*step)) std::rethrow_exception(*error);
    return std::get<LLMResponse>(std::move(*step));
}

}  // namespace velto::testing
