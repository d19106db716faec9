#pragma once

namespace velto::cli {

class CommandTree;

// Exit statuses of the tool.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
// `run` printed a reply that the provider marked as cut short.
inline constexpr int exitReplyCut = 3;
inline constexpr int exitValidation = 64;

// Parses the arguments, runs the chosen command once and maps what it throws to the
// output and the exit status:
// - help (bare `velto`, -h/--help, `help [subcommand]`) and --version: stdout, 0;
// - a parser error or a ValidationError: "Error: <message>", the command's usage and a
//   pointer to its help on stderr, 64;
// - an ExitCodeError: nothing more, its status;
// - anything else: "Error: <description>" on stderr, 1.
int runTool(int argc, const char* const* argv);

// The same with a tree of one's own (tests use fake commands).
int runTool(CommandTree& tree, int argc, const char* const* argv);

}  // namespace velto::cli
