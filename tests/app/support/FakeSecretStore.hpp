#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/KeychainStore.hpp"

namespace velto::app::testing {

// The keyring in memory. `failWith` makes every save and remove throw that status, as a
// locked collection or a missing Secret Service would.
class FakeSecretStore final : public SecretStore {
public:
    std::optional<std::string> read(std::string_view service, std::string_view account) override {
        ++reads;
        const auto found = items.find({std::string(service), std::string(account)});
        if (found == items.end()) return std::nullopt;
        return found->second;
    }
    void save(std::string_view text, std::string_view service, std::string_view account) override {
        calls.push_back("save " + std::string(account));
        if (failWith) throw KeychainError::unhandledStatus(*failWith, failDetail);
        items[{std::string(service), std::string(account)}] = std::string(text);
    }
    void remove(std::string_view service, std::string_view account) override {
        calls.push_back("remove " + std::string(account));
        if (failWith) throw KeychainError::unhandledStatus(*failWith, failDetail);
        items.erase({std::string(service), std::string(account)});
    }

    std::optional<std::string> item(std::string_view account) const {
        const auto found = items.find({std::string(keychainService), std::string(account)});
        if (found == items.end()) return std::nullopt;
        return found->second;
    }

    std::map<std::pair<std::string, std::string>, std::string> items;
    std::vector<std::string> calls;
    int reads = 0;
    std::optional<int> failWith;
    std::string failDetail;
};

}  // namespace velto::app::testing
