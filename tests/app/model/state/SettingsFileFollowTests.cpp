// The settings file while the application runs: edited by hand, saved by an editor in place
// or by renaming a new file over it, damaged, or replaced by what cannot be read. What the
// state holds (and so Settings shows and the next run uses) is what the file says; a file
// that cannot be read is said on the application's line, left as it is, and the last
// reading stays.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/model/state/AppState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppStateHarness;

// A short quiet period: the tests wait for what follows it with a generous deadline.
constexpr auto quietPeriod = 20ms;
constexpr int deadlineMs = 10000;

std::string settingsJson(const fs::path& workspace, const std::string& more) {
    return R"({"velto.workspacePath": ")" + workspace.string() + R"(", "velto.provider": "ollama", )" + more + "}";
}

struct WatchedState {
    WatchedState() {
        harness.settingsFileQuietPeriod = quietPeriod;
        harness.storePreferences(settingsJson(workspace.path(), R"("velto.ollamaModel": "model-three")"));
        state = harness.makeState();
        testing::awaitKeyring(*state);
    }

    fs::path file() const { return harness.config / "com.velto.app.json"; }
    std::string ollamaModel() const { return state->providerSettings().text(prefkey::ollamaModel).value_or(""); }

    // The files of the settings folder.
    std::vector<fs::path> settingsFolder() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(harness.config.path())) found.push_back(entry.path());
        return found;
    }

    AppStateHarness harness;
    velto::testing::TempDir workspace;
    std::unique_ptr<AppState> state;
};

// However an editor saves it, a hand edit reaches the state (and every setting that follows the
// file) once the file has been quiet a moment, with no run, save or restart.
TEST(SettingsFileFollowed, AHandEditReachesTheStateHoweverTheFileIsSaved) {
    const struct {
        const char* name;
        std::function<void(const fs::path& file, const std::string& text)> save;
    } ways[] = {
        {"written in place", [](const fs::path& file, const std::string& text) { velto::testing::writeFile(file, text); }},
        {"renamed over the file",
         [](const fs::path& file, const std::string& text) {
             const fs::path saved = file.parent_path() / ".com.velto.app.json.swp";
             velto::testing::writeFile(saved, text);
             fs::rename(saved, file);
         }},
        {"removed, then made again",
         [](const fs::path& file, const std::string& text) {
             fs::remove(file);
             QTest::qWait(50);
             velto::testing::writeFile(file, text);
         }},
    };
    WatchedState world;
    AppState& state = *world.state;
    int edit = 3;
    for (const auto& way : ways) {
        ++edit;
        const std::string model = "model-" + std::to_string(edit);
        const bool odd = edit % 2 == 1;
        way.save(world.file(), settingsJson(world.workspace.path(),
                                            R"("velto.ollamaModel": ")" + model + R"(", "velto.allowTribeRunHistory": )" +
                                                (odd ? "true" : "false") + R"(, "velto.defaultSecretGists": )" +
                                                (odd ? "false" : "true")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return world.ollamaModel() == model; }, deadlineMs))
            << way.name << ": the state holds " << world.ollamaModel();
        EXPECT_EQ(state.allowTribeRunHistory(), odd) << way.name;
        EXPECT_EQ(state.sharing().defaultSecretGists(), !odd) << way.name;
        EXPECT_EQ(state.settingsErrorMessage(), std::nullopt) << way.name;
    }
}

// A file that never stops changing (a program that rewrites it again and again) is still read
// while it goes on, not only once it stops.
TEST(SettingsFileFollowed, AFileThatKeepsChangingIsReadWhileItChanges) {
    WatchedState world;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    int edit = 0;
    while (world.ollamaModel() == "model-three" && std::chrono::steady_clock::now() < deadline) {
        world.harness.storePreferences(
            settingsJson(world.workspace.path(), R"("velto.ollamaModel": "model-)" + std::to_string(++edit) + "\""));
        // Changes come faster than the quiet period.
        QTest::qWait(static_cast<int>(quietPeriod.count() / 4));
    }
    EXPECT_NE(world.ollamaModel(), "model-three") << "nothing was read in " << edit << " changes";
}

// A file damaged or made unreadable while the application runs is said on its line at once,
// not at the next save or start; the settings stay as last read, the file stays as it is
// (neither overwritten nor set aside, a save fails and says so), and once it reads again the
// line goes and its values are taken.
TEST(SettingsFileFollowed, AFileThatCannotBeReadNowIsSaidAndLeftAsItIsWhileTheLastReadingStays) {
    const struct {
        const char* name;
        std::function<void(const fs::path& file)> spoil;
        const char* problem;
    } cases[] = {
        {"damaged by a hand edit", [](const fs::path& file) { velto::testing::writeFile(file, R"({"velto.provider": "anthropic", )"); },
         "' is damaged: "},
        {"a folder in its place",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directories(file / "inside");
         },
         "Cannot read the settings file '"},
        {"a named pipe in its place",
         [](const fs::path& file) {
             fs::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         "it is a named pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        WatchedState world;
        AppState& state = *world.state;
        QSignalSpy line(&state, &AppState::settingsErrorMessageChanged);
        c.spoil(world.file());
        const fs::file_type spoiled = fs::symlink_status(world.file()).type();
        const std::string spoiledText = spoiled == fs::file_type::regular ? velto::testing::readFile(world.file()) : "";

        ASSERT_TRUE(QTest::qWaitFor([&] { return state.settingsErrorMessage().has_value(); }, deadlineMs)) << c.name;
        EXPECT_EQ(state.settingsErrorMessage(), "Settings could not be read; using those last read, saving none")
            << c.name;
        const std::string detail = state.settingsErrorDetail().value_or("");
        EXPECT_NE(detail.find(world.file().string()), std::string::npos) << detail;
        EXPECT_NE(detail.find(c.problem), std::string::npos) << detail;
        EXPECT_TRUE(detail.ends_with(
            "Velto keeps the settings it read last and saves none until the file can be read again."))
            << detail;
        EXPECT_GE(line.count(), 1) << c.name;
        EXPECT_EQ(world.ollamaModel(), "model-three") << c.name;
        EXPECT_EQ(state.providerSettings().providerSelection(), LLMProviderSelection::ollama) << c.name;

        // A save fails and is said, and leaves the file as it was, alone in its folder.
        state.providerSettings().setText(prefkey::ollamaModel, "model-saved");
        state.providerSettings().saveText(prefkey::ollamaModel);
        EXPECT_TRUE(state.preferenceWrites().failure(prefkey::ollamaModel)) << c.name;
        EXPECT_EQ(state.settingsErrorMessage().value_or("").find("Settings could not be read"), 0u) << c.name;
        EXPECT_EQ(world.settingsFolder(), std::vector<fs::path>{world.file()}) << c.name;
        EXPECT_EQ(fs::symlink_status(world.file()).type(), spoiled) << c.name;
        if (spoiled == fs::file_type::regular) {
            EXPECT_EQ(velto::testing::readFile(world.file()), spoiledText) << c.name;
        }
        state.providerSettings().restoreUnsavedText(prefkey::ollamaModel);
        EXPECT_EQ(world.ollamaModel(), "model-three") << c.name;

        // Mended: its line goes (the failed save's stays until a save of that setting
        // succeeds) and its values come.
        fs::remove_all(world.file());
        velto::testing::writeFile(world.file(),
                                  settingsJson(world.workspace.path(), R"("velto.ollamaModel": "model-mended")"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return world.ollamaModel() == "model-mended"; }, deadlineMs)) << c.name;
        const std::string failedSave = *state.preferenceWrites().failure(prefkey::ollamaModel);
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.settingsErrorMessage() == failedSave; }, deadlineMs))
            << c.name << ": " << state.settingsErrorMessage().value_or("");
    }
}

// The person typing in a setting's field has the last word on it: the file's value does not
// replace the text being typed (which runs use meanwhile) and is overwritten by it once the
// typing ends; the file's other settings are taken as they come.
TEST(SettingsFileFollowed, ASettingBeingTypedKeepsItsTextOverTheFileAndIsStoredWhenTheTypingEnds) {
    WatchedState world;
    ProviderSettingsState& provider = world.state->providerSettings();
    provider.editText(prefkey::ollamaModel, "llama-typ");
    EXPECT_EQ(world.harness.preferences().string(prefkey::ollamaModel), "llama-typ") << "stored as typed";

    world.harness.storePreferences(settingsJson(
        world.workspace.path(), R"("velto.ollamaModel": "model-four", "velto.ollamaBaseURL": "http://127.0.0.1:9")"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.text(prefkey::ollamaBaseURL) == "http://127.0.0.1:9"; },
                                deadlineMs));
    EXPECT_EQ(world.ollamaModel(), "llama-typ");

    provider.finishTextEdit(prefkey::ollamaModel);
    EXPECT_EQ(world.harness.preferences().string(prefkey::ollamaModel), "llama-typ");
    EXPECT_EQ(world.harness.preferences().string(prefkey::ollamaBaseURL), "http://127.0.0.1:9");
    EXPECT_EQ(world.ollamaModel(), "llama-typ");

    // Done typing, the field follows the file again.
    world.harness.storePreferences(settingsJson(world.workspace.path(), R"("velto.ollamaModel": "model-five")"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.ollamaModel() == "model-five"; }, deadlineMs));
}

}  // namespace
}  // namespace velto::app
