#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::testing {

struct ProcessResult {
    int exitStatus = -1;  // the exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // The environment of the child. When `inheritEnvironment` is false, only these
    // variables are set (plus PATH from the parent unless given here).
    std::map<std::string, std::string> environment;
    bool inheritEnvironment = false;
    std::optional<std::string> workingDirectory;
    std::string standardInput;
    std::chrono::milliseconds timeout{60000};  // the child is killed after this long
};

// The "NAME=value" entries of the child's environment that `options` describe.
std::vector<std::string> buildEnvironment(const ProcessOptions& options);

// Closes `fd` unless it is already -1, and sets it to -1.
void closeIfOpen(int& fd);

// Runs `program` with `arguments` and collects its output and exit status.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

// Runs this test program again with `options`, for the tests `filter` names, disabled ones
// included. The whole filter runs there, whichever shard of a sharded run this one is.
ProcessResult runThisTestProgram(const std::string& filter, ProcessOptions options);

// Options that keep a child away from the real home: HOME and every XDG base folder below
// `root` (the home folder is created, the others are left to whatever needs them), PATH from the parent, nothing else
// inherited, so no VELTO_* or provider variables reach it. The child runs in `root`.
ProcessOptions isolatedOptions(const std::filesystem::path& root);

// Runs the built velto binary.
ProcessResult runVelto(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

// Path of the built velto binary and of the source tree.
std::string veltoBinary();
std::string sourceDirectory();

}  // namespace velto::testing
