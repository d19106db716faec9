#pragma once

// A gist as GitHub's REST service lists it, with the files it holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {

struct GistFileInfo {
    std::optional<std::string> filename;
    std::optional<std::string> type;
    std::optional<std::string> language;
    std::optional<std::string> rawUrl;
    std::optional<std::int64_t> size;

    friend bool operator==(const GistFileInfo&, const GistFileInfo&) = default;
};

// The files of a gist keyed by their names, in the order the reply lists them.
using GistFiles = std::vector<std::pair<std::string, GistFileInfo>>;

struct GistSummary {
    std::string id;
    std::optional<std::string> htmlUrl;
    std::optional<std::string> description;
    bool isPublic = false;
    std::optional<Instant> createdAt;
    std::optional<GistFiles> files;

    // The name the gist is listed under: its first file's "filename" (even when empty),
    // else that file's key; "Untitled" when it has no files.
    std::string filename() const;
    // Whether any file's key or "filename" ends with ".velto.md", ignoring case.
    bool isVeltoGist() const;
};

// The body of a successful reply: a JSON array of gists. Reading is strict: a missing
// required key, or a listed key with a value of another JSON type, throws json::DecodeError
// for the whole list; so does a "created_at" that is not an internet date-time without
// fractional seconds. Null reads as absent; keys not listed are ignored. Only what is read
// is built (nothing of a list past its first gist that cannot be read), and `charge` is told
// what is.
std::vector<GistSummary> decodeGistList(std::string_view body, const json::MemoryCharge& charge = {});

}  // namespace velto::app
