#pragma once

// Secrets (provider keys, the GitHub token) live only in the desktop keyring (the Secret
// Service), never in the preferences file or any other file. `SecretStore` is the seam:
// libsecret in the application, an in-memory fake in tests.

#include <memory>
#include <optional>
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

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The item's text, or nothing when it is absent, cannot be read or is not UTF-8.
    virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
    // Creates the item or replaces its text. Throws KeychainError.
    virtual void save(std::string_view text, std::string_view service, std::string_view account) = 0;
    // Removes the item; an absent item counts as removed. Throws KeychainError.
    virtual void remove(std::string_view service, std::string_view account) = 0;
};

// Every secret of the application is an item of this service.
inline constexpr std::string_view keychainService = "Velto";
namespace keychainAccount {
inline constexpr std::string_view openAIKey = "openai_api_key";
inline constexpr std::string_view anthropicKey = "anthropic_api_key";
inline constexpr std::string_view gitHubToken = "github_pat";
}  // namespace keychainAccount

}  // namespace velto::app
