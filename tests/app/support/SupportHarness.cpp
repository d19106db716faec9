/*
 * Seals the support model off from the real user and gives tests ways to wait on the event loop.
 * The constructor creates the private folders and points HOME, the XDG folders and TMPDIR into
 * them. It also leaves PATH with only an empty folder, clears the provider variables and fixes the
 * clock. makeModel then builds a model over those options and the harness's settings, and
 * StatusRecorder follows the model's changed signal.
 */
#include "support/SupportHarness.hpp"

#include <QElapsedTimer>

#include <fstream>

#include "veltokit/foundation/Iso8601.hpp"

namespace velto::app::testing {

namespace fs = std::filesystem;

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Each pass processes events for up to 10 ms, so the limit can be overshot by about one
        // pass.
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool waitFor(const QFuture<void>& future, std::chrono::milliseconds limit) {
    if (!spinUntil([&future] { return future.isFinished(); }, limit)) return false;
    // Work the continuation queued on its way out (a status set after the future).
    QCoreApplication::processEvents();
    return true;
}

SupportHarness::SupportHarness() {
    for (const char* folder : {"home", "config", "data", "cache", "state", "tmp", "empty-bin"}) {
        fs::create_directories(dir / folder);
    }
    environment.set("HOME", (dir / "home").string());
    environment.set("XDG_CONFIG_HOME", (dir / "config").string());
    environment.set("XDG_DATA_HOME", (dir / "data").string());
    environment.set("XDG_CACHE_HOME", (dir / "cache").string());
    environment.set("XDG_STATE_HOME", (dir / "state").string());
    environment.set("TMPDIR", (dir / "tmp").string());
    // With only an empty folder on PATH, no installed velto or any other command can be found.
    environment.set("PATH", (dir / "empty-bin").string());
    for (const char* name : {"VELTO_WORKSPACE", "VELTO_PROVIDER", "VELTO_OPENAI_API_KEY", "OPENAI_API_KEY",
                             "VELTO_OPENAI_MODEL", "VELTO_OPENAI_BASE_URL"}) {
        environment.unset(name);
    }
    options.bundledCLIPath = (dir / "app/velto").string();
    options.cliLinkTargetPath = (dir / "home/bin/velto").string();
    // The dereference relies on this fixed string parsing.
    options.now = [] { return *parseInternetDateTime("2024-05-02T08:09:10Z"); };
}

std::unique_ptr<SupportModel> SupportHarness::makeModel() {
    // The lambda reads settings each time it runs, so a test can change harness.settings after
    // makeModel. It captures this, so the harness must outlive the model.
    return std::make_unique<SupportModel>(fakes.services(), [this] { return settings; }, options);
}

fs::path SupportHarness::makeWorkspace(const std::string& name) const {
    const fs::path root = dir / name;
    fs::create_directories(root);
    std::ofstream(root / "notes.velto.md") << validPromptfile;
    return root;
}

void SupportHarness::writeExecutable(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // The owner may read, write and run the file; the group may only read and run it.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

StatusRecorder::StatusRecorder(SupportModel& model) {
    QObject::connect(&model, &SupportModel::changed, &owner_, [this, &model] {
        const auto& status = model.supportStatus();
        // Unset statuses and repeats of the last one are dropped. A status signalled twice in a
        // row is recorded once, but one that comes back after another status is recorded again.
        if (status && (statuses.empty() || statuses.back() != *status)) statuses.push_back(*status);
    });
}

}  // namespace velto::app::testing
