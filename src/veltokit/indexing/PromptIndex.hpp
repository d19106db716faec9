#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto {

// One Promptfile as the workspace index records it.
struct PromptIndexEntry {
    std::string id;                       // "id"
    std::string pulseMode;                // "pulse_mode": canonical display name
    std::string pulseVibe;                // "pulse_vibe"
    std::string title;                    // "title"
    std::optional<std::string> author;    // "author"
    std::optional<std::string> goal;      // "goal"
    std::vector<std::string> tags;        // "tags", in the Promptfile's order
    std::string path;                     // "path": relative to the root, or absolute outside it
    std::optional<Instant> updatedAt;     // "updated_at"
    bool hasTests = false;                // "has_tests"
    std::vector<std::string> inputs;      // "inputs": declared input names, ascending
    Confidentiality confidentiality = Confidentiality::low;  // "confidentiality"
    std::optional<std::string> tribeId;   // "tribe_id"

    // Absent optionals are omitted; updated_at in whole seconds.
    json::Json toJson() const;
    // Strict: every required key present and of its type, confidentiality one of
    // "low", "medium", "high", dates ISO 8601 date-times. Unknown keys are ignored.
    // Throws json::DecodeError.
    static PromptIndexEntry fromJson(const json::Json& value, const std::string& path = {});

    friend bool operator==(const PromptIndexEntry&, const PromptIndexEntry&) = default;
};

// The contents of cache/index.v1.json.
struct PromptIndex {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;  // "version"
    Instant generatedAt;                    // "generated_at"
    std::vector<PromptIndexEntry> prompts;  // "prompts", in title order

    json::Json toJson() const;
    // Any integer version is accepted here; callers that need version 1 check it.
    static PromptIndex fromJson(const json::Json& value, const std::string& path = {});

    // The file's text: pretty-printed (or compact), keys sorted, "/" escaped; the same
    // bytes as json::write(toJson(), style), written without building JSON values.
    std::string encode(json::Style style = json::Style::pretty) const;
    // Parses and strictly decodes the file's text, like fromJson(json::parse(text)) with
    // its results and errors; an index in the form Velto writes is read directly. Throws
    // json::DecodeError.
    static PromptIndex decode(std::string_view text);

    friend bool operator==(const PromptIndex&, const PromptIndex&) = default;
};

}  // namespace velto
