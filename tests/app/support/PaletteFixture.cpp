/*
 * Builds an AppState whose workspace load is a lambda reading a mutex-guarded Shared block instead
 * of files. The setters fill that block, load() starts a load and waits on its future, and loads()
 * counts the calls. The lambda holds its own shared_ptr to the block rather than `this`. The
 * destructor waits out any load still in flight.
 */
#include "support/PaletteFixture.hpp"

#include <gtest/gtest.h>

#include <QTest>

namespace velto::app::testing {

PromptDocument makePrompt(const PromptSpec& spec) {
    PromptDocument prompt;
    prompt.id = spec.id;
    prompt.title = spec.title;
    prompt.tags = spec.tags;
    prompt.goal = spec.goal;
    prompt.pulseMode = spec.mode;
    prompt.pulseVibe = spec.vibe;
    // Inputs get generated names: an inputCount of 2 gives "input_0" and "input_1", each with a
    // default definition.
    for (int i = 0; i < spec.inputCount; ++i) prompt.inputs["input_" + std::to_string(i)] = InputDefinition{};
    prompt.body = spec.body;
    // With no path given, the id makes a path under a folder that does not exist, e.g. id "a"
    // gives "/nonexistent/a.velto.md".
    prompt.filePath = spec.filePath.empty() ? "/nonexistent/" + spec.id + ".velto.md" : spec.filePath;
    return prompt;
}

void awaitFuture(const QFuture<void>& future) {
    // qWaitFor keeps the event loop running while it polls, so results delivered through queued
    // events can arrive. The limit is 30000 ms.
    const bool finished = QTest::qWaitFor([&] { return future.isFinished(); }, 30000);
    ASSERT_TRUE(finished) << "the work did not finish within thirty seconds";
}

PaletteFixture::PaletteFixture() {
    // The preferences file names the temporary workspace, so the state's start-up sees a workspace
    // path.
    config.write("com.velto.app.json", R"({"velto.workspacePath": ")" + workspace.path().string() + R"("})");
    std::shared_ptr<Shared> shared = shared_;
    state = std::make_unique<AppState>(AppStateDependencies{
        .services = services.services(),
        .secrets = std::make_shared<FakeSecretStore>(),
        .preferences = AppPreferences(config.path()),
        .scheduler = scheduler,
        .taskbar = nullptr,
        .defaultPromptsFolders = {},
        .loadWorkspace =
            [shared](const std::string& path) {
                const std::lock_guard lock(shared->mutex);
                ++shared->loads;
                PromptLoad load;
                // A missing workspace takes precedence over a set error. Only when neither is set
                // are the prompts returned, with a search index built over that same list.
                if (shared->missing) {
                    load.error = workspaceMissingError(path);
                    load.workspaceMissing = true;
                } else if (shared->error) {
                    load.error = shared->error;
                } else {
                    load.prompts = shared->prompts;
                    load.searchIndex = PromptSearchIndex(load.prompts);
                }
                return load;
            },
    });
}

PaletteFixture::~PaletteFixture() {
    // A load still running (the start-up load, say, once a test advanced the clock) must end
    // before its state goes: its result is handed back to the state.
    if (!QTest::qWaitFor([this] { return !state->isLoading(); }, 30000)) ADD_FAILURE() << "a load did not end";
}

void PaletteFixture::setLoad(std::vector<PromptDocument> prompts) {
    const std::lock_guard lock(shared_->mutex);
    shared_->prompts = std::move(prompts);
    // A new prompt list clears any error and the missing flag, so the next load succeeds.
    // setLoadError and setWorkspaceMissing leave the list in place.
    shared_->error.reset();
    shared_->missing = false;
}

void PaletteFixture::setLoadError(std::string error) {
    const std::lock_guard lock(shared_->mutex);
    shared_->error = std::move(error);
}

void PaletteFixture::setWorkspaceMissing() {
    const std::lock_guard lock(shared_->mutex);
    shared_->missing = true;
}

void PaletteFixture::load() { awaitFuture(state->loadPrompts()); }

int PaletteFixture::loads() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->loads;
}

}  // namespace velto::app::testing
