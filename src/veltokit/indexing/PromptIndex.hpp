#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/JsonStyle.hpp"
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
    friend bool operator==(const PromptIndexEntry&, const PromptIndexEntry&) = default;
};

// The contents of cache/index.v1.json (JSON form in indexing/PromptIndexCodec.hpp).
struct PromptIndex {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;  // "version"
    Instant generatedAt;                    // "generated_at"
    std::vector<PromptIndexEntry> prompts;  // "prompts", in title order

    // The file's text: pretty-printed (or compact), keys sorted, "/" escaped; the same
    // bytes as json::write(json::toJson(*this), style), written without building JSON values.
    std::string encode(json::Style style = json::Style::pretty) const;
    // Parses and strictly decodes the file's text, like json::fromJson<PromptIndex>(json::parse(text)) with
    // its results and errors; an index in the form Velto writes is read directly, and of any
    // other only what an index holds is built. What is built is held to maxBuilt(text.size()):
    // an index that would take more is damaged. Any version is read. Throws json::DecodeError,
    // its sentence led by damagedIndexMessage.
    static PromptIndex decode(std::string_view text);
    // What leads every error of an index that cannot be read: it says how to rebuild it.
    static constexpr const char* damagedIndexMessage = "The index is damaged (run 'velto reindex')";
    // What leads the error of an entry the workspace no longer bears out (its file moved,
    // or holding another prompt now): it says how to rebuild the index.
    static constexpr const char* staleIndexMessage = "The index is out of date (run 'velto reindex')";
    // Throws a json::DecodeError led by damagedIndexMessage when `version` is not currentVersion.
    static void checkVersion(std::int64_t version);
    // Twice the text and 64 MiB: an index Velto wrote takes little more than its text.
    static std::size_t maxBuilt(std::size_t textSize);
    friend bool operator==(const PromptIndex&, const PromptIndex&) = default;
};

}  // namespace velto
