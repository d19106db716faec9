#include "cli/ProcessEntry.hpp"

#include <exception>
#include <string>

#include "cli/CommandErrors.hpp"
#include "cli/CommandTree.hpp"
#include "cli/Output.hpp"

namespace velto::cli {

namespace {

int reportError(const std::string& message) {
    writeStandardError("Error: " + message + "\n");
    return exitFailure;
}

int reportValidationError(const CLI::App& command, const std::string& message) {
    std::string path = CommandTree::commandPath(command);
    writeStandardError("Error: " + message + "\n" + CLI::Formatter().make_usage(&command, path) + "  See '" +
                       path + " --help' for more information.\n");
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
        return reportValidationError(tree.selected(), error.what());
    } catch (const ValidationError& error) {
        return reportValidationError(tree.selected(), error.what());
    } catch (const ExitCodeError& exit) {
        return exit.status();
    } catch (const std::exception& error) {
        return reportError(error.what());
    } catch (...) {
        return reportError("An unknown error occurred.");
    }
}

}  // namespace velto::cli
