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

void ProviderKeys::set(Keys keys) {
    {
        const std::lock_guard lock(mutex_);
        keys_ = std::move(keys);
    }
    changed_.notify_all();
}

void ProviderKeys::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace velto::app
