/*
 * Builds the micro-benchmarks' shared inputs once each in function-local statics, all from
 * generator seed 1. Each first call pulls in what it derives from: parsed documents from the
 * texts, per-document values from the documents and the full set. Workspaces on disk are made per
 * requested count and removed when the static holder is destroyed at exit.
 */
#include "Samples.hpp"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "WorkspaceGenerator.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::bench {
namespace {

constexpr std::uint64_t seed = 1;

// Temporary workspaces, removed at exit.
class Workspaces {
public:
    ~Workspaces() {
        std::error_code ignored;
        // Removes the mkdtemp folder, the parent of each stored workspace root, with everything in
        // it; errors are ignored.
        for (const auto& [_, path] : paths_) std::filesystem::remove_all(path.parent_path(), ignored);
    }

    const std::filesystem::path& get(std::size_t count) {
        // A repeated count returns the stored root; a new count gets its own temporary folder with
        // the workspace in its workspace subfolder.
        auto found = paths_.find(count);
        if (found != paths_.end()) return found->second;
        std::string pattern = (std::filesystem::temp_directory_path() / "velto-bench-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in pattern in place.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot make a temporary folder");
        const std::filesystem::path root = std::filesystem::path(pattern) / "workspace";
        WorkspaceGenerator(seed).writeWorkspace(root, count);
        return paths_.emplace(count, root).first->second;
    }

private:
    std::map<std::size_t, std::filesystem::path> paths_;
};

}  // namespace

const std::vector<std::string>& samplePromptfiles() {
    static const std::vector<std::string> texts = [] {
        const WorkspaceGenerator generator(seed);
        std::vector<std::string> result;
        for (std::size_t i = 0; i < 64; ++i) result.push_back(generator.promptfile(i));
        return result;
    }();
    return texts;
}

const std::vector<PromptDocument>& sampleDocuments() {
    static const std::vector<PromptDocument> documents = [] {
        const PromptfileParser parser;
        std::vector<PromptDocument> result;
        for (const std::string& text : samplePromptfiles()) result.push_back(parser.parse(text, "sample.velto.md"));
        return result;
    }();
    return documents;
}

const InputValues& sampleValues() {
    static const InputValues values = [] {
        InputValues result;
        for (const auto& [name, value] : WorkspaceGenerator::inputValues()) result.emplace(name, value);
        return result;
    }();
    return values;
}

const std::vector<InputValues>& sampleValuesByDocument() {
    static const std::vector<InputValues> values = [] {
        std::vector<InputValues> result;
        for (const PromptDocument& document : sampleDocuments()) {
            InputValues declared;
            for (const auto& [name, value] : sampleValues()) {
                // Keeps only declared names, e.g. a document declaring topic, context, year,
                // use_bullets, tone and metadata gets just those six values.
                if (document.inputs.contains(name)) declared.emplace(name, value);
            }
            result.push_back(std::move(declared));
        }
        return result;
    }();
    return values;
}

const std::filesystem::path& sampleWorkspace(std::size_t count) {
    static Workspaces workspaces;
    return workspaces.get(count);
}

}  // namespace velto::bench
