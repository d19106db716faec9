#pragma once

// A temporary sandbox for running the built velto binary: HOME and the XDG folders below
// it, no VELTO_* or provider variables, the sandbox as the current folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::testing {

class AdminSandbox : public ::testing::Test {
protected:
    // The folder the binary runs in, as the binary itself names it (no symbolic links).
    std::string root() const { return std::filesystem::canonical(sandbox_.path()).string(); }
    std::string home() const { return root() + "/home"; }

    ProcessOptions options(const std::map<std::string, std::string>& environment = {}) const {
        ProcessOptions result = isolatedOptions(sandbox_.path());
        for (const auto& [name, value] : environment) {
            result.environment[name] = value;
        }
        return result;
    }

    ProcessResult velto(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment = {}) const {
        return runVelto(arguments, options(environment));
    }

    // Writes a file below the sandbox and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const {
        sandbox_.write(relative, content);
        return root() + "/" + relative;
    }

    std::string read(const std::string& relative) const { return sandbox_.read(relative); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(sandbox_.path() / relative); }

    // What a validation error prints: the message, the command's usage, where its help is.
    static std::string validationReport(const std::string& message, const std::string& command,
                                        const std::string& usageTail) {
        return "Error: " + message + "\nUsage: velto " + command + " " + usageTail + "\n  See 'velto " + command +
               " --help' for more information.\n";
    }

    TempDir sandbox_;
};

}  // namespace velto::testing
