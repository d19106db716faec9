#pragma once

#include <string>
#include <string_view>

#include "veltokit/foundation/Error.hpp"

namespace velto::app {

enum class KeychainErrorKind { unhandledStatus };

class KeychainError : public CaseError<KeychainErrorKind> {
public:
    using Kind = KeychainErrorKind;
    // "Keyring error: <code>", then " (<detail>)" when the keyring said why.
    static KeychainError unhandledStatus(int code, std::string_view detail = {});
    int status() const noexcept { return status_; }

private:
    KeychainError(int code, std::string message);
    int status_;
};

}  // namespace velto::app
