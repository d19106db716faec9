#include "cli/CommandTree.hpp"

#include "cli/CommandErrors.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {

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
    root_.require_subcommand(0, 1);
    // Wide enough for the longest option with its placeholder; subcommands share it.
    root_.get_formatter()->column_width(32);
    for (const auto& entry : commands) {
        CLI::App* command = root_.add_subcommand(entry.name, entry.abstract);
        commands_.emplace(command, entry.make(*command));
        for (CLI::Option* option : command->get_options()) {
            if (option->get_positional() && option->get_required()) {
                arguments_.emplace_back(command, option);
            }
        }
    }
    // An empty group keeps it out of the root help's list.
    helpCommand_ = root_.add_subcommand("help", "Show help for the tool or one of its subcommands.");
    helpCommand_->group("");
    helpCommand_->add_option("subcommand", helpTopic_, "The subcommand to show help for");
}

void CommandTree::parse(int argc, const char* const* argv) {
    // A list option takes every value up to the next option, also a last word that a
    // required argument still waits for (`new --tag a b Title` leaves no title). The parser
    // would hold such words back for required arguments, so they are optional while it runs
    // and checked here afterwards; help and usage still show them as required.
    struct RequiredAgain {
        decltype(arguments_)& arguments;
        ~RequiredAgain() {
            for (const auto& [_, argument] : arguments) {
                argument->required();
            }
        }
    } requiredAgain{arguments_};
    for (const auto& [_, argument] : arguments_) {
        argument->required(false);
    }
    root_.parse(argc, argv);
    for (const auto& [command, argument] : arguments_) {
        if (command == &selected() && argument->count() == 0) {
            throw CLI::RequiredError(argument->get_name());
        }
    }
}

std::string CommandTree::runSelected() {
    const CLI::App& command = selected();
    if (&command == &root_) {
        return help();
    }
    if (&command == helpCommand_) {
        if (helpTopic_.empty()) {
            return root_.get_formatter()->make_help(&root_, root_.get_name(), CLI::AppFormatMode::Normal);
        }
        for (const auto& [subcommand, _] : commands_) {
            if (subcommand->get_name() == helpTopic_) {
                return subcommand->help(root_.get_name());
            }
        }
        throw ValidationError("Unknown subcommand '" + helpTopic_ + "'");
    }
    commands_.at(&command)->run();
    return {};
}

const CLI::App& CommandTree::selected() const {
    auto chosen = root_.get_subcommands();
    return chosen.empty() ? root_ : *chosen.front();
}

std::string CommandTree::help() const { return root_.help(); }

std::string CommandTree::commandPath(const CLI::App& command) {
    std::string path = command.get_name();
    for (const CLI::App* parent = command.get_parent(); parent != nullptr; parent = parent->get_parent()) {
        path = parent->get_name() + " " + path;
    }
    return path;
}

}  // namespace velto::cli
