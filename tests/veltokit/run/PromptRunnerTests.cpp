/*
 * Checks that PromptRunner renders a prompt document with the caller's inputs and sends the text
 * as one user message, with the caller's options, to a shared provider. The PromptRunResult it
 * returns keeps the response's text, model and usage as given and adds how long the call took.
 * Render and provider errors come through as thrown, a render failure reaches the provider not at
 * all, and the runner works again after any failure. Also checked: durations cut to whole
 * milliseconds, concurrent runs that each time their own call, and the camelCase JSON form of
 * PromptRunResult with its optional usage.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeProvider.hpp"
#include "support/SampleDocument.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/run/PromptRunner.hpp"
#include "veltokit/run/RunCodec.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::FakeProvider;
using testing::sampleDocument;

// A required string input, so rendering throws missingRequiredInput when the caller leaves it out.
InputDefinition requiredText() {
    InputDefinition definition;
    definition.type = InputType::string;
    definition.required = true;
    return definition;
}

// Options that differ from the defaults, so the options the provider receives can be compared with
// what the caller passed.
LLMRequestOptions runOptions() {
    LLMRequestOptions options;
    options.model = "requested-model";
    options.temperature = 0.25;
    options.maxTokens = 64;
    return options;
}

TEST(PromptRunner, SendsTheRenderedBodyAsOneUserMessageWithTheCallersOptions) {
    auto provider = std::make_shared<FakeProvider>("openai");
    // The reply has whitespace around it and a model name that differs from the requested one, so
    // the result can show that both are kept as the response gives them.
    provider->reply(LLMResponse{"  Hi there.\n", "answered-model", LLMUsage{12, 3, 15}});
    const PromptDocument doc = sampleDocument("Say {{ word }}", {{"word", requiredText()}});

    const PromptRunResult result = PromptRunner(provider).run(doc, {{"word", "hi"}}, runOptions());

    const auto calls = provider->calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].messages.size(), 1u);
    EXPECT_EQ(calls[0].messages[0].role, LLMMessage::Role::user);
    EXPECT_EQ(calls[0].messages[0].content, "Say hi");
    // The options reach the provider as passed; nothing is added or changed on the way.
    EXPECT_EQ(calls[0].options, runOptions());

    EXPECT_EQ(result.promptId, doc.id);
    EXPECT_EQ(result.output, "  Hi there.\n");  // not trimmed
    EXPECT_EQ(result.provider, "openai");
    EXPECT_EQ(result.model, "answered-model");  // the response's, not the requested one
    EXPECT_EQ(result.usage, (LLMUsage{12, 3, 15}));
    // A fake reply with no delay may take under a millisecond, which truncates to zero, so only a
    // non-negative duration is asked for.
    EXPECT_GE(result.durationMs, 0);
}

TEST(PromptRunner, AnEmptyRenderingIsSentAsAnEmptyUserMessage) {
    auto provider = std::make_shared<FakeProvider>();
    // Even an empty body gives exactly one provider call; the run is not skipped.
    PromptRunner(provider).run(sampleDocument(""), {}, runOptions());
    const auto calls = provider->calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].messages.size(), 1u);
    EXPECT_EQ(calls[0].messages[0].role, LLMMessage::Role::user);
    EXPECT_EQ(calls[0].messages[0].content, "");
}

TEST(PromptRunner, ARenderErrorPassesThroughWithoutCallingTheProvider) {
    auto provider = std::make_shared<FakeProvider>();
    const PromptDocument doc = sampleDocument("Say {{ word }}", {{"word", requiredText()}});
    try {
        PromptRunner(provider).run(doc, {}, runOptions());
        ADD_FAILURE() << "ran without a required input";
    } catch (const RenderError& error) {
        EXPECT_EQ(error, RenderError::missingRequiredInput("word"));
        EXPECT_STREQ(error.what(), "Missing required input: 'word'");
    }
    // Rendering comes before the provider call, so the missing input throws first and the fake
    // records no call.
    EXPECT_EQ(provider->callCount(), 0u);
}

TEST(PromptRunner, ProviderErrorsPassThroughUnchanged) {
    auto provider = std::make_shared<FakeProvider>();
    // Queued failures are used in order: the first run gets the provider error, the second the
    // plain runtime_error.
    provider->fail(LLMProviderError::apiError("HTTP 500"));
    provider->fail(std::runtime_error("model crashed"));
    const PromptRunner runner(provider);

    try {
        runner.run(sampleDocument("x"), {}, runOptions());
        ADD_FAILURE() << "no error";
    } catch (const LLMProviderError& error) {
        EXPECT_EQ(error, LLMProviderError::apiError("HTTP 500"));
        EXPECT_STREQ(error.what(), "Provider error: HTTP 500");
    }
    // An error that is not the provider's own (the on-device model's) is not wrapped either.
    try {
        runner.run(sampleDocument("x"), {}, runOptions());
        ADD_FAILURE() << "no error";
    } catch (const LLMProviderError&) {
        ADD_FAILURE() << "wrapped";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "model crashed");
    }
    // A failed run leaves the runner usable.
    EXPECT_EQ(runner.run(sampleDocument("again"), {}, runOptions()).output, "again");
}

TEST(PromptRunner, TimesTheProviderCallInWholeMilliseconds) {
    auto provider = std::make_shared<FakeProvider>();
    // A 40 ms delay inside the provider must show in durationMs, which proves the timer spans the
    // provider call.
    provider->setDelay(40ms);
    const PromptRunResult result = PromptRunner(provider).run(sampleDocument("x"), {}, runOptions());
    EXPECT_GE(result.durationMs, 40);
    EXPECT_LT(result.durationMs, 40 + 10'000);  // generous: a loaded machine may stall

    // Truncation, not rounding: 999,999 ns gives 0, 1,999,999 ns gives 1, and 61,000,500,000 ns
    // gives 61,000, dropping the half millisecond.
    EXPECT_EQ(PromptRunner::wholeMilliseconds(0ns), 0);
    EXPECT_EQ(PromptRunner::wholeMilliseconds(999'999ns), 0);
    EXPECT_EQ(PromptRunner::wholeMilliseconds(1'000'000ns), 1);
    EXPECT_EQ(PromptRunner::wholeMilliseconds(1'999'999ns), 1);
    EXPECT_EQ(PromptRunner::wholeMilliseconds(61'000'500'000ns), 61'000);
}

TEST(PromptRunner, OverlappingRunsOnOneRunnerEachMeasureTheirOwnCall) {
    auto provider = std::make_shared<FakeProvider>();
    provider->setDelay(50ms);
    const PromptRunner runner(provider);
    // One slot per thread, written only by that thread; optional tells a run that never stored a
    // result from one that did.
    std::vector<std::optional<PromptRunResult>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value and everything else by reference; all threads are joined
        // before the vectors go out of scope.
        threads.emplace_back([&, i] { results[i] = runner.run(sampleDocument("run " + std::to_string(i)), {}, runOptions()); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i]);
        EXPECT_EQ(results[i]->output, "run " + std::to_string(i));
        // All four runs overlap, yet each must report at least its own 50 ms delay.
        EXPECT_GE(results[i]->durationMs, 50);
    }
}

TEST(PromptRunResult, WritesCamelCaseKeysAndUsageOnlyWhenPresent) {
    // Fields in order: promptId, output, provider, model, durationMs, usage.
    PromptRunResult result{"id-1", "a/b", "ollama", "llama3", 1999, std::nullopt};
    // Keys come out sorted, the slash in the output is escaped as \/, and a nullopt usage leaves
    // no usage key at all.
    EXPECT_EQ(json::write(json::toJson(result)),
              "{\"durationMs\":1999,\"model\":\"llama3\",\"output\":\"a\\/b\",\"promptId\":\"id-1\",\"provider\":\"ollama\"}");

    // A usage that is present but empty is written as an empty object; inside usage each nullopt
    // count is left out, so {5, nullopt, 7} writes only promptTokens and totalTokens.
    result.usage = LLMUsage{};
    EXPECT_EQ(json::write(json::toJson(result)["usage"]), "{}");
    result.usage = LLMUsage{5, std::nullopt, 7};
    EXPECT_EQ(json::write(json::toJson(result)["usage"]), "{\"promptTokens\":5,\"totalTokens\":7}");
}

TEST(PromptRunResult, ReadsBackAndRequiresEveryKeyButUsage) {
    const PromptRunResult withUsage{"id-1", "out", "anthropic", "claude", 42, LLMUsage{1, 2, 3}};
    const PromptRunResult withoutUsage{"id-1", "out", "anthropic", "claude", 42, std::nullopt};
    EXPECT_EQ(json::fromJson<PromptRunResult>(json::toJson(withUsage)), withUsage);
    EXPECT_EQ(json::fromJson<PromptRunResult>(json::toJson(withoutUsage)), withoutUsage);
    // Equality must compare usage; otherwise the two round trips above could not tell a dropped
    // usage from a kept one.
    EXPECT_FALSE(withUsage == withoutUsage);

    // Each of the five keys other than usage is required: erasing any one of them makes decoding
    // throw keyNotFound.
    for (const char* key : {"promptId", "output", "provider", "model", "durationMs"}) {
        json::Json missing = json::toJson(withUsage);
        missing.erase(key);
        try {
            json::fromJson<PromptRunResult>(missing);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const json::DecodeError& error) {
            EXPECT_EQ(error.kind(), json::DecodeErrorKind::keyNotFound) << key;
        }
    }
}

}  // namespace
}  // namespace velto
