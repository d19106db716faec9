#pragma once

// The twelve subcommands, one file each; every file defines its command's factory.
// A command's work goes into its own run(): print through cli/Output.hpp, throw
// ValidationError (64) for bad input it detects itself, let every other error pass on
// (1). Helpers that several commands share live in their own files under src/cli/.

#include "cli/Command.hpp"

namespace velto::cli {

std::unique_ptr<Command> makeParseCommand(CLI::App& app);
std::unique_ptr<Command> makeRenderCommand(CLI::App& app);
std::unique_ptr<Command> makeNewCommand(CLI::App& app);
std::unique_ptr<Command> makeListCommand(CLI::App& app);
std::unique_ptr<Command> makeShowCommand(CLI::App& app);
std::unique_ptr<Command> makeRunCommand(CLI::App& app);
std::unique_ptr<Command> makeTestCommand(CLI::App& app);
std::unique_ptr<Command> makeInstallDefaultsCommand(CLI::App& app);
std::unique_ptr<Command> makeReindexCommand(CLI::App& app);
std::unique_ptr<Command> makeDoctorCommand(CLI::App& app);
std::unique_ptr<Command> makeLinkCliCommand(CLI::App& app);
std::unique_ptr<Command> makeWatchCommand(CLI::App& app);

}  // namespace velto::cli
