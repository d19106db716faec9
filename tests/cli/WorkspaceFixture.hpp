#pragma once

// A temporary workspace with Promptfiles, run through the built velto binary with an
// isolated environment (HOME, XDG_* below the temporary folder, no VELTO_* or keys).

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::testing {

// A prompt id: a UUID ending in the given digits ("00000000-0000-4000-8000-000000000007").
inline std::string promptId(int n) {
    std::string digits = std::to_string(n);
    return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// A Promptfile with an id, a title and a body; `extraFrontMatter` goes in as it stands.
inline std::string promptfile(const std::string& id, const std::string& title, const std::string& body,
                              const std::string& extraFrontMatter = {}) {
    return "---\nid: " + id + "\ntitle: " + title + "\npulse_mode: strategy\npulse_vibe: focused\n" +
           extraFrontMatter + "---\n" + body + "\n";
}

class CliWorkspace {
public:
    CliWorkspace() : options_(isolatedOptions(temp_.path())) {}

    std::filesystem::path root() const { return temp_ / "ws"; }
    std::filesystem::path path(const std::string& relative) const { return root() / relative; }

    std::filesystem::path write(const std::string& relative, const std::string& content) const {
        return temp_.write("ws/" + relative, content);
    }
    std::string read(const std::string& relative) const { return readFile(path(relative)); }

    ProcessOptions& options() { return options_; }
    void setEnv(const std::string& name, const std::string& value) { options_.environment[name] = value; }

    // Runs `velto <command> <arguments...> --workspace <root>`.
    ProcessResult velto(const std::string& command, std::vector<std::string> arguments = {}) const {
        arguments.insert(arguments.begin(), command);
        arguments.push_back("--workspace");
        arguments.push_back(root().string());
        return runVelto(arguments, options_);
    }

    const TempDir& temp() const { return temp_; }

private:
    TempDir temp_;
    ProcessOptions options_;
};

}  // namespace velto::testing
