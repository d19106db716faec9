#pragma once

// What the tool prints. Primary output (text, or exactly one JSON document) goes to
// standard output with one trailing newline; short status lines go to standard error.
// Commands never print errors: they throw, and the process entry reports.

#include <string>
#include <string_view>

#include "veltokit/foundation/Json.hpp"

namespace velto::cli {

inline constexpr std::string_view successMark = "\u2713 ";  // "✓ "
inline constexpr std::string_view failureMark = "\u2717 ";  // "✗ "

// Writes `text` and one newline to standard output. A failed write throws PlatformError.
void printLine(std::string_view text);

// Encodes one JSON document: keys sorted at every level, "/" as "\/", one line unless
// `pretty`. Text that is not UTF-8 and non-finite numbers make it fail (json::EncodeError);
// nothing is ever replaced by "{}".
std::string encodeJson(const json::Json& document, bool pretty);

// Encodes the document completely, then prints it as one line of primary output; a
// document that fails to encode prints nothing.
void printJson(const json::Json& document, bool pretty);

// Writes a status line to standard error: `line` plus a newline, in one write so that lines
// from another thread do not interleave. Failures are ignored (there is nowhere to report them).
void printStatus(std::string_view line);

// "✓ <text>" and "✗ <text>" status lines.
void printSuccess(std::string_view text);
void printFailure(std::string_view text);

// Raw writes of text that brings its own line ends (help, error reports).
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

}  // namespace velto::cli
