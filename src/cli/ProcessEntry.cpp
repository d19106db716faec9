#include "cli/ProcessEntry.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandErrors.hpp"
#include "cli/CommandTree.hpp"
#include "cli/Output.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::cli {

namespace {

constexpr std::string_view keyOption = "--api-key";

// The values given to --api-key on the command line, whether the command takes the option
// or not: a parser error lists the arguments it did not expect as they were written.
std::vector<std::string> keysOnCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> keys;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == keyOption && i + 1 < argc) {
            keys.emplace_back(argv[i + 1]);
        } else if (argument.starts_with(keyOption) && argument.size() > keyOption.size() &&
                   argument[keyOption.size()] == '=') {
            keys.emplace_back(argument.substr(keyOption.size() + 1));
        }
    }
    return keys;
}

// `message` with each key that is long enough to be a secret replaced, and a piece of one
// left where a quote of the command line was cut.
std::string withoutKeys(std::string message, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) message = text::redactingSecretInQuote(message, key);
    return message;
}

// Messages quote files, servers and the command line: their control characters are shown as
// escapes, after any key has been taken out of them.
int reportError(const std::string& message) {
    writeStandardError("Error: " + text::terminalSafe(message) + "\n");
    return exitFailure;
}

int reportValidationError(const CLI::App& command, const std::string& message) {
    std::string path = CommandTree::commandPath(command);
    writeStandardError("Error: " + text::terminalSafe(message) + "\n" + CLI::Formatter().make_usage(&command, path) +
                       "  See '" + path + " --help' for more information.\n");
    return exitValidation;
}

// Help and version text; stdout may still fail (a full disk, a closed terminal).
int printRequested(const std::string& text) {
    try {
        writeStandardOutput(text);
        return exitSuccess;
    } catch (const std::exception& error) {
        return reportError(error.what());
    }
}

}  // namespace

int runTool(int argc, const char* const* argv) {
    CommandTree tree;
    return runTool(tree, argc, argv);
}

int runTool(CommandTree& tree, int argc, const char* const* argv) {
    // No message repeats a key given on the command line (an option the command does not
    // take is echoed back by the parser).
    const std::vector<std::string> keys = keysOnCommandLine(argc, argv);
    const auto shown = [&keys](const char* message) { return withoutKeys(message, keys); };
    try {
        tree.parse(argc, argv);
        std::string help = tree.runSelected();
        return help.empty() ? exitSuccess : printRequested(help);
    } catch (const CLI::CallForHelp&) {
        return printRequested(tree.help());
    } catch (const CLI::CallForAllHelp&) {
        return printRequested(tree.help());
    } catch (const CLI::CallForVersion& version) {
        return printRequested(std::string(version.what()) + "\n");
    } catch (const CLI::ParseError& error) {
        return reportValidationError(tree.selected(), shown(error.what()));
    } catch (const ValidationError& error) {
        return reportValidationError(tree.selected(), shown(error.what()));
    } catch (const ExitCodeError& exit) {
        return exit.status();
    } catch (const std::exception& error) {
        return reportError(shown(error.what()));
    } catch (...) {
        return reportError("An unknown error occurred.");
    }
}

}  // namespace velto::cli
