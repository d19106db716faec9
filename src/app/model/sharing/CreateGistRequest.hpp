#pragma once

// The request that creates a gist on GitHub, with its files.

#include <map>
#include <optional>
#include <string>

namespace velto::app {

struct GistFile {
    std::string content;
};

struct CreateGistRequest {
    std::optional<std::string> description;
    bool isPublic = false;
    std::map<std::string, GistFile> files;

    // The JSON body: "description" only when present, "public" always, and one member of
    // "files" per file, {"content": ...}. Throws json::EncodeError on text that is not UTF-8.
    std::string encoded() const;
};

}  // namespace velto::app
