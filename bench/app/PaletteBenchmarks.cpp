// The palette's keystroke with 10,000 prompts loaded: what typing one character into the
// search field costs, from the new search text to an updated prompt list.
//
//   paletteSearchOnly         AppState::filteredPromptPositions alone, the search the palette
//                             runs: what the palette adds is the difference
//   paletteKeystroke          the palette model filters (through the search index, as
//                             positions) and synchronises the selection; the list model resets
//   paletteKeystrokeWithView  the same, plus the list view laying out and painting its rows
//                             (offscreen), as a person would see it
//
// Each iteration types "weekly rev" one character at a time into an empty search field; the
// reported time is per keystroke and the counter median_keystroke_us is the median of every
// keystroke timed. Compare it with the search baseline of velto-bench-micro (see README.md).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WorkspaceGenerator.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/palette/PaletteModel.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/palette/PromptList.hpp"
#include "app/views/palette/PromptRowDelegate.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t promptCount = 10000;
constexpr std::string_view typed = "weekly rev";

// Delayed work never runs here: nothing the benchmark measures waits for it.
class IdleScheduler final : public app::Scheduler {
public:
    void schedule(std::chrono::milliseconds, std::function<void()>) override {}
};

std::vector<PromptDocument> generatedPrompts() {
    const WorkspaceGenerator generator(1);
    const PromptfileParser parser;
    std::vector<PromptDocument> prompts;
    prompts.reserve(promptCount);
    for (std::size_t i = 0; i < promptCount; ++i) {
        prompts.push_back(parser.parse(generator.promptfile(i), generator.relativePath(i)));
    }
    std::stable_sort(prompts.begin(), prompts.end(),
                     [](const PromptDocument& a, const PromptDocument& b) { return a.title < b.title; });
    return prompts;
}

// An application state holding the generated prompts, with its settings in a temporary
// folder that names a workspace (never loaded).
class LoadedPalette {
public:
    LoadedPalette() {
        folder_ = std::filesystem::temp_directory_path() / ("velto-bench-palette-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        app::AppPreferences preferences(folder_);
        preferences.store().set(app::prefkey::workspacePath, (folder_ / "workspace").string());
        state_ = std::make_unique<app::AppState>(app::AppStateDependencies{
            .services = {}, .secrets = nullptr, .preferences = std::move(preferences), .scheduler = scheduler_,
            .taskbar = nullptr});
        state_->setPrompts(generatedPrompts());
        palette_ = std::make_unique<app::PaletteModel>(app::AppContext{*state_, notifications_, scheduler_});
        palette_->appear();
        list_ = std::make_unique<app::PromptListModel>(*palette_);
    }
    ~LoadedPalette() {
        list_.reset();
        palette_.reset();
        state_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    app::AppState& state() { return *state_; }
    app::PaletteModel& palette() { return *palette_; }
    app::PromptListModel& list() { return *list_; }

private:
    std::filesystem::path folder_;
    IdleScheduler scheduler_;
    app::NotificationCenter notifications_{scheduler_};
    std::unique_ptr<app::AppState> state_;
    std::unique_ptr<app::PaletteModel> palette_;
    std::unique_ptr<app::PromptListModel> list_;
};

LoadedPalette& loadedPalette() {
    static LoadedPalette palette;
    return palette;
}

// Types `typed` one character at a time each iteration, after `clear` (not timed);
// `keystroke` gets the text so far. The time reported is per keystroke.
template <class Clear, class Keystroke>
void timeTyping(benchmark::State& state, Clear clear, Keystroke keystroke) {
    std::vector<double> keystrokes;
    for (auto _ : state) {
        clear();
        Clock::duration total{};
        for (std::size_t length = 1; length <= typed.size(); ++length) {
            const auto start = Clock::now();
            keystroke(typed.substr(0, length));
            const auto elapsed = Clock::now() - start;
            total += elapsed;
            keystrokes.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        }
        state.SetIterationTime(std::chrono::duration<double>(total).count() / static_cast<double>(typed.size()));
    }
    const auto middle = keystrokes.begin() + static_cast<std::ptrdiff_t>(keystrokes.size() / 2);
    std::nth_element(keystrokes.begin(), middle, keystrokes.end());
    state.counters["median_keystroke_us"] = *middle;
}

void paletteSearchOnly(benchmark::State& state) {
    const app::AppState& appState = loadedPalette().state();
    timeTyping(state, [] {}, [&](std::string_view text) {
        benchmark::DoNotOptimize(appState.filteredPromptPositions(text, app::PromptSearchScope::all));
    });
}
BENCHMARK(paletteSearchOnly)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The search field's text changes; `settle` runs after each change, inside the timing.
template <class Settle>
void typeIntoSearchField(benchmark::State& state, Settle settle) {
    app::PaletteModel& palette = loadedPalette().palette();
    timeTyping(
        state,
        [&] {
            palette.setSearchText({});
            settle();
        },
        [&](std::string_view text) {
            palette.setSearchText(std::string(text));
            settle();
        });
    state.counters["shown_after_typing"] = static_cast<double>(palette.shownCount());
}

void paletteKeystroke(benchmark::State& state) {
    typeIntoSearchField(state, [] {});
}
BENCHMARK(paletteKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);

void paletteKeystrokeWithView(benchmark::State& state) {
    QListView view;
    view.setModel(&loadedPalette().list());
    view.setItemDelegate(new app::PromptRowDelegate(&view));
    view.setUniformItemSizes(true);
    view.resize(600, 300);
    view.show();
    typeIntoSearchField(state, [&view] {
        // Lays the rows out and paints what is visible, as the event loop does next.
        view.doItemsLayout();
        view.viewport()->repaint();
    });
}
BENCHMARK(paletteKeystrokeWithView)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velto::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
