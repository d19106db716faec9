/*
 * Keeps, for each keyring account, the number of writes asked for, the last write failure and the
 * known status, in three maps that take string_view lookups without making a string. A read's
 * caller passes the write count it saw as `asked`, and readFinished drops the answer if countWrite
 * ran since. Each change-reporting call returns true only when the stored value really changed.
 */
#include "app/model/state/KeyringItems.hpp"

namespace velto::app {

std::uint64_t KeyringItems::writesOf(std::string_view account) const {
    const auto found = writes_.find(account);
    return found == writes_.end() ? 0 : found->second;
}

// operator[] starts a new account at 0, so its first write counts 1.
void KeyringItems::countWrite(std::string_view account) { ++writes_[std::string(account)]; }

std::optional<std::string> KeyringItems::writeFailure(std::string_view account) const {
    const auto found = failures_.find(account);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
}

KeyringItemStatus KeyringItems::status(std::string_view account) const {
    const auto found = statuses_.find(account);
    return found == statuses_.end() ? KeyringItemStatus::unknown : found->second;
}

bool KeyringItems::setStatus(std::string_view account, KeyringItemStatus status) {
    // An account never set reads as unknown, so setting unknown, or the status it already has,
    // stores nothing and returns false.
    if (this->status(account) == status) return false;
    statuses_.insert_or_assign(std::string(account), status);
    return true;
}

bool KeyringItems::writeFinished(std::string_view account, const std::optional<std::string>& failure) {
    const auto found = failures_.find(account);
    // A change is a failure that is new or has another text, or a success that clears a recorded
    // failure; a success with none recorded changes nothing.
    const bool changed = failure ? found == failures_.end() || found->second != *failure : found != failures_.end();
    if (failure) {
        failures_.insert_or_assign(std::string(account), *failure);
    } else if (found != failures_.end()) {
        failures_.erase(found);
    }
    return changed;
}

bool KeyringItems::readFinished(std::string_view account, std::uint64_t asked, const SecretLookup& found) {
    // Example: asked is 2, but a write was counted since and writesOf gives 3, so the answer is
    // dropped.
    if (writesOf(account) != asked) return false;
    switch (found.outcome) {
        case SecretLookup::Outcome::found:
            return setStatus(account, found.text.empty() ? KeyringItemStatus::absent : KeyringItemStatus::stored);
        case SecretLookup::Outcome::absent: return setStatus(account, KeyringItemStatus::absent);
        case SecretLookup::Outcome::unreadable:
        // A locked keyring reads as unreadable, the same as an item that could not be read.
        case SecretLookup::Outcome::locked: return setStatus(account, KeyringItemStatus::unreadable);
        case SecretLookup::Outcome::noKeyring: return setStatus(account, KeyringItemStatus::noKeyring);
    }
    return false;
}

}  // namespace velto::app
