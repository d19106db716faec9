#pragma once

#include <functional>
#include <memory>

namespace CLI {
class App;
}

namespace velto::cli {

// One subcommand. Its constructor declares the arguments, options and flags on the
// subcommand's parser, bound to its own members; `run()` is called once after the whole
// command line has been parsed into them. Errors are thrown, never printed: the process
// entry turns them into the message and the exit status.
class Command {
public:
    virtual ~Command() = default;
    virtual void run() = 0;
};

// Builds a command and declares its command line on `app`.
using CommandFactory = std::function<std::unique_ptr<Command>(CLI::App& app)>;

}  // namespace velto::cli
