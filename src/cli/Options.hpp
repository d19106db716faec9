#pragma once

// Declaring a command's command line: one helper per kind of argument, one per shared
// option group. Every option has a long name only (render's `-i` is the one short name),
// shows "<long-name>" as its placeholder in help, and is absent unless given. A single-value
// option given twice takes the last value; list options collect every value.
//
// Every value is taken exactly as typed. A word that is an option of the command ("--json",
// "-h"), any "--" followed by a name, and "--" itself is never a value: the option before it
// is missing its value. Other words that start with "-" ("-5", "-x") are values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace velto::cli {

// A required positional argument.
CLI::Option* addArgument(CLI::App& app, const std::string& name, std::string& target,
                         const std::string& help);

// An optional text value. An empty value ("--workspace ''") is present and empty.
CLI::Option* addTextOption(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                           const std::string& help);

// A text value the command line must contain; the value itself may be empty.
CLI::Option* addRequiredTextOption(CLI::App& app, const std::string& name, std::string& target,
                                   const std::string& help);

// A whole number: an optional sign and decimal digits, within the 64-bit range. No octal,
// hexadecimal, blanks or saturation; anything else is a validation error.
CLI::Option* addIntegerOption(CLI::App& app, const std::string& name, std::optional<std::int64_t>& target,
                              const std::string& help);

// A floating-point number: the whole text must read as a C-locale double ("1e3", "-0.5",
// "inf" and "nan" do; leading blanks and "1,5" do not).
CLI::Option* addNumberOption(CLI::App& app, const std::string& name, std::optional<double>& target,
                             const std::string& help);

// A list: after the option name every value up to the next option; repeated occurrences
// add to the list. Each word is one item: no bracket, comma or "{}" list syntax. `names`
// may hold a short name too ("--input,-i").
CLI::Option* addListOption(CLI::App& app, const std::string& names, std::vector<std::string>& target,
                           const std::string& help);

// A flag, off unless given.
CLI::Option* addFlag(CLI::App& app, const std::string& name, bool& target, const std::string& help);

// Parses the words of a command line (without the program's name) into `root` and its
// subcommands. Each value of an option is first put right behind a name of that option,
// also where the words ran several values of a list together or attached one ("--input=a",
// "-ia"), so that the parser guesses nothing about which word is a value. `command`
// follows the words into the subcommand they name, also when the parse throws.
void parseCommandLine(CLI::App& root, const std::vector<std::string>& words, const CLI::App*& command);

// The help texts of the provider options, shared by the group and by doctor's own four.
namespace help_text {
inline constexpr const char* workspace = "Workspace root path (defaults to VELTO_WORKSPACE)";
inline constexpr const char* provider = "Provider (openai|apple|auto) or set VELTO_PROVIDER";
inline constexpr const char* apiKey = "OpenAI API key (or set OPENAI_API_KEY / VELTO_OPENAI_API_KEY)";
inline constexpr const char* model = "OpenAI model (or set VELTO_OPENAI_MODEL)";
inline constexpr const char* baseURL = "OpenAI base URL (or set VELTO_OPENAI_BASE_URL)";
inline constexpr const char* temperature = "Sampling temperature";
inline constexpr const char* maxTokens = "Max output tokens";
inline constexpr const char* json = "Output JSON";
inline constexpr const char* pretty = "Pretty print JSON";
}  // namespace help_text

// --workspace, handed on as typed (no trimming).
struct WorkspaceOptions {
    std::optional<std::string> workspace;
};
void addWorkspaceOptions(CLI::App& app, WorkspaceOptions& options);

// --provider, --api-key, --model, --base-url, --temperature, --max-tokens; no defaults here:
// the environment and built-in fallbacks belong to whoever reads the group.
struct ProviderOptions {
    std::optional<std::string> provider;
    std::optional<std::string> apiKey;
    std::optional<std::string> model;
    std::optional<std::string> baseURL;
    std::optional<double> temperature;
    std::optional<std::int64_t> maxTokens;
};
void addProviderOptions(CLI::App& app, ProviderOptions& options);

// --json and --pretty. --pretty only changes the layout of JSON output.
struct OutputOptions {
    bool json = false;
    bool pretty = false;
};
void addOutputOptions(CLI::App& app, OutputOptions& options);

}  // namespace velto::cli
