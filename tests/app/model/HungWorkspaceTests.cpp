// A workspace on a mount that stops answering: the application's own file work on it (the
// record of a run, the folder of a workspace just chosen) is done in the folder's line, and
// the UI thread's event loop answers all the while. Each case runs in a child process with
// stat() of the workspace held (app_hanging_stat preloaded), so that a call left on the UI
// thread shows as a child that never finishes, killed after its time.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QObject>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/Background.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/model/state/AppState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeProvider.hpp"
#include "support/SampleDocument.hpp"
#include "support/SupportHarness.hpp"
#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* hungRootVariable = "VELTO_TEST_HUNG_ROOT";

// The folder the parent made for a case run in the child; nothing in the parent.
std::optional<fs::path> hungRoot() {
    const char* root = std::getenv(hungRootVariable);
    if (root == nullptr) return std::nullopt;
    return fs::path(root);
}

// Runs this very case again in a child whose stat() of `root`/workspace does not answer
// while `root`/gate exists; the child must pass in far less than its time.
void expectPassesWithTheWorkspaceHung() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    velto::testing::TempDir root;
    velto::testing::ProcessOptions options;
    options.inheritEnvironment = true;
    options.environment[hungRootVariable] = root.path().string();
    options.environment["LD_PRELOAD"] = VELTO_HANGING_STAT;
    options.environment["HANGING_STAT_PATH"] = (root / "workspace").string();
    options.environment["HANGING_STAT_GATE"] = (root / "gate").string();
    // The preloaded library comes before a sanitizer's runtime, which it does not use.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0";
    options.timeout = 30s;
    const velto::testing::ProcessResult result =
        velto::testing::runThisTestProgram(name, options);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out << result.err;
}

// Closes the gate: stat() of the workspace holds from now on, until the gate is removed.
class Gate {
public:
    explicit Gate(fs::path root) : root_(std::move(root)) { velto::testing::writeFile(root_ / "gate", ""); }
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Runs the event loop until a stat() is held: the UI thread answers meanwhile.
    bool awaitHeld() const {
        return testing::spinUntil([&] { return fs::exists(root_ / "gate.held"); }, 10s);
    }
    void open() {
        std::error_code error;
        fs::remove(root_ / "gate", error);
    }

private:
    fs::path root_;
};

TEST(HungWorkspace, ARunIsRecordedInTheFolderLineWhileTheUiThreadAnswers) {
    const auto root = hungRoot();
    if (!root) return expectPassesWithTheWorkspaceHung();
    const fs::path workspace = *root / "workspace";
    fs::create_directories(workspace);
    auto provider = std::make_shared<velto::testing::FakeProvider>("fake");
    provider->reply("Owls hoot.");
    QObject owner;
    std::vector<RunOutcome> outcomes;
    Gate gate(*root);
    RunSession::start(
        RunRequest{velto::testing::sampleDocument("Say something about owls."), {}, ProviderSettings{}},
        [provider](const ProviderSettings&) { return ConfiguredProvider{provider, {}}; },
        [workspace] { return RunRecordingSettings{workspace.string(), false}; }, &owner,
        [&outcomes](const RunOutcome& outcome) { outcomes.push_back(outcome); }, &owner);
    ASSERT_TRUE(gate.awaitHeld()) << "the record never looked at the workspace";
    EXPECT_TRUE(outcomes.empty()) << "handed back before it was recorded";

    gate.open();
    ASSERT_TRUE(testing::spinUntil([&] { return !outcomes.empty(); }, 10s));
    ASSERT_TRUE(outcomes.front().succeeded()) << outcomes.front().error;
    EXPECT_EQ(outcomes.front().recordError, std::nullopt);
    EXPECT_EQ(std::distance(fs::directory_iterator(workspace / "runs"), fs::directory_iterator()), 1);
}

// A workspace chosen on a mount that hangs: the folder is looked at and made in its line.
TEST(HungWorkspace, AWorkspaceIsChosenWhileItsFolderHangs) {
    const auto root = hungRoot();
    if (!root) return expectPassesWithTheWorkspaceHung();
    velto::testing::writeFile(*root / "first/owl.velto.md", testing::promptfileText(1, "Owl facts"));
    testing::AppStateHarness harness;
    harness.storeWorkspace(*root / "first");
    const std::unique_ptr<AppState> state = harness.makeState();
    harness.scheduler.runDue();
    ASSERT_TRUE(testing::spinUntil([&] { return !state->isLoading() && state->prompts().size() == 1; }, 10s));

    const fs::path workspace = *root / "workspace";
    {
        Gate gate(*root);
        state->setWorkspace(workspace.string());
        harness.scheduler.runDue();
        ASSERT_TRUE(gate.awaitHeld()) << "the new folder was never looked at";
        EXPECT_EQ(state->workspacePath(), workspace.string());
        EXPECT_TRUE(state->isLoading());
    }
    ASSERT_TRUE(testing::spinUntil([&] { return !state->isLoading(); }, 10s));
    EXPECT_TRUE(fs::is_directory(workspace));
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    EXPECT_TRUE(finishBackgroundWork(QDeadlineTimer(10s)));
}

}  // namespace
}  // namespace velto::app
