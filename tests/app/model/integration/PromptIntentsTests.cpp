// The intents that take a prompt: the application's loaded list as they see it, the
// run-prompt intent's steps and errors, and their answers on the UI thread.

#include <sys/stat.h>

#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/integration/LoadedPromptList.hpp"
#include "app/model/integration/PromptEntities.hpp"
#include "app/model/integration/PromptIntents.hpp"
#include "app/model/integration/RunPromptIntent.hpp"
#include "app/model/state/PromptLoading.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeProvider.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/SupportHarness.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::AppStateHarness;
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

// A workspace, the preferences, a keyring and a provider that answers with the prompt it
// was sent.
struct IntentWorld {
    IntentWorld() {
        provider->setFallback([](const std::vector<LLMMessage>& messages, const LLMRequestOptions&) {
            return LLMResponse{"sent: " + messages.back().content, "fake-model", {}};
        });
    }

    AppPreferences preferences() const { return AppPreferences(config.path()); }

    // The list the application would load from the workspace now.
    PromptList list() const {
        PromptList list;
        list.workspacePath = workspace.path().string();
        auto entities = std::make_shared<std::vector<PromptEntity>>();
        for (const PromptDocument& prompt : loadWorkspacePrompts(list.workspacePath).prompts) {
            entities->push_back(promptEntity(prompt, list.workspacePath));
        }
        list.entities = std::move(entities);
        return list;
    }

    RunPromptIntentEnvironment environment() {
        return {preferences(), secrets, [this](const ProviderSettings& settings) {
                    providerSettings = settings;
                    LLMRequestOptions options;
                    options.model = "fake-model";
                    return ConfiguredProvider{provider, options};
                }};
    }

    std::string run(RunPromptIntentRequest request) { return performRunPromptIntent(request, list(), environment()); }

    // The error text of a run, or "" when it succeeded.
    std::string failure(RunPromptIntentRequest request, std::optional<PromptList> taken = std::nullopt) {
        try {
            performRunPromptIntent(request, taken ? *taken : list(), environment());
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

// What the three prompt intents answered, each as its value or "error: ...".
struct Answers {
    std::optional<IntentReply<std::vector<PromptEntity>>> found;
    std::optional<IntentReply<std::vector<std::string>>> keys;
    std::optional<IntentReply<std::string>> ran;
};

// The run with `inputs`, names the prompt declares.
Answers askAll(PromptIntents& intents, const std::string& query, const std::string& id,
               std::vector<IntentInputPair> inputs = {{"topic", "x"}}) {
    Answers answers;
    EXPECT_TRUE(testing::waitFor(intents.findPrompts(query, [&](auto reply) { answers.found = std::move(reply); })));
    EXPECT_TRUE(testing::waitFor(intents.promptInputKeys(id, [&](auto reply) { answers.keys = std::move(reply); })));
    EXPECT_TRUE(testing::waitFor(intents.runPrompt({id, std::move(inputs), std::nullopt, false},
                                                   [&](auto reply) { answers.ran = std::move(reply); })));
    return answers;
}

TEST(PromptEntities, AnEntityIsTheLoadedDocumentWithItsPathAsTheIndexWritesIt) {
    IntentWorld world;
    world.workspace.write("sub/b.velto.md",
                          promptfileText(2, "Beta", "goal: \"Ship it\"\ntags: [release, Notes]\n"
                                                    "inputs:\n  version: {type: string}\n  audience: {type: string}\n"));
    world.workspace.write("a.velto.md", promptfileText(1, "Alpha"));
    const PromptList list = world.list();
    ASSERT_EQ(list.entities->size(), 2u);
    EXPECT_EQ((*list.entities)[0], (PromptEntity{idOf(1), "Alpha", std::nullopt, {}, "a.velto.md", {}}));
    EXPECT_EQ((*list.entities)[1], (PromptEntity{idOf(2), "Beta", "Ship it", {"release", "Notes"}, "sub/b.velto.md",
                                                 {"audience", "version"}}));
    // A file outside the workspace keeps its whole path; a root written with a trailing "/" is the same root.
    PromptDocument outside = PromptfileParser().parse(promptfileText(3, "Gamma"), "/elsewhere/c.velto.md");
    EXPECT_EQ(promptEntity(outside, "/srv/ws").path, "/elsewhere/c.velto.md");
    outside.filePath = "/srv/ws/c.velto.md";
    EXPECT_EQ(promptEntity(outside, "/srv/ws/").path, "c.velto.md");
}

TEST(PromptEntities, MatchingLowercasesBothSidesSearchesTitleGoalAndTagsAndDoesNotTrim) {
    IntentWorld world;
    world.workspace.write("1.velto.md", promptfileText(1, "Name brainstorm", "goal: \"Find names\"\n"));
    world.workspace.write("2.velto.md", promptfileText(2, "Release notes", "tags: [Shipping, changelog]\n"));
    world.workspace.write("3.velto.md", promptfileText(3, "Standup"));
    const PromptList list = world.list();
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
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(entitiesMatching(*list.entities, c.text)), c.ids) << "'" << c.text << "'";
    }
    EXPECT_EQ(entityWithId(*list.entities, idOf(2))->title, "Release notes");
    EXPECT_EQ(entityWithId(*list.entities, "no-such-id"), nullptr);
}

TEST(PromptEntities, InputKeyOptionsAreTheChosenPromptsInputs) {
    PromptEntity prompt{idOf(1), "A", std::nullopt, {}, "a.velto.md", {"audience", "version"}};
    EXPECT_EQ(inputKeyOptions(prompt), (std::vector<std::string>{"audience", "version"}));
    prompt.inputs.clear();
    EXPECT_TRUE(inputKeyOptions(prompt).empty());
    EXPECT_TRUE(inputKeyOptions(std::nullopt).empty());
}

// --- The application's list ----------------------------------------------------------------

// The intents over the list the palette shows: a bad Promptfile is left out, not every
// answer's failure, and an old index is never read.
class LoadedPromptListTest : public ::testing::Test {
protected:
    LoadedPromptListTest() {
        harness.storeWorkspace(workspace.path());
        world.config.write("com.velto.app.json", harness.config.read("com.velto.app.json"));
    }

    // The intents over a state made now, through its list.
    void start(WorkspaceLoader loader = {}) {
        state = harness.makeState(std::move(loader));
        list = std::make_unique<LoadedPromptList>(*state);
        intents = std::make_unique<PromptIntents>(world.environment(), list->source(), clipboard);
    }

    AppStateHarness harness;
    TempDir workspace;
    IntentWorld world;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<LoadedPromptList> list;
    std::unique_ptr<PromptIntents> intents;
};

TEST_F(LoadedPromptListTest, TheIntentsAnswerFromTheLoadedListOnceTheFirstLoadHasApplied) {
    workspace.write("memo.velto.md", promptfileText(1, "Memo", "inputs:\n  topic: {type: string}\n"));
    workspace.write("old.velto.md", promptfileText(2, "Old memo"));
    // The index of an older day, which still lists Old memo, whose file is a named pipe now.
    const Indexer indexer{Workspace(workspace.path())};
    indexer.writeIndex(indexer.buildIndex());
    fs::remove(workspace / "old.velto.md");
    ASSERT_EQ(::mkfifo((workspace / "old.velto.md").c_str(), 0600), 0);
    workspace.write("notes/broken.velto.md", "No front matter at all.\n");
    start();

    // Asked before the first load: answered once it has applied, never from nothing.
    std::optional<IntentReply<std::vector<PromptEntity>>> early;
    const QFuture<void> asked = intents->findPrompts("memo", [&](auto reply) { early = std::move(reply); });
    ASSERT_FALSE(testing::waitFor(asked, std::chrono::milliseconds(50)));
    EXPECT_FALSE(early);
    harness.scheduler.runDue();
    ASSERT_TRUE(testing::waitFor(asked));
    ASSERT_TRUE(early && early->value) << (early ? early->error : "no answer");
    EXPECT_EQ(idsOf(*early->value), std::vector<std::string>{idOf(1)});
    ASSERT_TRUE(state->loadErrorMessage());
    EXPECT_NE(state->loadErrorMessage()->find("notes/broken.velto.md"), std::string::npos);

    const Answers answers = askAll(*intents, "", idOf(1));
    ASSERT_TRUE(answers.found->value) << answers.found->error;
    EXPECT_EQ(idsOf(*answers.found->value), std::vector<std::string>{idOf(1)});
    EXPECT_EQ(answers.keys->value, std::vector<std::string>{"topic"});
    EXPECT_EQ(answers.ran->value, "sent: Body of Memo.");

    // A prompt only the old index knows is not found.
    const Answers old = askAll(*intents, "old", idOf(2));
    EXPECT_EQ(old.found->value, std::vector<PromptEntity>{});
    EXPECT_TRUE(old.keys->notFound);
    EXPECT_EQ(old.ran->error, "Cannot read the Promptfile of prompt '" + idOf(2) +
                                  "': no Promptfile in the workspace has this id");
}

TEST_F(LoadedPromptListTest, TheListFollowsAReloadAndAFileIsReadAsItIsOnDisk) {
    workspace.write("memo.velto.md", promptfileText(1, "Memo"));
    start();
    harness.scheduler.runDue();
    testing::await(state->loadPrompts());
    workspace.write("plan.velto.md", promptfileText(2, "Plan"));
    EXPECT_TRUE(askAll(*intents, "plan", idOf(2)).keys->notFound) << "found before the list has it";
    testing::await(state->loadPrompts());
    EXPECT_EQ(idsOf(*askAll(*intents, "plan", idOf(2)).found->value), std::vector<std::string>{idOf(2)});

    // The run reads the file as it is now.
    std::string edited = promptfileText(1, "Memo");
    edited.replace(edited.find("Body of Memo."), 13, "Edited body.");
    workspace.write("memo.velto.md", edited);
    EXPECT_EQ(askAll(*intents, "", idOf(1), {}).ran->value, "sent: Edited body.");
}

TEST_F(LoadedPromptListTest, SettingsThatCannotBeReadAreTheFailureOfEveryIntent) {
    workspace.write("memo.velto.md", promptfileText(1, "Memo"));
    fs::remove(harness.config / "com.velto.app.json");
    ASSERT_EQ(::mkfifo((harness.config / "com.velto.app.json").c_str(), 0600), 0);
    start();
    harness.scheduler.runDue();
    ASSERT_TRUE(state->settingsFileProblem());
    const std::string problem = *state->settingsFileProblem();
    EXPECT_TRUE(problem.starts_with("Cannot read the settings file '" + (harness.config / "com.velto.app.json").string() +
                                    "': it is a named pipe, not a regular file."))
        << problem;

    const Answers answers = askAll(*intents, "memo", idOf(1));
    for (const std::string* error : {&answers.found->error, &answers.keys->error, &answers.ran->error}) {
        EXPECT_EQ(*error, problem);
    }
    EXPECT_FALSE(answers.found->value);
    EXPECT_FALSE(answers.keys->notFound) << "an existing id is no typo";
    EXPECT_EQ(world.provider->callCount(), 0u);
}

TEST_F(LoadedPromptListTest, ALoadThatFailedWithNothingListedIsTheFailure) {
    start([](const std::string&) {
        PromptLoad failed;
        failed.error = "Cannot open the workspace";
        return failed;
    });
    harness.scheduler.runDue();
    ASSERT_TRUE(testing::spinUntil([&] { return state->hasLoadedWorkspace(); }));
    const Answers answers = askAll(*intents, "", idOf(1));
    EXPECT_EQ(answers.found->error, "Failed to load prompts: Cannot open the workspace");
    EXPECT_EQ(answers.keys->error, "Failed to load prompts: Cannot open the workspace");
    EXPECT_FALSE(answers.keys->notFound);
}

// A workspace folder moved away: every intent fails saying so, before the reload that finds
// it missing as after it, and neither makes the folder again.
TEST_F(LoadedPromptListTest, AWorkspaceFolderThatWentAwayIsEveryIntentsFailure) {
    workspace.write("memo.velto.md", promptfileText(1, "Memo"));
    start();
    harness.scheduler.runDue();
    testing::await(state->loadPrompts());
    ASSERT_EQ(state->prompts().size(), 1u);
    TempDir elsewhere;
    fs::rename(workspace.path(), elsewhere / "moved");

    const std::string line = "Failed to load prompts: The workspace folder '" + workspace.path().string() +
                             "' is missing (moved, deleted or not mounted). Velto lists its prompts again once "
                             "it is back.";
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded ? "after the reload" : "before the reload");
        if (reloaded) testing::await(state->loadPrompts());
        const Answers answers = askAll(*intents, "", idOf(1));
        for (const std::string* error : {&answers.found->error, &answers.keys->error, &answers.ran->error}) {
            EXPECT_EQ(*error, line);
        }
        EXPECT_FALSE(answers.found->value);
        EXPECT_FALSE(answers.keys->notFound);
        EXPECT_FALSE(fs::exists(workspace.path()));
    }
    EXPECT_EQ(world.provider->callCount(), 0u);
    fs::rename(elsewhere / "moved", workspace.path());
}

// --- The run ---------------------------------------------------------------------------------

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

TEST(RunPromptIntent, PairsBeatRawTextAndDefaultsFillOnlyAbsentNames) {
    IntentWorld world;
    world.workspace.write("poem.velto.md", poemPromptfile);
    const std::string id = "00000000-0000-4000-8000-000000000009";

    // Nothing given: the default, the first enum option, the declared enum default; an
    // optional input without default stays absent.
    EXPECT_EQ(world.run({id, {}, std::nullopt, false}), "sent: topic=the sea mood=happy form=free note={{note}}");
    EXPECT_EQ(world.run({id, {{"note", ""}}, std::nullopt, false}), "sent: topic=the sea mood=happy form=free note=");
    EXPECT_EQ(world.run({id, {{"topic", "rain"}}, "topic=snow, mood=sad, form=sonnet", false}),
              "sent: topic=rain mood=sad form=sonnet note={{note}}");

    // An empty value counts as given: a required input is then missing although it has a default.
    EXPECT_EQ(world.failure({id, {{"topic", ""}}, std::nullopt, false}), "Missing required inputs: topic");
    // Nothing is recorded.
    EXPECT_FALSE(fs::exists(world.workspace / "runs"));
}

// A key the prompt neither declares nor uses, in a pair or in the raw text, is a slip: it
// used to be handed on and dropped while the input meant took its default. It is refused,
// naming the declared inputs closest first, before the keyring is asked for a key and
// before anything is sent.
TEST(RunPromptIntent, AKeyThePromptDoesNotDeclareIsRefusedBeforeTheKeyringOrTheProvider) {
    IntentWorld world;
    world.workspace.write("poem.velto.md", poemPromptfile);
    const std::string id = "00000000-0000-4000-8000-000000000009";
    const std::string declared = "': the Promptfile neither declares it nor uses it as a placeholder. Declared inputs: ";
    const struct {
        std::vector<IntentInputPair> pairs;
        std::optional<std::string> raw;
        std::string failure;
    } cases[] = {
        {{{"topic", "rain"}, {"extra", "x"}}, std::nullopt, "Unknown input 'extra" + declared + "form, note, mood, topic"},
        {{}, "tpoic=snow", "Unknown input 'tpoic" + declared + "topic, form, mood, note"},
        // The first slip in name order, before what it left missing.
        {{{"topic", ""}}, "zzz=1, moood=sad", "Unknown input 'moood" + declared + "mood, form, note, topic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        EXPECT_EQ(world.failure({id, c.pairs, c.raw, false}), c.failure);
    }
    EXPECT_EQ(world.secrets->reads, 0);
    EXPECT_EQ(world.provider->callCount(), 0u);
}

TEST(RunPromptIntent, MissingInputsAreAllNamedSortedAndANullDefaultDoesNotCount) {
    IntentWorld world;
    world.workspace.write("a.velto.md",
                          promptfileText(1, "A",
                                         "inputs:\n  zeta: {type: string}\n  alpha: {type: string, default: null}\n"
                                         "  mid: {type: string, required: false}\n"));
    EXPECT_EQ(world.failure({idOf(1), {{"zeta", " "}}, std::nullopt, false}), "Missing required inputs: alpha, zeta");
    EXPECT_EQ(world.provider->callCount(), 0u);

    // A Promptfile's names are outside text: the message quotes them only briefly.
    const std::vector<std::string> many(10000, std::string(100, 'n'));
    const RunPromptIntentError error = RunPromptIntentError::missingInputs(many);
    EXPECT_LT(std::string(error.what()).size(), 300u);
    EXPECT_EQ(std::string(error.what()).rfind("Missing required inputs: nnn", 0), 0u);
}

// Every fault is there at first; mending them one by one shows the order they are met in.
TEST(RunPromptIntent, FailuresComeInTheRunsOrder) {
    IntentWorld world;
    RunPromptIntentEnvironment environment = world.environment();
    environment.makeProvider = [](const ProviderSettings& settings) { return makeProvider(settings); };
    RunPromptIntentRequest request{idOf(1), {}, "bad piece", false};
    PromptList list;
    list.failure = "Workspace not set. Open Velto and choose a workspace.";
    const auto failure = [&]() -> std::string {
        try {
            performRunPromptIntent(request, list, environment);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    };
    const std::string promptfile = promptfileText(1, "A", "inputs:\n  topic: {type: string}\n");
    world.config.write("com.velto.app.json", "{\"velto.provider\": \"ollama\"");

    EXPECT_EQ(failure(), "Workspace not set. Open Velto and choose a workspace.");

    world.workspace.write("a.velto.md", promptfile);
    list = world.list();
    fs::remove(world.workspace / "a.velto.md");
    EXPECT_EQ(failure(), "Cannot read '" + (world.workspace / "a.velto.md").string() + "': No such file or directory");

    world.workspace.write("a.velto.md", "---\nid: " + idOf(1) + "\n---\nNo title.\n");
    EXPECT_THROW(performRunPromptIntent(request, list, environment), PromptfileError);

    world.workspace.write("a.velto.md", promptfile);
    EXPECT_EQ(failure(), "Invalid input format: 'bad piece'. Use key=value pairs.");
    request.rawInputs.reset();
    EXPECT_EQ(failure(), "Missing required inputs: topic");
    EXPECT_EQ(world.secrets->reads, 0) << "no provider setting is read before the inputs are checked";

    // Settings that do not parse name no provider: none is guessed.
    request.inputs = {{"topic", "x"}};
    EXPECT_EQ(failure(), world.preferences().store().read().problem());
    fs::remove(world.config / "com.velto.app.json");
    EXPECT_EQ(failure(), "Missing API key. OpenAI API key not set. Add it in Settings.");
    world.preferences().store().set(prefkey::provider, "apple");
    EXPECT_EQ(failure(), "Velto has no on-device model on Linux.");
    world.preferences().store().set(prefkey::provider, "ollama");
    world.preferences().store().set(prefkey::ollamaBaseURL, "http://");
    EXPECT_EQ(failure(), "Provider error: Invalid Ollama base URL. Update it in Settings.");
    EXPECT_FALSE(fs::exists(world.workspace / "runs"));
}

// Files moved or renamed since the list was loaded: the file at a prompt's path now holds
// another prompt, which must not run with the caller's inputs.
TEST(RunPromptIntent, ThePromptRunIsTheOneItsIdNamesEvenAfterFilesMoved) {
    IntentWorld world;
    world.workspace.write("a.velto.md", promptfileText(1, "A"));
    world.workspace.write("b.velto.md", promptfileText(2, "B"));
    const PromptList loaded = world.list();

    // Swapped: a.velto.md now holds B and b.velto.md holds A.
    fs::rename(world.workspace / "a.velto.md", world.workspace / "tmp.velto.md");
    fs::rename(world.workspace / "b.velto.md", world.workspace / "a.velto.md");
    fs::rename(world.workspace / "tmp.velto.md", world.workspace / "b.velto.md");
    EXPECT_EQ(world.failure({idOf(1), {}, std::nullopt, false}, loaded),
              "Cannot read the Promptfile of prompt '" + idOf(1) + "': 'a.velto.md' holds another prompt now");
    // The list loaded since finds A where it is.
    EXPECT_EQ(world.run({idOf(1), {}, std::nullopt, false}), "sent: Body of A.");

    const std::string missing = "': no Promptfile in the workspace has this id";
    EXPECT_EQ(world.failure({"no-such-id", {}, std::nullopt, false}),
              "Cannot read the Promptfile of prompt 'no-such-id" + missing);
    EXPECT_EQ(world.failure({std::string(1'000'000, 'z'), {}, std::nullopt, false}),
              "Cannot read the Promptfile of prompt '" + std::string(100, 'z') + "\u2026" + missing);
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

    // A file that cannot be read is no "nothing stored": the run would go to OpenAI.
    fs::remove(world.config / "com.velto.app.json");
    ASSERT_EQ(::mkfifo((world.config / "com.velto.app.json").c_str(), 0600), 0);
    try {
        settings();
        ADD_FAILURE() << "settings were made up";
    } catch (const RunPromptIntentError& error) {
        EXPECT_EQ(error.kind(), RunPromptIntentErrorKind::settingsUnavailable);
        EXPECT_EQ(std::string(error.what()), "Cannot read the settings file '" +
                                                 (world.config / "com.velto.app.json").string() +
                                                 "': it is a named pipe, not a regular file");
    }
    EXPECT_EQ(world.secrets->reads, 3) << "no key is read for a run that cannot start";
}

// A script gets a whole reply or an error: the method's text has no room for a mark, so a
// reply the provider cut short is refused, saying why, and nothing is copied.
TEST(PromptIntents, AReplyCutShortIsAnErrorAndIsNotCopied) {
    IntentWorld world;
    world.workspace.write("a.velto.md", promptfileText(1, "Alpha", "inputs:\n  topic: {type: string}\n"));
    auto clipboard = std::make_shared<FakeClipboard>();
    const PromptListSource source = [&world](std::function<void(PromptList)> ready) {
        QTimer::singleShot(0, [&world, ready] { ready(world.list()); });
    };
    PromptIntents intents(world.environment(), source, clipboard);
    world.provider->reply(
        LLMResponse{"Half of it", "fake-model", std::nullopt, LLMCutReason{LLMCutReason::Kind::tokenLimit, R"(done_reason "length")"}});

    std::optional<IntentReply<std::string>> ran;
    ASSERT_TRUE(testing::waitFor(
        intents.runPrompt({idOf(1), {{"topic", "x"}}, std::nullopt, true}, [&](auto reply) { ran = std::move(reply); })));

    ASSERT_TRUE(ran);
    EXPECT_FALSE(ran->value);
    EXPECT_EQ(ran->error, R"(The reply was cut short: the token limit was reached (done_reason "length"); only a )"
                          "whole reply is handed back.");
    EXPECT_TRUE(clipboard->copies.empty());
}

TEST(PromptIntents, AnswerLaterAndCopyOnlyASuccessfulOutput) {
    IntentWorld world;
    world.workspace.write("a.velto.md",
                          promptfileText(1, "Alpha", "tags: [first]\ninputs:\n  topic: {type: string}\n"));
    auto clipboard = std::make_shared<FakeClipboard>();
    // A list loaded anew for each request, handed over in a later turn of the event loop.
    PromptList empty;
    empty.workspacePath = world.workspace.path().string();
    std::optional<PromptList> fixed;
    const PromptListSource source = [&](std::function<void(PromptList)> ready) {
        QTimer::singleShot(0, [&world, &fixed, ready] { ready(fixed ? *fixed : world.list()); });
    };
    PromptIntents intents(world.environment(), source, clipboard);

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

    // A list's failure is the answer's.
    fixed = empty;
    fixed->failure = "Failed to load prompts: the workspace is gone";
    found.reset();
    ASSERT_TRUE(testing::waitFor(intents.findPrompts("", [&](auto reply) { found = std::move(reply); })));
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->value);
    EXPECT_EQ(found->error, "Failed to load prompts: the workspace is gone");
}

}  // namespace
}  // namespace velto::app
