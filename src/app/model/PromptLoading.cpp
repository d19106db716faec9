#include "app/model/PromptLoading.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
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

void printLine(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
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
    // The index file is written while the Promptfiles are read again. A failed write (a
    // read-only cache folder, say) must not keep the prompts from loading.
    const std::jthread writer([&indexer, &index] {
        try {
            indexer.writeIndex(index);
        } catch (const std::exception&) {
        }
    });
    if (betweenPasses) betweenPasses();

    // The files may have changed since the build: each is read and parsed again, on every
    // core, straight into its slot, with the key of its title for sorting.
    const std::size_t count = index.prompts.size();
    std::vector<std::optional<PromptDocument>> documents(count);
    std::vector<std::string> titleKeys(count);
    std::vector<std::string> failures(count);
    const PromptfileParser parser;
    mapInParallel<std::size_t, char>(
        [count](const std::function<void(std::size_t)>& add) {
            for (std::size_t i = 0; i < count; ++i) add(i);
        },
        [&](std::size_t& i) {
            const PromptIndexEntry& entry = index.prompts[i];
            try {
                documents[i] = parser.parseAt(workspace.resolvePath(entry.path));
                titleKeys[i] = text::toNFC(documents[i]->title);
            } catch (const std::exception& error) {
                failures[i] = "Failed to parse " + entry.path + ": " + error.what();
            }
            return char{};
        });

    // Stable, by code point of the NFC title (the byte order of NFC UTF-8): equal titles keep
    // the index's order.
    std::vector<std::size_t> order;
    order.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (documents[i]) {
            order.push_back(i);
        } else {
            printLine(failures[i]);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return titleKeys[a] < titleKeys[b]; });
    load.prompts.reserve(order.size());
    for (std::size_t i : order) load.prompts.push_back(std::move(*documents[i]));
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
