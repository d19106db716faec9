#pragma once

// Secrets (provider keys, the GitHub token) live only in the desktop keyring (the Secret
// Service), never in the preferences file or any other file. `SecretStore` is the seam:
// libsecret in the application, an in-memory fake in tests.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/model/KeychainError.hpp"

namespace velto::app {

// What a read of an item found, told apart as the Settings window tells it to the user.
struct SecretLookup {
    enum class Outcome {
        found,
        absent,
        unreadable,  // there is an item, but its text could not be had (not UTF-8, the keyring failed)
        locked,      // there is an item, but it stayed locked: its unlock was refused
        noKeyring,   // no Secret Service on the session bus, or no session bus at all
    };
    Outcome outcome = Outcome::absent;
    std::string text;  // found only

    friend bool operator==(const SecretLookup&, const SecretLookup&) = default;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The item's text, or nothing when it is absent, cannot be read or is not UTF-8.
    virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
    // The same read, saying why nothing came back. A store that cannot tell calls every
    // nothing absent.
    virtual SecretLookup lookup(std::string_view service, std::string_view account) {
        auto text = read(service, account);
        if (!text) return {};
        return {SecretLookup::Outcome::found, std::move(*text)};
    }
    // Creates the item or replaces its text. Throws KeychainError.
    virtual void save(std::string_view text, std::string_view service, std::string_view account) = 0;
    // Removes the item; an absent item counts as removed. Throws KeychainError.
    virtual void remove(std::string_view service, std::string_view account) = 0;
};

// Every secret of the application is an item of this service.
inline constexpr std::string_view keyringService = "Velto";
namespace keyringAccount {
inline constexpr std::string_view openAIKey = "openai_api_key";
inline constexpr std::string_view anthropicKey = "anthropic_api_key";
inline constexpr std::string_view gitHubToken = "github_pat";
}  // namespace keyringAccount

}  // namespace velto::app
