#pragma once

// The gist GitHub's REST service answers a creation with.

#include <optional>
#include <string>
#include <string_view>

#include "veltokit/foundation/Json.hpp"

namespace velto::app {

struct GistResponse {
    std::string id;
    std::string htmlUrl;
    std::optional<std::string> description;
    bool isPublic = false;
    std::string createdAt;  // as received

    friend bool operator==(const GistResponse&, const GistResponse&) = default;
};

// The body of a successful reply. Reading is strict: a missing required key, or a listed key
// with a value of another JSON type, throws json::DecodeError. Null reads as absent; keys not
// listed are ignored; they are not built either, and `charge` is told what is.
GistResponse decodeGistResponse(std::string_view body, const json::MemoryCharge& charge = {});

}  // namespace velto::app
