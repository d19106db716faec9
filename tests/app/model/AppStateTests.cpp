#include <gtest/gtest.h>

#include "app/model/AppState.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using velto::testing::TempDir;

TEST(AppStateTest, StartsWithTheDefaults) {
    TempDir config;
    TempDir workspace;
    config.write("com.velto.app.json", R"({"velto.workspacePath": ")" + workspace.path().string() + R"("})");
    testing::ManualScheduler scheduler;
    testing::FakeServices services;
    AppState state(AppStateDependencies{.services = services.services(),
                                        .secrets = std::make_shared<testing::FakeSecretStore>(),
                                        .preferences = AppPreferences(config.path()),
                                        .scheduler = scheduler,
                                        .taskbar = nullptr});
    EXPECT_EQ(state.workspacePath(), workspace.path().string());
    EXPECT_EQ(state.openAIModel(), "gpt-4o-mini");
    EXPECT_EQ(state.ollamaBaseURL(), "http://127.0.0.1:11434");
    EXPECT_EQ(scheduler.pending(), 1u);
}

}  // namespace
}  // namespace velto::app
