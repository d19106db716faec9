/*
 * Builds the keyring's errors: each factory composes the user-facing message and hands the kind,
 * its values and the status code to CaseError.
 */
#include "app/model/KeychainError.hpp"

#include <utility>

namespace velto::app {

KeychainError::KeychainError(Kind kind, std::vector<std::string> values, int code, std::string message)
    : CaseError(kind, std::move(values), std::move(message)), status_(code) {}

KeychainError KeychainError::unhandledStatus(int code, std::string_view detail) {
    std::string message = "Keyring error: " + std::to_string(code);
    if (!detail.empty()) {
        message += " (";
        message += detail;
        message += ")";
    }
    // The code is both the error's one value and its status(); e.g. code 5 with detail "denied"
    // reads "Keyring error: 5 (denied)".
    return KeychainError(Kind::unhandledStatus, {std::to_string(code)}, code, std::move(message));
}

KeychainError KeychainError::locked(std::string_view item) {
    // Status 0, since a locked keyring gives no code; the item's name is the one value.
    return KeychainError(Kind::locked, {std::string(item)}, 0,
                         "The keyring stayed locked, so the " + std::string(item) +
                             " could not be read. Unlock it and try again.");
}

}  // namespace velto::app
