#pragma once

// The account a GitHub token belongs to, as GitHub's REST service describes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "veltokit/foundation/Json.hpp"

namespace velto::app {

struct GitHubUser {
    std::string login;
    std::int64_t id = 0;
    std::optional<std::string> avatarUrl;
    std::optional<std::string> name;

    friend bool operator==(const GitHubUser&, const GitHubUser&) = default;
};

// The body of a successful reply. Reading is strict: a missing required key, or a listed key
// with a value of another JSON type, throws json::DecodeError. Null reads as absent; keys not
// listed are ignored; they are not built either, and `charge` is told what is.
GitHubUser decodeGitHubUser(std::string_view body, const json::MemoryCharge& charge = {});

}  // namespace velto::app
