#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/SecretStore.hpp"

namespace velto::app::testing {

// The keyring in memory. `readsAs` makes every lookup answer that way. `failWith` makes
// every save and remove throw that status, as a locked collection or a missing Secret
// Service would. hold() makes every call wait until
// release(), as a keyring behind an unlock prompt nobody has answered yet does; the calls
// come from the keyring's own thread, so the fields are read once the state has heard back.
class FakeSecretStore final : public SecretStore {
public:
    std::optional<std::string> read(std::string_view service, std::string_view account) override {
        waitWhileHeld();
        const std::lock_guard lock(mutex_);
        ++reads;
        const auto found = items.find({std::string(service), std::string(account)});
        if (found == items.end()) return std::nullopt;
        return found->second;
    }
    SecretLookup lookup(std::string_view service, std::string_view account) override {
        if (const auto outcome = readsAs) {
            waitWhileHeld();
            const std::lock_guard lock(mutex_);
            ++reads;
            return {*outcome, {}};
        }
        return SecretStore::lookup(service, account);
    }
    void save(std::string_view text, std::string_view service, std::string_view account) override {
        waitWhileHeld();
        const std::lock_guard lock(mutex_);
        calls.push_back("save " + std::string(account));
        if (failWith) throw KeychainError::unhandledStatus(*failWith, failDetail);
        items[{std::string(service), std::string(account)}] = std::string(text);
        saved.push_back(std::string(text));
    }
    void remove(std::string_view service, std::string_view account) override {
        waitWhileHeld();
        const std::lock_guard lock(mutex_);
        calls.push_back("remove " + std::string(account));
        if (failWith) throw KeychainError::unhandledStatus(*failWith, failDetail);
        items.erase({std::string(service), std::string(account)});
    }

    std::optional<std::string> item(std::string_view account) const {
        const std::lock_guard lock(mutex_);
        const auto found = items.find({std::string(keyringService), std::string(account)});
        if (found == items.end()) return std::nullopt;
        return found->second;
    }

    void hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // How many calls wait in hold() now.
    int waiting() const {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

    std::map<std::pair<std::string, std::string>, std::string> items;
    std::vector<std::string> calls;
    // The texts saved, in the order they reached the keyring.
    std::vector<std::string> saved;
    int reads = 0;
    std::optional<int> failWith;
    std::string failDetail;
    // Every lookup answers this instead of what the items hold (a locked keyring whose
    // unlock was refused, no Secret Service); set before the state reads at its start.
    std::optional<SecretLookup::Outcome> readsAs;

private:
    void waitWhileHeld() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [this] { return !held_; });
        --waiting_;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
};

}  // namespace velto::app::testing
