#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/model/SecretStore.hpp"

namespace velto::app {

// The desktop keyring through libsecret's Secret Service client. An item is found by its
// "service" and "account" attributes alone and labelled "Velto: <account>"; its secret is
// the text's UTF-8 bytes. There is no fallback of any kind: without a Secret Service a
// save or a removal throws and a read gives nothing.
//
// Safe to use from any thread, also from several at once: each synchronous libsecret call waits for its reply in a main context of its
// own on the calling thread, libsecret keeps its shared service object under a lock, and
// GDBus connections are thread-safe. The calls block, possibly for as long as an unlock
// prompt is open: the application makes them only through a KeyringQueue, never on its UI
// thread.
class LibsecretStore final : public SecretStore {
public:
    std::optional<std::string> read(std::string_view service, std::string_view account) override;
    // The same read, telling a missing item from a locked one whose unlock was refused and
    // from a bus with no Secret Service (or no bus).
    SecretLookup lookup(std::string_view service, std::string_view account) override;
    void save(std::string_view text, std::string_view service, std::string_view account) override;
    void remove(std::string_view service, std::string_view account) override;
};

}  // namespace velto::app
