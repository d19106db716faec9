#include "app/model/PromptLoading.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/foundation/ParallelFor.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {

namespace fs = std::filesystem;

namespace {

// One indexed Promptfile read again: its document, or the line that reports the failure.
struct Reparsed {
    std::optional<PromptDocument> document;
    std::string failure;
};

void printLine(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Stable, by code point of the NFC title; the keys are worked out once per document.
std::vector<PromptDocument> sortedByTitle(std::vector<PromptDocument> documents) {
    std::vector<std::string> keys;
    keys.reserve(documents.size());
    for (const PromptDocument& document : documents) keys.push_back(text::toNFC(document.title));
    std::vector<std::size_t> order(documents.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<PromptDocument> sorted;
    sorted.reserve(documents.size());
    for (std::size_t i : order) sorted.push_back(std::move(documents[i]));
    return sorted;
}

}  // namespace

PromptLoad loadWorkspacePrompts(const std::string& workspacePath, const std::function<void()>& betweenPasses) {
    PromptLoad load;
    const Workspace workspace{fs::path(workspacePath)};
    const Indexer indexer(workspace);
    PromptIndex index;
    try {
        index = indexer.buildIndex();
    } catch (const std::exception& error) {
        load.error = error.what();
        return load;
    }
    try {
        indexer.writeIndex(index);
    } catch (const std::exception&) {
        // A read-only cache folder must not keep the prompts from loading.
    }
    if (betweenPasses) betweenPasses();

    // The files may have changed since the build: each is read and parsed again, on every
    // core, and the results are taken in index order.
    const PromptfileParser parser;
    std::vector<Reparsed> reparsed = mapInParallel<std::size_t, Reparsed>(
        [&](const std::function<void(std::size_t)>& add) {
            for (std::size_t i = 0; i < index.prompts.size(); ++i) add(i);
        },
        [&](std::size_t& i) {
            const PromptIndexEntry& entry = index.prompts[i];
            const std::string path = workspace.resolvePath(entry.path);
            try {
                return Reparsed{parser.parseAt(path), {}};
            } catch (const std::exception& error) {
                return Reparsed{std::nullopt, "Failed to parse " + entry.path + ": " + error.what()};
            }
        });

    std::vector<PromptDocument> documents;
    documents.reserve(reparsed.size());
    for (Reparsed& item : reparsed) {
        if (item.document) {
            documents.push_back(std::move(*item.document));
        } else {
            printLine(item.failure);
        }
    }
    load.prompts = sortedByTitle(std::move(documents));
    load.searchIndex = PromptSearchIndex(load.prompts);
    return load;
}

void seedWorkspaceIfNeeded(const fs::path& workspacePath, const fs::path& source) {
    try {
        DefaultPromptInstaller::install(source, workspacePath, false, true);
    } catch (const std::exception&) {
        // Seeding is a courtesy: a workspace without the defaults still works.
    }
}

std::vector<fs::path> defaultPromptsCandidates() {
    std::vector<fs::path> candidates;
    if (auto bundled = DefaultPromptInstaller::bundledSourceURL()) candidates.push_back(std::move(*bundled));
#ifdef VELTO_SOURCE_PROMPTS_DIR
    candidates.emplace_back(VELTO_SOURCE_PROMPTS_DIR);
#endif
    return candidates;
}

std::optional<fs::path> firstExistingPath(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace velto::app
