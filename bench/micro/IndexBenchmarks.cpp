/*
 * Times building a prompt index from a generated workspace on disk, and turning a built index into
 * its file text and back; encode and decode share the one index sampleIndex builds, and decode
 * parses text encoded once before its loop.
 */
#include <benchmark/benchmark.h>

#include "Samples.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/indexing/Indexer.hpp"

namespace velto::bench {
namespace {

// Scan, read and parse every Promptfile, sort by title.
void indexBuild(benchmark::State& state) {
    // The workspace is written, or reused for the same count, before the loop, so only the scan
    // and parse of its files are timed.
    const Indexer indexer(Workspace(sampleWorkspace(static_cast<std::size_t>(state.range(0)))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(indexer.buildIndex());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(indexBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

const PromptIndex& sampleIndex(std::size_t count) {
    // Built on the first call and kept; every later call returns that same index, whatever count
    // it passes.
    static const PromptIndex index = Indexer(Workspace(sampleWorkspace(count))).buildIndex();
    return index;
}

// The index file's text: pretty-printed, keys sorted.
void indexEncode(benchmark::State& state) {
    const PromptIndex& index = sampleIndex(10000);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::string text = index.encode();
        bytes += static_cast<std::int64_t>(text.size());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(indexEncode)->Unit(benchmark::kMillisecond);

// The index file's text back to a PromptIndex, strictly.
void indexDecode(benchmark::State& state) {
    const std::string text = sampleIndex(10000).encode();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PromptIndex::decode(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(indexDecode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto::bench
