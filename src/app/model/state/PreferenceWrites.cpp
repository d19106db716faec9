/*
 * Runs each settings write through attempt, which catches what the store throws, logs it and keeps
 * the failure text by key, along with the key that failed last. failuresChanged follows a failure
 * that came, changed or went; stored follows every success.
 */
#include "app/model/state/PreferenceWrites.hpp"

#include <exception>
#include <utility>

namespace velto::app {

PreferenceWrites::PreferenceWrites(Preferences store, QObject* parent) : QObject(parent), store_(std::move(store)) {}

bool PreferenceWrites::attempt(std::string_view key, const std::function<void(Preferences&)>& set) {
    std::optional<std::string> failure;
    try {
        set(store_);
    } catch (const std::exception& error) {
        failure = "Could not save " + std::string(key) + ": " + error.what();
        // Standard output belongs to the load's report lines.
        qWarning("%s", failure->c_str());
    }
    const auto found = failures_.find(key);
    bool changed = false;
    if (failure) {
        // The same failure again still signals when another key failed in between, because
        // latestFailure moves back to this key.
        changed = found == failures_.end() || found->second != *failure || latestKey_ != key;
        failures_.insert_or_assign(std::string(key), *failure);
        latestKey_ = std::string(key);
    } else if (found != failures_.end()) {
        failures_.erase(found);
        changed = true;
    }
    if (changed) emit failuresChanged();
    if (!failure) emit stored();
    return !failure;
}

std::optional<std::string> PreferenceWrites::failure(std::string_view key) const {
    const auto found = failures_.find(key);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
}

// latestKey_ stays after a success, but its failure is erased then, so this gives nullopt.
std::optional<std::string> PreferenceWrites::latestFailure() const { return failure(latestKey_); }

}  // namespace velto::app
