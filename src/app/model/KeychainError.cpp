#include "app/model/KeychainError.hpp"

#include <utility>

namespace velto::app {

KeychainError::KeychainError(int code, std::string message)
    : CaseError(Kind::unhandledStatus, {std::to_string(code)}, std::move(message)), status_(code) {}

KeychainError KeychainError::unhandledStatus(int code, std::string_view detail) {
    std::string message = "Keyring error: " + std::to_string(code);
    if (!detail.empty()) {
        message += " (";
        message += detail;
        message += ")";
    }
    return KeychainError(code, std::move(message));
}

}  // namespace velto::app
