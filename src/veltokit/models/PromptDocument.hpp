#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/models/InputDefinition.hpp"
#include "veltokit/models/TestCase.hpp"

namespace velto {

enum class OutputFormat { markdown, text, json, html };
std::optional<OutputFormat> outputFormatFromRawValue(std::string_view raw);  // exact, case-sensitive
std::string_view rawValue(OutputFormat format);

enum class Confidentiality { low, medium, high };
std::optional<Confidentiality> confidentialityFromRawValue(std::string_view raw);  // exact, case-sensitive
std::string_view rawValue(Confidentiality confidentiality);

struct OutputSpec {
    std::optional<OutputFormat> format;      // "format"
    std::optional<std::int64_t> maxWords;    // "max_words"
    std::optional<std::int64_t> maxChars;    // "max_chars"
    friend bool operator==(const OutputSpec&, const OutputSpec&) = default;
};

// One parsed Promptfile. A value: nothing changes it after parsing. Its JSON form, and
// that of its parts, is in models/PromptDocumentCodec.hpp.
struct PromptDocument {
    std::string id;                        // "id": the UUID exactly as the file writes it
    std::int64_t promptfileVersion = 1;    // "promptfile"
    std::string pulseMode;                 // "pulse_mode": canonical display name
    std::string pulseVibe;                 // "pulse_vibe"
    std::string title;                     // "title"
    std::optional<std::string> author;     // "author"
    std::optional<std::string> goal;       // "goal"
    std::vector<std::string> tags;         // "tags"
    InputMap inputs;                       // "inputs"
    std::optional<OutputSpec> output;      // "output"
    std::vector<TestCase> tests;           // "tests"
    std::string body;                      // "body": trimmed template
    std::optional<Instant> updatedAt;      // "updated_at"
    std::optional<std::string> tribeId;    // "tribe_id"
    Confidentiality confidentiality = Confidentiality::low;  // "confidentiality"
    std::optional<std::string> version;    // "version"
    std::optional<std::string> parentHash; // "parent_hash"
    std::string filePath;                  // "filePath": the path given to the parser, unchanged

    // Input names in ascending scalar order (canonically equivalent names are one).
    std::vector<std::string> inputKeys() const;
    // The names whose definition is required (defaults are not considered), ascending.
    std::vector<std::string> requiredInputKeys() const;

    // All eighteen fields: texts under canonical equivalence, dates as instants.
    friend bool operator==(const PromptDocument& a, const PromptDocument& b);
};

}  // namespace velto
