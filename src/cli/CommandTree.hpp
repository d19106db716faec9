#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Command.hpp"

namespace velto::cli {

// One subcommand of the root: its name, its abstract and how to build it.
struct CommandEntry {
    std::string name;
    std::string abstract;
    CommandFactory make;
};

// The tool's twelve subcommands in the order of the root help.
const std::vector<CommandEntry>& veltoCommands();

// The `velto` root command with its subcommands and a hidden `help [subcommand]`.
class CommandTree {
public:
    explicit CommandTree(const std::vector<CommandEntry>& commands = veltoCommands());
    CommandTree(const CommandTree&) = delete;
    CommandTree& operator=(const CommandTree&) = delete;

    // Parses the process arguments (see parseCommandLine()); parser errors, help and
    // version requests are thrown as CLI11 exceptions.
    void parse(int argc, const char* const* argv);

    // Runs what was chosen: the subcommand, or the help. Returns the text to print on
    // standard output when the choice was a help request, else an empty string.
    std::string runSelected();

    // The command being parsed or run (the root when no subcommand was chosen).
    const CLI::App& selected() const;

    // The help of the command being parsed (the root when none).
    std::string help() const;

    // "velto" or "velto <subcommand>".
    static std::string commandPath(const CLI::App& command);

private:
    CLI::App root_;
    CLI::App* helpCommand_ = nullptr;
    std::string helpTopic_;
    std::map<const CLI::App*, std::unique_ptr<Command>> commands_;
    // The subcommand the words name, known before the parser has chosen it.
    const CLI::App* named_ = nullptr;
};

}  // namespace velto::cli
