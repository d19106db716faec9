/*
 * Builds the `velto` root app from the command entries, keeps each subcommand's Command keyed by
 * its CLI::App, and runs the one chosen after parsing. parse() must come before runSelected().
 * selected() takes the parser's chosen subcommand, else the one the words named, else the root.
 * The hidden `help` subcommand is answered here, not by a Command.
 */
#include "cli/CommandTree.hpp"

#include <algorithm>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {

// Built once, on the first call, and shared by every later call. Its order is the order in which
// the subcommands are added, and so the order of the root help.
const std::vector<CommandEntry>& veltoCommands() {
    static const std::vector<CommandEntry> commands = {
        {"parse", "Parse a Promptfile and output its structure as JSON.", makeParseCommand},
        {"render", "Render a Promptfile with the specified inputs.", makeRenderCommand},
        {"new", "Create a new Promptfile with a fresh UUID.", makeNewCommand},
        {"list", "List prompts from the workspace index.", makeListCommand},
        {"show", "Show a single prompt by id.", makeShowCommand},
        {"run", "Run a prompt by id using the configured LLM provider.", makeRunCommand},
        {"test", "Run tests for a prompt by id.", makeTestCommand},
        {"install-defaults", "Install bundled default prompts into a workspace.", makeInstallDefaultsCommand},
        {"reindex", "Rebuild the workspace index.", makeReindexCommand},
        {"doctor", "Run workspace and provider diagnostics without prompt generation.", makeDoctorCommand},
        {"link-cli", "Install or update a stable velto symlink on your PATH.", makeLinkCliCommand},
        {"watch", "Watch the workspace and auto-reindex on changes.", makeWatchCommand},
    };
    return commands;
}

CommandTree::CommandTree(const std::vector<CommandEntry>& commands)
    : root_("A minimalist PromptOps CLI for managing and running Promptfiles.", "velto") {
    root_.set_version_flag("--version", VELTO_VERSION);
    // At most one subcommand and none required: a bare "velto" parses, and runSelected() then
    // returns the root help.
    root_.require_subcommand(0, 1);
    // Wide enough for the longest option with its placeholder; subcommands share it.
    root_.get_formatter()->column_width(32);
    for (const auto& entry : commands) {
        CLI::App* command = root_.add_subcommand(entry.name, entry.abstract);
        // The factory declares its options on the subcommand it is given. The Command it returns
        // is what runSelected() later runs when that App is chosen.
        commands_.emplace(command, entry.make(*command));
    }
    // An empty group keeps it out of the root help's list.
    helpCommand_ = root_.add_subcommand("help", "Show help for the tool or one of its subcommands.");
    helpCommand_->group("");
    helpCommand_->add_option("subcommand", helpTopic_, "The subcommand to show help for");
}

void CommandTree::parse(int argc, const char* const* argv) {
    // Skips argv[0], the program name; min keeps the range empty when argc is 0.
    parseCommandLine(root_, std::vector<std::string>(argv + std::min(argc, 1), argv + argc), named_);
}

std::string CommandTree::runSelected() {
    const CLI::App& command = selected();
    if (&command == &root_) {
        return help();
    }
    if (&command == helpCommand_) {
        if (helpTopic_.empty()) {
            // Asked of the formatter directly: once `help` is the chosen subcommand, the root's
            // own help() would describe that subcommand instead.
            return root_.get_formatter()->make_help(&root_, root_.get_name(), CLI::AppFormatMode::Normal);
        }
        // The topic must equal a subcommand's name exactly. An unknown one throws ValidationError,
        // which is reported with the usage.
        for (const auto& [subcommand, _] : commands_) {
            if (subcommand->get_name() == helpTopic_) {
                return subcommand->help(root_.get_name());
            }
        }
        throw ValidationError("Unknown subcommand '" + helpTopic_ + "'");
    }
    // Every other subcommand was registered in the constructor, so at() finds its Command.
    commands_.at(&command)->run();
    return {};
}

const CLI::App& CommandTree::selected() const {
    // named_ covers a parse that threw before the parser recorded a subcommand, so the error still
    // shows that subcommand's usage.
    auto chosen = root_.get_subcommands();
    if (!chosen.empty()) return *chosen.front();
    return named_ != nullptr ? *named_ : root_;
}

std::string CommandTree::help() const { return root_.help(); }

std::string CommandTree::commandPath(const CLI::App& command) {
    std::string path = command.get_name();
    // Prepends each ancestor's name, e.g. "run" under the root gives "velto run".
    for (const CLI::App* parent = command.get_parent(); parent != nullptr; parent = parent->get_parent()) {
        path = parent->get_name() + " " + path;
    }
    return path;
}

}  // namespace velto::cli
