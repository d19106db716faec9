// The palette's search on 10,000 prompts, one keystroke at a time, beside a baseline that
// only lower-cases and byte-searches each prompt's title and tags.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "WorkspaceGenerator.hpp"
#include "app/model/state/PromptSearch.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::bench {
namespace {

using app::PromptSearchIndex;
using app::PromptSearchScope;

constexpr std::size_t promptCount = 10000;

// Generated prompts, parsed and sorted by title as a load leaves them.
const std::vector<PromptDocument>& prompts() {
    static const std::vector<PromptDocument> list = [] {
        const WorkspaceGenerator generator(1);
        const PromptfileParser parser;
        std::vector<PromptDocument> documents;
        documents.reserve(promptCount);
        for (std::size_t i = 0; i < promptCount; ++i) {
            documents.push_back(parser.parse(generator.promptfile(i), generator.relativePath(i)));
        }
        std::stable_sort(documents.begin(), documents.end(), [](const PromptDocument& a, const PromptDocument& b) {
            return text::toNFC(a.title) < text::toNFC(b.title);
        });
        return documents;
    }();
    return list;
}

const PromptSearchIndex& searchIndex() {
    static const PromptSearchIndex index(prompts());
    return index;
}

// What a person types into the palette, one keystroke at a time: every prefix of these.
const std::vector<std::string>& keystrokes() {
    static const std::vector<std::string> typed = [] {
        const std::vector<std::string> queries = {"release notes", "Customer reply", "\u00dcbersicht", "tag:launch",
                                                  "mode:support",  "tribe:tribe-1",  "na\u00efve plan",   "weekly memo"};
        std::vector<std::string> prefixes;
        for (const std::string& query : queries) {
            std::string prefix;
            for (char32_t c : text::codePoints(query)) {
                text::appendUtf8(prefix, c);
                prefixes.push_back(prefix);
            }
        }
        return prefixes;
    }();
    return typed;
}

// Lower-cases the needle and each prompt's title and tags, and byte-searches them.
void searchBaseline(benchmark::State& state) {
    const auto& list = prompts();
    const auto& typed = keystrokes();
    std::size_t k = 0;
    for (auto _ : state) {
        const std::string needle = text::lowercased(typed[k++ % typed.size()]);
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < list.size(); ++i) {
            bool hit = text::lowercased(list[i].title).find(needle) != std::string::npos;
            for (std::size_t t = 0; !hit && t < list[i].tags.size(); ++t) {
                hit = text::lowercased(list[i].tags[t]).find(needle) != std::string::npos;
            }
            if (hit) found.push_back(i);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(searchBaseline)->Unit(benchmark::kMicrosecond);

// The per-keystroke road of the palette: the positions of the matching prompts.
void filteredPromptPositions(benchmark::State& state) {
    const auto& index = searchIndex();
    const auto& typed = keystrokes();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.matches(typed[k++ % typed.size()], PromptSearchScope::all));
    }
}
BENCHMARK(filteredPromptPositions)->Unit(benchmark::kMicrosecond);

// The same with a copy of every matching document.
void filteredPrompts(benchmark::State& state) {
    const auto& list = prompts();
    const auto& index = searchIndex();
    const auto& typed = keystrokes();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::filteredPrompts(list, index, typed[k++ % typed.size()], PromptSearchScope::all));
    }
}
// Copies cost far more than the search: a few runs through the keystrokes are enough.
BENCHMARK(filteredPrompts)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void searchSuggestions(benchmark::State& state) {
    const auto& list = prompts();
    const auto& index = searchIndex();
    const auto& typed = keystrokes();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.suggestions(list, typed[k++ % typed.size()], PromptSearchScope::all));
    }
}
BENCHMARK(searchSuggestions)->Unit(benchmark::kMicrosecond);

// Worked out once per load, on the load's worker.
void searchIndexBuild(benchmark::State& state) {
    const auto& list = prompts();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PromptSearchIndex(list));
    }
}
BENCHMARK(searchIndexBuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto::bench
