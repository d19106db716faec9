/*
 * Holds the keys in a mutex-guarded optional, with a condition variable for callers that block and
 * a list of callbacks for callers that must not block. set() and close() both wake blocked wait()
 * callers and run the queued callbacks.
 */
#include "app/model/ProviderKeys.hpp"

#include <utility>

namespace velto::app {

std::optional<ProviderKeys::Keys> ProviderKeys::wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return keys_.has_value() || closed_; });
    return keys_;
}

bool ProviderKeys::known() const {
    const std::lock_guard lock(mutex_);
    return keys_.has_value();
}

void ProviderKeys::whenKnown(std::function<void()> then) {
    {
        const std::lock_guard lock(mutex_);
        if (!keys_ && !closed_) {
            waiting_.push_back(std::move(then));
            return;
        }
    }
    // Runs outside the lock, so `then` may call known() or whenKnown() again without deadlocking
    // on the non-recursive mutex.
    then();
}

void ProviderKeys::set(Keys keys) {
    std::vector<std::function<void()>> released;
    {
        const std::lock_guard lock(mutex_);
        keys_ = std::move(keys);
        released.swap(waiting_);
    }
    changed_.notify_all();
    // Callbacks run on the setting thread after the lock is released, in the order they were
    // queued.
    for (const auto& then : released) then();
}

void ProviderKeys::forget() {
    const std::lock_guard lock(mutex_);
    // After close(), keys that are already set stay set, so a later wait() still returns them.
    if (!closed_) keys_.reset();
}

void ProviderKeys::close() {
    std::vector<std::function<void()>> released;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        released.swap(waiting_);
    }
    changed_.notify_all();
    for (const auto& then : released) then();
}

}  // namespace velto::app
