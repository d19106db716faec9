#pragma once

// Realistic, valid Promptfiles for the benchmarks, the same bytes for the same seed on
// every machine: every choice comes from a counter-based generator keyed by the seed and
// the prompt's number, so prompt i does not depend on how many came before it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace velto::bench {

class WorkspaceGenerator {
public:
    explicit WorkspaceGenerator(std::uint64_t seed) : seed_(seed) {}

    // The text of Promptfile number `index`: front matter with inputs of all six types,
    // an output spec and declared tests, then a body of a few hundred words whose
    // placeholders name only declared inputs.
    std::string promptfile(std::size_t index) const;

    // Where Promptfile number `index` lives, relative to the workspace root
    // ("writing/project-004/drafts/launch-brief-00017.velto.md").
    std::string relativePath(std::size_t index) const;

    // Writes `count` Promptfiles below `root`, plus what a real workspace also holds and
    // the scan must pass over: skipped folders (cache, runs, .git, dist, tmp, ...) and
    // hidden folders holding Promptfile-named files, and other files (README.md, notes).
    // The root must not exist yet or be empty. Files get a fixed modification time, so
    // an index of the workspace has the same bytes on every machine (but its date).
    void writeWorkspace(const std::filesystem::path& root, std::size_t count) const;

    // A value for every input name the generator uses, valid for every prompt it makes:
    // rendering any generated Promptfile with these values succeeds.
    static const std::map<std::string, std::string>& inputValues();

private:
    std::uint64_t seed_;
};

}  // namespace velto::bench
