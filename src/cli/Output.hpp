#pragma once

// What the tool prints. Primary output (text, or exactly one JSON document) goes to
// standard output with one trailing newline; short status lines go to standard error.
// Commands never print errors: they throw, and the process entry reports. JSON documents
// are printed through cli/JsonOutput.hpp.
//
// Outside text in a text line (a title, a goal, an id, a path, a message that quotes a file or
// a server) goes through text::terminalSafe, piece by piece, so that it can neither drive the
// terminal nor forge a line; the tool's own words and separators are written as they are. JSON
// documents are not touched (their encoder escapes controls), nor is what a command exists to
// produce byte for byte: the reply `run` prints and the prompt `render` prints.

#include <string>
#include <string_view>

namespace velto::cli {

inline constexpr std::string_view successMark = "\u2713 ";  // "✓ "
inline constexpr std::string_view failureMark = "\u2717 ";  // "✗ "

// Writes `text` and one newline to standard output. A failed write throws PlatformError.
void printLine(std::string_view text);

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
