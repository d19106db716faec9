#include <benchmark/benchmark.h>

#include "Samples.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::bench {
namespace {

// One Promptfile text to a PromptDocument: front matter split, YAML, field checks,
// placeholder check.
void parsePromptfile(benchmark::State& state) {
    const auto& texts = samplePromptfiles();
    const PromptfileParser parser;
    std::size_t i = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ % texts.size()];
        benchmark::DoNotOptimize(parser.parse(text, "sample.velto.md"));
        bytes += static_cast<std::int64_t>(text.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(parsePromptfile);

}  // namespace
}  // namespace velto::bench
