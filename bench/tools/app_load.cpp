// velto-bench-app-load <workspace>: what the desktop application does to list a workspace's
// prompts: one AppState::loadPrompts() (index build and write, every Promptfile parsed
// again, sorted, the search index made), awaited on the event loop. Prints the number of
// prompts loaded; exits 1 when the load failed.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/model/state/AppState.hpp"

namespace {

using namespace velto::app;

struct NoSecrets final : SecretStore {
    std::optional<std::string> read(std::string_view, std::string_view) override { return std::nullopt; }
    void save(std::string_view, std::string_view, std::string_view) override {}
    void remove(std::string_view, std::string_view) override {}
};

// The start-up load is left queued: the load measured is the one started below.
struct Idle final : Scheduler {
    void schedule(std::chrono::milliseconds, std::function<void()>) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velto-bench-app-load <workspace>\n");
        return 64;
    }
    QCoreApplication application(argc, argv);
    QTemporaryDir config;
    AppPreferences preferences(config.path().toStdString());
    preferences.store().set(prefkey::workspacePath, argv[1]);
    Idle scheduler;
    AppState state(AppStateDependencies{.services = {},
                                        .secrets = std::make_shared<NoSecrets>(),
                                        .preferences = preferences,
                                        .scheduler = scheduler,
                                        .taskbar = nullptr});
    state.loadPrompts().then(&application, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    if (state.errorMessage()) {
        std::fprintf(stderr, "%s\n", state.errorMessage()->c_str());
        return 1;
    }
    std::printf("%zu\n", state.prompts().size());
    // What is measured ends with the load: the process goes without taking the list down,
    // as the peer's process ends without collecting its heap.
    std::fflush(stdout);
    config.remove();
    std::_Exit(0);
}
