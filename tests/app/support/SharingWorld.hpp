#pragma once

// The sharing models and views in a private world: an application state over a temporary
// workspace, recording desktop services, a GitHub client that talks to a loopback server,
// a connected token, and Promptfiles written on demand.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/state/AppState.hpp"
#include "support/FakeServices.hpp"
#include "support/LoopbackServer.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app::testing {

// What a Promptfile written for a test holds.
struct PromptFields {
    std::string title = "Daily Standup";
    std::optional<std::string> goal = std::nullopt;
    std::optional<std::string> tribe = std::nullopt;
    std::string confidentiality = "low";
    std::string body = "Summarise the day.";
    // Relative to the workspace; "<title slug>.velto.md" when empty.
    std::string file = {};
    // A UUID; a fixed one when empty (writePrompt gives each file its own).
    std::string id = {};
};

// The Promptfile text of `fields`.
std::string promptfileText(const PromptFields& fields);

// A GitHub gist as the list reply holds it.
std::string gistJson(const std::string& id, const std::string& file, bool isPublic = false,
                     const std::optional<std::string>& description = std::nullopt,
                     const std::optional<std::string>& createdAt = std::nullopt);

// A JSON reply sent only after `delay`: GitHub being slow.
velto::testing::ScriptedReply slowJson(int status, std::string body, std::chrono::milliseconds delay);

// The reply to a create request, with this page address.
std::string createdGistJson(const std::string& htmlUrl);

class SharingWorld {
public:
    SharingWorld();
    ~SharingWorld();

    // Writes the Promptfile and returns it as loaded (parsed from what was written).
    PromptDocument writePrompt(const PromptFields& fields);
    // Writes the Promptfiles and makes them the loaded prompts, in this order.
    std::vector<PromptDocument> loadPrompts(const std::vector<PromptFields>& files);

    velto::testing::ProxyVariablesCleared noProxies;
    velto::testing::TempDir dir;
    std::filesystem::path workspace;
    velto::testing::LoopbackServer server;
    FakeServices fakes;
    ManualScheduler scheduler;
    NotificationCenter notifications;
    AppState state;
    AppContext context;

private:
    int written_ = 0;
};

}  // namespace velto::app::testing
