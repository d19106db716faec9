/*
 * Times rendering the 64 sample prompts three ways: validation plus substitution of an already
 * parsed document, substitution of a bare body, and parsing followed by rendering. Each iteration
 * takes the next sample in turn, wrapping after the last, so every sample is rendered equally
 * often.
 */
#include <benchmark/benchmark.h>

#include "Samples.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto::bench {
namespace {

// Validation of every declared input (defaults, allowed values, patterns, types) and
// substitution.
void renderDocument(benchmark::State& state) {
    const auto& documents = sampleDocuments();
    const std::vector<InputValues>& values = sampleValuesByDocument();
    const TemplateRenderer renderer;
    std::size_t i = 0;
    for (auto _ : state) {
        // The same position picks the document and its own values, since sampleValuesByDocument is
        // ordered like sampleDocuments.
        const std::size_t at = i++ % documents.size();
        benchmark::DoNotOptimize(renderer.render(documents[at], values[at]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(renderDocument);

// Substitution alone.
void renderTemplate(benchmark::State& state) {
    const auto& documents = sampleDocuments();
    const InputValues& values = sampleValues();
    const TemplateRenderer renderer;
    std::size_t i = 0;
    for (auto _ : state) {
        // Every sample gets the same full value set here, since the body passed alone carries no
        // list of declared names to filter by.
        benchmark::DoNotOptimize(renderer.render(std::string_view(documents[i++ % documents.size()].body), values));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(renderTemplate);

// What `velto render` and a run do per prompt: parse, then validate and render.
void parseAndRender(benchmark::State& state) {
    const auto& texts = samplePromptfiles();
    const std::vector<InputValues>& values = sampleValuesByDocument();
    const PromptfileParser parser;
    const TemplateRenderer renderer;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t at = i++ % texts.size();
        benchmark::DoNotOptimize(renderer.render(parser.parse(texts[at], "sample.velto.md"), values[at]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parseAndRender);

}  // namespace
}  // namespace velto::bench
