#pragma once

// A support model in a private world: HOME, XDG folders and TMPDIR inside a temporary
// folder, a PATH without `velto`, no provider variables, recording desktop services, a
// fixed clock and a command-line link that lands in the temporary folder.

#include <QCoreApplication>
#include <QFuture>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/support/SupportModel.hpp"
#include "support/FakeServices.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace velto::app::testing {

// Spins the event loop until `future` is finished (continuations run on the UI thread).
// False when it did not finish within `limit`.
bool waitFor(const QFuture<void>& future, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Spins the event loop until `condition` holds; false when it still does not after `limit`.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// A Promptfile that parses.
inline constexpr std::string_view validPromptfile =
    "---\n"
    "id: 7C9E6679-7425-40DE-944B-E07FC1F90AE7\n"
    "title: Beta release notes\n"
    "pulse_mode: shipping\n"
    "pulse_vibe: calm\n"
    "---\n"
    "Write release notes.\n";

class SupportHarness {
public:
    SupportHarness();

    std::unique_ptr<SupportModel> makeModel();

    // A folder holding one valid Promptfile.
    std::filesystem::path makeWorkspace(const std::string& name = "workspace") const;
    // Writes an executable file at `path` (a shell script with `body`).
    static void writeExecutable(const std::filesystem::path& path, const std::string& body = "exit 0\n");

    velto::testing::TempDir dir;
    velto::testing::ScopedEnvironment environment;
    FakeServices fakes;
    SupportAppSettings settings;
    SupportModelOptions options;
};

// Every distinct status the model shows, in order.
class StatusRecorder {
public:
    explicit StatusRecorder(SupportModel& model);
    std::vector<std::string> statuses;

private:
    QObject owner_;
};

}  // namespace velto::app::testing
