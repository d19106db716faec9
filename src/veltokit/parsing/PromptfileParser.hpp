#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Error.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto {

enum class PromptfileErrorKind {
    invalidYAML,
    missingRequiredField,
    invalidFieldType,
    invalidUUID,
    unsupportedPromptfileVersion,
    placeholderMismatch,
    invalidDate,
    noFrontMatter,
    invalidInputName,
    unknownKey,
    missingValue,
    unusableField,
    invalidDefault,
    unknownTestInput,
};

// Why a Promptfile was refused. values() holds the payload as text:
// invalidYAML {detail}, missingRequiredField {field}, invalidFieldType {field, expected},
// invalidUUID {id}, unsupportedPromptfileVersion {decimal version},
// placeholderMismatch {the undefined names, sorted}, invalidDate {text}, noFrontMatter {},
// invalidInputName {name}, unknownKey {field, line, the key meant or "", what is expected},
// missingValue {field, line}, unusableField {field, line, reason},
// invalidDefault {input name, line, reason}, unknownTestInput {name, line, the declared
// input names, nearest first}. Lines are those of the file, from 1.
class PromptfileError : public CaseError<PromptfileErrorKind> {
public:
    using Kind = PromptfileErrorKind;

    // "Invalid YAML in front matter: <detail>"
    static PromptfileError invalidYAML(const std::string& detail);
    // "Missing required field: '<field>'"
    static PromptfileError missingRequiredField(const std::string& field);
    // "Invalid type for field '<field>': expected <expected>"
    static PromptfileError invalidFieldType(const std::string& field, const std::string& expected);
    // "Invalid UUID format: '<id>'"
    static PromptfileError invalidUUID(const std::string& id);
    // "Unsupported promptfile version: '<n>'. Expected 1 (or omit the field)."
    static PromptfileError unsupportedPromptfileVersion(std::int64_t version);
    // "Placeholder mismatch: Undefined placeholders: <a, b>."
    static PromptfileError placeholderMismatch(const std::vector<std::string>& extra);
    // "Invalid date format: '<text>'. Expected ISO8601."
    static PromptfileError invalidDate(const std::string& text);
    // "No YAML front matter found. Promptfile must start with '---'"
    static PromptfileError noFrontMatter();
    // "Invalid input name '<name>': a placeholder's name is an ASCII letter or '_', then
    // ASCII letters, digits or '_'": no placeholder could ever fill such an input.
    static PromptfileError invalidInputName(const std::string& name);
    // A key Velto does not read where it reads its own (or, among keys left to other tools,
    // one near a key it reads). With a key meant: "Unknown key '<field>' at line <n>: did you
    // mean '<meant>'?"; else "Unknown key '<field>' at line <n>: expected <expected>".
    static PromptfileError unknownKey(const std::string& field, std::size_t line, std::string_view meant,
                                      std::string_view expected);
    // A check or restriction written without a value: "No value for field '<field>' at line
    // <n>: write one, or remove the key".
    static PromptfileError missingValue(const std::string& field, std::size_t line);
    // A check or restriction that no text could ever satisfy usefully (a pattern that does
    // not compile, a limit below 1 or beyond 64 bits, an empty list): "Field '<field>' at
    // line <n> can never serve: <reason>".
    static PromptfileError unusableField(const std::string& field, std::size_t line, const std::string& reason);
    // A default that fails its own input's checks, with the renderer's sentence: "Invalid
    // default for input '<name>' at line <n>: <reason>".
    static PromptfileError invalidDefault(const std::string& name, std::size_t line, const std::string& reason);
    // A test's value for an input the Promptfile does not declare: "Unknown input '<name>' in
    // a test at line <n>: the Promptfile declares no such input. Declared inputs: a, b" (or
    // "The Promptfile declares no inputs."), `declared` ordered nearest first.
    static PromptfileError unknownTestInput(const std::string& name, std::size_t line,
                                            const std::vector<std::string>& declared);

    // The detail reported for an empty front matter or one whose root is not a mapping
    // with text keys.
    static constexpr std::string_view rootNotMappingDetail = "Expected a dictionary at the root";

    // The same error said of one file: "<path>: <sentence>". Case and values stay.
    PromptfileError inFile(std::string_view path) const;

private:
    using CaseError::CaseError;
};

// Turns Promptfile text into a PromptDocument. Holds no state: make one wherever it is
// needed and use it from any thread.
class PromptfileParser {
public:
    // Parses `content` (UTF-8) and records `filePath` in the document exactly as given;
    // reads no file. Throws PromptfileError: the first rule the text breaks, checked in
    // a fixed order (front matter markers, YAML with its duplicate keys, top-level keys
    // near the ones read, promptfile, id, title, pulse_mode, pulse_vibe, confidentiality,
    // inputs, output, tests, updated_at, placeholders). Within inputs, output and tests,
    // an unknown key is found before anything else of its mapping.
    PromptDocument parse(std::string_view content, std::string_view filePath) const;

    // Reads the whole file with readFile() and parses it, recording `path` unchanged. A
    // file that cannot be read throws the PlatformError of the read, never a
    // PromptfileError.
    PromptDocument parseAt(const std::filesystem::path& path) const;

    // The most that is read of one Promptfile: far above any real one, so that a runaway
    // file (or a link to an endless device) fails by name instead of filling the memory.
    static constexpr std::size_t maxFileSize = std::size_t{64} << 20;

    // Reads a Promptfile as UTF-8 text: a regular file, after links, of at most
    // maxFileSize bytes (files::readTextFile's errors, each naming the path).
    static std::string readFile(const std::filesystem::path& path, timespec* modified = nullptr);
};

}  // namespace velto
