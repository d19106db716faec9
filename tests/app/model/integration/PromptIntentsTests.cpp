// The intents that take a prompt: the prompt query over the saved workspace's index, the
// run-prompt intent's steps and errors, and their answers on the UI thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/integration/PromptEntities.hpp"
#include "app/model/integration/PromptIntents.hpp"
#include "app/model/integration/RunPromptIntent.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeProvider.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/SupportHarness.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeClipboard;
using testing::FakeSecretStore;
using testing::promptfileText;
using velto::testing::FakeProvider;
using velto::testing::TempDir;

std::string idOf(int number) { return "00000000-0000-4000-8000-00000000000" + std::to_string(number); }

// A prompt with every kind of input the intent fills: a required one with a default, an
// enum without default, an enum with a default, an optional text.
constexpr std::string_view poemPromptfile = R"(---
id: 00000000-0000-4000-8000-000000000009
title: "Poem"
pulse_mode: Creative
pulse_vibe: calm
inputs:
  topic:
    type: string
    required: true
    default: "the sea"
  mood:
    type: enum
    required: false
    enum: [happy, sad]
  form:
    type: enum
    required: false
    default: "free"
    enum: [sonnet, free]
  note:
    type: string
    required: false
---
topic={{topic}} mood={{mood}} form={{form}} note={{note}}
)";

// A workspace, the preferences that may name it, a keyring and a provider that answers
// with the prompt it was sent.
struct IntentWorld {
    IntentWorld() {
        provider->setFallback([](const std::vector<LLMMessage>& messages, const LLMRequestOptions&) {
            return LLMResponse{"sent: " + messages.back().content, "fake-model", {}};
        });
    }

    AppPreferences preferences() const { return AppPreferences(config.path()); }
    void saveWorkspace() const { preferences().store().set(prefkey::workspacePath, workspace.path().string()); }

    RunPromptIntentEnvironment environment() {
        return {preferences(), secrets, [this](const ProviderSettings& settings) {
                    providerSettings = settings;
                    LLMRequestOptions options;
                    options.model = "fake-model";
                    return ConfiguredProvider{provider, options};
                }};
    }

    std::string run(RunPromptIntentRequest request) { return performRunPromptIntent(request, environment()); }

    // The error text of a run, or "" when it succeeded.
    std::string failure(RunPromptIntentRequest request) {
        try {
            run(std::move(request));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    TempDir workspace;
    TempDir config;
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::optional<ProviderSettings> providerSettings;
};

std::vector<std::string> idsOf(const std::vector<PromptEntity>& entities) {
    std::vector<std::string> ids;
    for (const PromptEntity& entity : entities) ids.push_back(entity.id);
    return ids;
}

TEST(PromptEntityQuery, WithoutASavedWorkspaceEveryQueryIsEmpty) {
    IntentWorld world;
    world.workspace.write("a.velto.md", promptfileText(1, "A"));
    // A blank path names no workspace, not a folder where the process runs.
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" ")}) {
        if (stored) world.preferences().store().set(prefkey::workspacePath, *stored);
        const PromptEntityQuery query(world.preferences());
        EXPECT_TRUE(query.suggestedEntities().empty());
        EXPECT_TRUE(query.entities({idOf(1)}).empty());
        EXPECT_TRUE(query.entitiesMatching("").empty());
    }
}

TEST(PromptEntityQuery, TheFirstCallBuildsAndWritesTheIndexAndEachCallReadsItAgain) {
    IntentWorld world;
    world.saveWorkspace();
    world.workspace.write("b.velto.md", promptfileText(2, "Beta",
                                                       "goal: \"Ship it\"\ntags: [release, Notes]\n"
                                                       "inputs:\n  version: {type: string}\n"
                                                       "  audience: {type: string}\n"));
    world.workspace.write("sub/a.velto.md", promptfileText(1, "Alpha"));
    const PromptEntityQuery query(world.preferences());

    const std::vector<PromptEntity> entities = query.suggestedEntities();
    EXPECT_TRUE(fs::exists(world.workspace / "cache/index.v1.json"));
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[0], (PromptEntity{idOf(1), "Alpha", std::nullopt, {}, "sub/a.velto.md", {}}));
    EXPECT_EQ(entities[1],
              (PromptEntity{idOf(2), "Beta", "Ship it", {"release", "Notes"}, "b.velto.md", {"audience", "version"}}));

    // A file added since is seen only once the index is written again: nothing is cached,
    // and nothing checks the stored index.
    world.workspace.write("c.velto.md", promptfileText(3, "Gamma"));
    EXPECT_EQ(query.suggestedEntities().size(), 2u);
    fs::remove(world.workspace / "cache/index.v1.json");
    EXPECT_EQ(query.suggestedEntities().size(), 3u);
}

TEST(PromptEntityQuery, EntitiesByIdComeInIndexOrderOnceEach) {
    IntentWorld world;
    world.saveWorkspace();
    for (int i = 1; i <= 3; ++i)
        world.workspace.write(std::to_string(i) + ".velto.md", promptfileText(i, "T" + std::to_string(i)));
    const PromptEntityQuery query(world.preferences());
    EXPECT_EQ(idsOf(query.entities({idOf(2), idOf(1), idOf(2), "no-such-id"})),
              (std::vector<std::string>{idOf(1), idOf(2)}));
    EXPECT_TRUE(query.entities({"no-such-id"}).empty());
}

TEST(PromptEntityQuery, MatchingLowercasesBothSidesSearchesTitleGoalAndTagsAndDoesNotTrim) {
    IntentWorld world;
    world.saveWorkspace();
    world.workspace.write("1.velto.md", promptfileText(1, "Name brainstorm", "goal: \"Find names\"\n"));
    world.workspace.write("2.velto.md", promptfileText(2, "Release notes", "tags: [Shipping, changelog]\n"));
    world.workspace.write("3.velto.md", promptfileText(3, "Standup"));
    const PromptEntityQuery query(world.preferences());
    const struct {
        std::string text;
        std::vector<std::string> ids;
    } cases[] = {
        {"", {idOf(1), idOf(2), idOf(3)}},
        {"BRAINSTORM", {idOf(1)}},
        {"find", {idOf(1)}},      // goal
        {"shipping", {idOf(2)}},  // a tag, written in capitals
        {"LOG", {idOf(2)}},       // part of a tag
        {" notes", {idOf(2)}},    // the space is part of the query
        {" brainstorm ", {}},     // not trimmed
        {"focused", {}},          // the pulse vibe is not searched
        {"nothing like it", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(idsOf(query.entitiesMatching(c.text)), c.ids) << "'" << c.text << "'";
}

TEST(PromptEntityQuery, AnIndexThatCannotBeDecodedIsThrownByEveryQuery) {
    IntentWorld world;
    world.saveWorkspace();
    world.workspace.write("a.velto.md", promptfileText(1, "A"));
    world.workspace.write("cache/index.v1.json", "{not json");
    const PromptEntityQuery query(world.preferences());
    EXPECT_THROW(query.suggestedEntities(), json::DecodeError);
    EXPECT_THROW(query.entities({idOf(1)}), json::DecodeError);
    EXPECT_THROW(query.entitiesMatching(""), json::DecodeError);
}

TEST(PromptEntityQuery, InputKeyOptionsAreTheChosenPromptsInputs) {
    PromptEntity prompt{idOf(1), "A", std::nullopt, {}, "a.velto.md", {"audience", "version"}};
    EXPECT_EQ(inputKeyOptions(prompt), (std::vector<std::string>{"audience", "version"}));
    prompt.inputs.clear();
    EXPECT_TRUE(inputKeyOptions(prompt).empty());
    EXPECT_TRUE(inputKeyOptions(std::nullopt).empty());
}

TEST(RunPromptIntentInputs, RawTextIsCutAtCommasAndLineFeedsAndEachPieceAtItsFirstEquals) {
    const struct {
        std::optional<std::string> raw;
        InputValues inputs;
    } good[] = {
        {std::nullopt, {}},
        {" ,, \n , \r\n", {}},
        {"a=b=c", {{"a", "b=c"}}},
        {" a = 1 ,b=2\n  c =  three words ", {{"a", "1"}, {"b", "2"}, {"c", "three words"}}},
        {"a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"a=1,a=2", {{"a", "2"}}},
        {"a==", {{"a", "="}}},
    };
    for (const auto& c : good) EXPECT_EQ(parseRawInputs(c.raw), c.inputs) << c.raw.value_or("<none>");

    const struct {
        std::string raw;
        std::string piece;
    } bad[] = {
        {"=x", "=x"}, {"x=", "x="}, {"x", "x"}, {"a=1,  b = \n", "b ="}, {"a=1, oops ,=x", "oops"},
    };
    for (const auto& c : bad) {
        try {
            parseRawInputs(c.raw);
            ADD_FAILURE() << c.raw << " was taken";
        } catch (const RunPromptIntentError& error) {
            EXPECT_EQ(error.kind(), RunPromptIntentErrorKind::invalidInputFormat);
            EXPECT_EQ(std::string(error.what()), "Invalid input format: '" + c.piece + "'. Use key=value pairs.");
        }
    }
    // A long piece is echoed cut short.
    try {
        parseRawInputs("a=1, " + std::string(1'000'000, 'q'));
        ADD_FAILURE() << "a piece without '=' was taken";
    } catch (const RunPromptIntentError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Invalid input format: '" + std::string(100, 'q') + "\u2026'. Use key=value pairs.");
    }
}

TEST(RunPromptIntentInputs, StructuredPairsSkipBlankKeysTrimAndTheLaterPairWins) {
    const std::vector<IntentInputPair> pairs{
        {" ", "ignored"},       {std::nullopt, "ignored too"}, {" topic ", " first "},
        {"mood", std::nullopt}, {"topic", "\tsecond\n"},
    };
    EXPECT_EQ(collectStructuredInputs(pairs), (InputValues{{"topic", "second"}, {"mood", ""}}));
}

TEST(RunPromptIntent, PairsBeatRawTextDefaultsFillOnlyAbsentNamesAndUndeclaredKeysPass) {
    IntentWorld world;
    world.saveWorkspace();
    world.workspace.write("poem.velto.md", poemPromptfile);
    const std::string id = "00000000-0000-4000-8000-000000000009";

    // Nothing given: the default, the first enum option, the declared enum default; an
    // optional input without default stays absent.
    EXPECT_EQ(world.run({id, {}, std::nullopt, false}), "sent: topic=the sea mood=happy form=free note={{note}}");
    EXPECT_EQ(world.run({id, {{"note", ""}}, std::nullopt, false}), "sent: topic=the sea mood=happy form=free note=");
    EXPECT_EQ(
        world.run({id, {{"topic", "rain"}, {"extra", "x"}}, "topic=snow, mood=sad, form=sonnet, undeclared=1", false}),
        "sent: topic=rain mood=sad form=sonnet note={{note}}");

    // An empty value counts as given: a required input is then missing although it has a default.
    EXPECT_EQ(world.failure({id, {{"topic", ""}}, std::nullopt, false}), "Missing required inputs: topic");
    // Nothing is recorded.
    EXPECT_FALSE(fs::exists(world.workspace / "runs"));
}

TEST(RunPromptIntent, MissingInputsAreAllNamedSortedAndANullDefaultDoesNotCount) {
    IntentWorld world;
    world.saveWorkspace();
    world.workspace.write("a.velto.md",
                          promptfileText(1, "A",
                                         "inputs:\n  zeta: {type: string}\n  alpha: {type: string, default: null}\n"
                                         "  mid: {type: string, required: false}\n"));
    EXPECT_EQ(world.failure({idOf(1), {{"zeta", " "}}, std::nullopt, false}), "Missing required inputs: alpha, zeta");
    EXPECT_EQ(world.provider->callCount(), 0u);
}

// Every fault is there at first; mending them one by one shows the order they are met in.
TEST(RunPromptIntent, FailuresComeInTheRunsOrder) {
    IntentWorld world;
    RunPromptIntentEnvironment environment = world.environment();
    environment.makeProvider = [](const ProviderSettings& settings) { return makeProvider(settings); };
    RunPromptIntentRequest request{idOf(1), {}, "bad piece", false};
    const auto failure = [&]() -> std::string {
        try {
            performRunPromptIntent(request, environment);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    };
    const std::string promptfile = promptfileText(1, "A", "inputs:\n  topic: {type: string}\n");

    EXPECT_EQ(failure(), "Workspace not set. Open Velto and choose a workspace.");

    world.saveWorkspace();
    world.workspace.write("a.velto.md", promptfile);
    ASSERT_EQ(PromptEntityQuery(world.preferences()).suggestedEntities().size(), 1u);  // writes the index
    fs::remove(world.workspace / "a.velto.md");
    EXPECT_EQ(failure(), "Cannot read '" + (world.workspace / "a.velto.md").string() + "': No such file or directory");

    world.workspace.write("a.velto.md", "---\nid: " + idOf(1) + "\n---\nNo title.\n");
    EXPECT_THROW(performRunPromptIntent(request, environment), PromptfileError);

    world.workspace.write("a.velto.md", promptfile);
    EXPECT_EQ(failure(), "Invalid input format: 'bad piece'. Use key=value pairs.");
    request.rawInputs.reset();
    EXPECT_EQ(failure(), "Missing required inputs: topic");
    EXPECT_EQ(world.secrets->reads, 0) << "no provider setting is read before the inputs are checked";

    request.inputs = {{"topic", "x"}};
    EXPECT_EQ(failure(), "Missing API key. OpenAI API key not set. Add it in Settings.");
    world.preferences().store().set(prefkey::provider, "apple");
    EXPECT_EQ(failure(), "Velto has no on-device model on Linux.");
    world.preferences().store().set(prefkey::provider, "ollama");
    world.preferences().store().set(prefkey::ollamaBaseURL, "http://");
    EXPECT_EQ(failure(), "Provider error: Invalid Ollama base URL. Update it in Settings.");
    EXPECT_FALSE(fs::exists(world.workspace / "runs"));
}

// Files moved or renamed since the index was written: the indexed path now holds another
// prompt, which must not run with the caller's inputs.
TEST(RunPromptIntent, ThePromptRunIsTheOneItsIdNamesEvenAfterFilesMoved) {
    IntentWorld world;
    world.saveWorkspace();
    world.workspace.write("a.velto.md", promptfileText(1, "A"));
    world.workspace.write("b.velto.md", promptfileText(2, "B"));
    ASSERT_EQ(PromptEntityQuery(world.preferences()).suggestedEntities().size(), 2u);  // the index is written

    // Swapped: a.velto.md now holds B and b.velto.md holds A.
    fs::rename(world.workspace / "a.velto.md", world.workspace / "tmp.velto.md");
    fs::rename(world.workspace / "b.velto.md", world.workspace / "a.velto.md");
    fs::rename(world.workspace / "tmp.velto.md", world.workspace / "b.velto.md");
    EXPECT_EQ(world.run({idOf(1), {}, std::nullopt, false}), "sent: Body of A.");
    // The index was written again, so the next run finds A at once.
    const auto entities = PromptEntityQuery(world.preferences()).entities({idOf(1)});
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].path, "b.velto.md");

    // A is gone and B sits at its indexed path: a Promptfile that cannot be read.
    fs::remove(world.workspace / "b.velto.md");
    world.workspace.write("moved/b.velto.md", promptfileText(2, "B"));
    fs::rename(world.workspace / "a.velto.md", world.workspace / "b.velto.md");
    const std::string missing =
        "Cannot read the Promptfile of prompt '" + idOf(1) + "': no Promptfile in the workspace has this id";
    EXPECT_EQ(world.failure({idOf(1), {}, std::nullopt, false}), missing);
    EXPECT_EQ(world.failure({"no-such-id", {}, std::nullopt, false}),
              "Cannot read the Promptfile of prompt 'no-such-id': no Promptfile in the workspace has this id");
    EXPECT_EQ(world.failure({std::string(1'000'000, 'z'), {}, std::nullopt, false}),
              "Cannot read the Promptfile of prompt '" + std::string(100, 'z') +
                  "\u2026': no Promptfile in the workspace has this id");
    EXPECT_EQ(world.provider->callCount(), 1u);
}

TEST(RunPromptIntent, ProviderSettingsAreReadFromThePreferencesAndOnlyTheNeededKey) {
    IntentWorld world;
    world.secrets->items[{"Velto", "openai_api_key"}] = " sk-open ";
    world.secrets->items[{"Velto", "anthropic_api_key"}] = "sk-ant";
    const auto settings = [&] {
        FakeSecretStore& secrets = *world.secrets;
        const int before = secrets.reads;
        ProviderSettings result = intentProviderSettings(world.preferences(), secrets);
        return std::pair{result, secrets.reads - before};
    };

    // Nothing stored: OpenAI with the default model, the key as stored (the factory trims it).
    auto [openAI, openAIReads] = settings();
    EXPECT_EQ(openAI.providerSelection, LLMProviderSelection::openai);
    EXPECT_EQ(openAI.openAIKey, " sk-open ");
    EXPECT_EQ(openAI.anthropicKey, "");
    EXPECT_EQ(openAIReads, 1);
    EXPECT_EQ(makeProvider(openAI).options.model, "gpt-4o-mini");

    AppPreferences preferences = world.preferences();
    preferences.store().set(prefkey::provider, "Anthropic");  // not a raw value: OpenAI
    EXPECT_EQ(settings().first.providerSelection, LLMProviderSelection::openai);

    preferences.store().set(prefkey::provider, "anthropic");
    preferences.store().set(prefkey::anthropicModel, "  claude-x \n");
    auto [anthropic, anthropicReads] = settings();
    EXPECT_EQ(anthropic.anthropicKey, "sk-ant");
    EXPECT_EQ(anthropic.openAIKey, "");
    EXPECT_EQ(anthropicReads, 1);
    EXPECT_EQ(makeProvider(anthropic).options.model, "claude-x");

    preferences.store().set(prefkey::provider, "ollama");
    preferences.store().set(prefkey::ollamaModel, " llama3.1 ");
    preferences.store().set(prefkey::ollamaBaseURL, " 127.0.0.1:9 ");
    auto [ollama, ollamaReads] = settings();
    EXPECT_EQ(ollamaReads, 0);
    const ConfiguredProvider configured = makeProvider(ollama);
    EXPECT_EQ(configured.options.model, "llama3.1");
    EXPECT_EQ(configured.provider->name(), "ollama");
}

TEST(PromptIntents, AnswerLaterAndCopyOnlyASuccessfulOutput) {
    IntentWorld world;
    world.saveWorkspace();
    world.workspace.write("a.velto.md",
                          promptfileText(1, "Alpha", "tags: [first]\ninputs:\n  topic: {type: string}\n"));
    auto clipboard = std::make_shared<FakeClipboard>();
    PromptIntents intents(world.environment(), clipboard);

    std::vector<std::string> answers;
    const auto record = [&](IntentReply<std::string> reply) {
        answers.push_back(reply.value.value_or("error: " + reply.error));
    };
    const QFuture<void> copied = intents.runPrompt({idOf(1), {{"topic", "x"}}, std::nullopt, true}, record);
    EXPECT_TRUE(answers.empty()) << "answered inside the call";
    ASSERT_TRUE(testing::waitFor(copied));
    ASSERT_TRUE(testing::waitFor(intents.runPrompt({idOf(1), {{"topic", "y"}}, std::nullopt, false}, record)));
    ASSERT_TRUE(testing::waitFor(intents.runPrompt({idOf(1), {}, std::nullopt, true}, record)));
    EXPECT_EQ(answers, (std::vector<std::string>{"sent: Body of Alpha.", "sent: Body of Alpha.",
                                                 "error: Missing required inputs: topic"}));
    EXPECT_EQ(clipboard->copies, (std::vector<std::string>{"sent: Body of Alpha."}));

    std::optional<IntentReply<std::vector<PromptEntity>>> found;
    ASSERT_TRUE(testing::waitFor(intents.findPrompts("FIRST", [&](auto reply) { found = std::move(reply); })));
    ASSERT_TRUE(found && found->value);
    EXPECT_EQ(idsOf(*found->value), (std::vector<std::string>{idOf(1)}));

    // A prompt without inputs has an empty list; an id no prompt has is not found, which a
    // script can tell from the former.
    world.workspace.write("b.velto.md", promptfileText(2, "Beta"));
    fs::remove(world.workspace / "cache/index.v1.json");
    std::vector<IntentReply<std::vector<std::string>>> keys;
    const auto recordKeys = [&](IntentReply<std::vector<std::string>> reply) { keys.push_back(std::move(reply)); };
    ASSERT_TRUE(testing::waitFor(intents.promptInputKeys(idOf(1), recordKeys)));
    ASSERT_TRUE(testing::waitFor(intents.promptInputKeys(idOf(2), recordKeys)));
    ASSERT_TRUE(testing::waitFor(intents.promptInputKeys("unknown", recordKeys)));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].value, (std::vector<std::string>{"topic"}));
    EXPECT_EQ(keys[1].value, std::vector<std::string>{});
    EXPECT_FALSE(keys[1].notFound);
    EXPECT_FALSE(keys[2].value);
    EXPECT_EQ(keys[2].error, "Prompt not found: unknown");
    EXPECT_TRUE(keys[2].notFound);
    // A caller's id of any length comes back cut to a readable echo.
    ASSERT_TRUE(testing::waitFor(intents.promptInputKeys(std::string(20'000'000, 'z'), recordKeys)));
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[3].error, "Prompt not found: " + std::string(100, 'z') + "\u2026");
    EXPECT_TRUE(keys[3].notFound);

    world.workspace.write("cache/index.v1.json", "[]");
    found.reset();
    ASSERT_TRUE(testing::waitFor(intents.findPrompts("", [&](auto reply) { found = std::move(reply); })));
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->value);
    EXPECT_FALSE(found->error.empty());
}

TEST(PromptEntityQuery, ASavedPathIsReadBelowTheHomeFolderAsTheApplicationReadsIt) {
    IntentWorld world;
    velto::testing::ScopedEnvironment environment;
    environment.set("HOME", world.workspace.path().string());
    world.workspace.write("Prompts/a.velto.md", promptfileText(1, "A"));
    for (const char* saved : {"~/Prompts", "Prompts", " ~/Prompts "}) {
        world.preferences().store().set(prefkey::workspacePath, saved);
        EXPECT_EQ(idsOf(PromptEntityQuery(world.preferences()).suggestedEntities()), std::vector<std::string>{idOf(1)})
            << saved;
        // Read, never written.
        EXPECT_EQ(world.preferences().string(prefkey::workspacePath), saved);
    }
}

}  // namespace
}  // namespace velto::app
