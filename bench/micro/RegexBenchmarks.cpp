#include <benchmark/benchmark.h>

#include <string>

#include "veltokit/foundation/Regex.hpp"

namespace velto::bench {
namespace {

// A search that runs away over a value of state.range(0) characters, to its stop: the
// work a hostile pattern costs at each check of a typed value, in proportion to its length.
void runawaySearch(benchmark::State& state) {
    const auto regex = Regex::compile("^(a+)+$");
    const std::string value = std::string(static_cast<std::size_t>(state.range(0)) - 1, 'a') + "!";
    for (auto _ : state) benchmark::DoNotOptimize(regex->searchFirst(value).outcome);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(runawaySearch)->Arg(31)->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

// An honest match_regex over a long reply: every start reads to the end of its line.
void lineSearchOverAReply(benchmark::State& state) {
    const auto regex = Regex::compile(".*verdict: (\\w+)");
    std::string reply;
    while (reply.size() < static_cast<std::size_t>(state.range(0))) reply += std::string(80, 'x') + "\n";
    reply += "the verdict: approved\n";
    for (auto _ : state) benchmark::DoNotOptimize(regex->searchFirst(reply).outcome);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(lineSearchOverAReply)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto::bench
