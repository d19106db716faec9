#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Error.hpp"

namespace velto::app {

enum class KeychainErrorKind { unhandledStatus, locked };

class KeychainError : public CaseError<KeychainErrorKind> {
public:
    using Kind = KeychainErrorKind;
    // "Keyring error: <code>", then " (<detail>)" when the keyring said why.
    static KeychainError unhandledStatus(int code, std::string_view detail = {});
    // "The keyring stayed locked, so the <item> could not be read. Unlock it and try again."
    // An item whose unlock was refused is there: it is not a missing one.
    static KeychainError locked(std::string_view item);
    // The keyring's code; 0 for locked.
    int status() const noexcept { return status_; }

private:
    KeychainError(Kind kind, std::vector<std::string> values, int code, std::string message);
    int status_;
};

}  // namespace velto::app
