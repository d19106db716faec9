#pragma once

// An application state for the palette's tests: a workspace in a temporary folder, recording
// services, a clock advanced by hand and a load that returns the prompts (or the error) the
// test set, without reading any file.

#include <QFuture>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/state/AppState.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"

namespace velto::app::testing {

// A prompt with these fields; the rest is empty. The file path lies in no folder.
struct PromptSpec {
    std::string id;
    std::string title;
    std::vector<std::string> tags = {};
    std::optional<std::string> goal = std::nullopt;
    std::string vibe = {};
    int inputCount = 0;
    std::string body = {};
    std::string filePath = {};
    std::string mode = "Strategy";
};
PromptDocument makePrompt(const PromptSpec& spec);

// Runs the event loop until `future` has finished; fails the test after thirty seconds (a
// busy machine can keep the work queued for a while).
void awaitFuture(const QFuture<void>& future);

class PaletteFixture {
public:
    PaletteFixture();
    ~PaletteFixture();

    // What the next load finds: these prompts, or this error (the previous list is kept).
    void setLoad(std::vector<PromptDocument> prompts);
    void setLoadError(std::string error);
    // The next load finds the workspace folder missing.
    void setWorkspaceMissing();
    // Loads and waits until the state has the result.
    void load();

    AppContext context() { return AppContext{*state, notifications, scheduler}; }

    velto::testing::TempDir config;
    velto::testing::TempDir workspace;
    ManualScheduler scheduler;
    NotificationCenter notifications{scheduler};
    FakeServices services;
    std::unique_ptr<AppState> state;
    // How many loads the state has started.
    int loads() const;

private:
    struct Shared {
        std::mutex mutex;
        std::vector<PromptDocument> prompts;
        std::optional<std::string> error;
        bool missing = false;
        int loads = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace velto::app::testing
