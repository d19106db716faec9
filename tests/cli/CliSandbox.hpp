#pragma once

// A temporary sandbox for running the built velto binary: HOME and the XDG folders below
// it, no VELTO_* or provider variables, the sandbox as the current folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::testing {

class CliSandbox : public ::testing::Test {
protected:
    // The folder the binary runs in, as the binary itself names it (no symbolic links).
    std::string root() const { return std::filesystem::canonical(sandbox_.path()).string(); }
    std::string home() const { return root() + "/home"; }

    ProcessResult velto(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment = {}) const {
        ProcessOptions options = isolatedOptions(sandbox_.path());
        for (const auto& [name, value] : environment) {
            options.environment[name] = value;
        }
        return runVelto(arguments, options);
    }

    // Writes a file below the sandbox and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const {
        sandbox_.write(relative, content);
        return root() + "/" + relative;
    }

    // A shell script below the sandbox, executable.
    std::string writeScript(const std::string& relative, const std::string& body) const {
        std::string path = write(relative, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }

    std::string read(const std::string& relative) const { return sandbox_.read(relative); }

    // A file of tests/data/cli.
    static std::string data(const std::string& name) { return readFile(std::string(VELTO_TEST_DATA_DIR) + "/cli/" + name); }

    // A path as JSON output shows it: every "/" as "\/".
    static std::string escapedSlashes(const std::string& text) {
        std::string escaped;
        for (char c : text) {
            if (c == '/') {
                escaped += '\\';
            }
            escaped += c;
        }
        return escaped;
    }

    // A golden file with "@FILE@" replaced by `path` as JSON writes it.
    static std::string golden(const std::string& name, const std::string& path) {
        std::string text = data(name);
        const std::string marker = "@FILE@";
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
            text.replace(at, marker.size(), escapedSlashes(path));
        }
        return text;
    }

    // What a validation error prints: the message, the command's usage, where its help is.
    static std::string validationReport(const std::string& message, const std::string& command,
                                        const std::string& usageTail) {
        return "Error: " + message + "\nUsage: velto " + command + " " + usageTail + "\n  See 'velto " + command +
               " --help' for more information.\n";
    }

    TempDir sandbox_;
};

}  // namespace velto::testing
