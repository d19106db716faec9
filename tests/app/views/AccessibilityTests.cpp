// The palette, the run sheet and the new-prompt sheet with the keyboard alone: every key goes
// to the widget that has the focus, as a keyboard's keys do; Tab and Ctrl+Tab reach every
// control, each of which has a name a screen reader can speak, and nothing traps the focus.
// And every button of the application's windows has such a name, icon-only ones included.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/model/SheetContexts.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/newprompt/NewPromptSheet.hpp"
#include "app/views/palette/PaletteSheetPresenter.hpp"
#include "app/views/palette/PaletteWindow.hpp"
#include "app/views/run/RunSheet.hpp"
#include "app/views/settings/DisclosureGroup.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "app/views/sharing/GistListSheet.hpp"
#include "app/views/sharing/TribeShareSheet.hpp"
#include "app/views/support/SupportWindow.hpp"
#include "support/ManualScheduler.hpp"
#include "support/PaletteFixture.hpp"
#include "support/SampleDocument.hpp"
#include "support/SettingsWorld.hpp"
#include "support/SharingWorld.hpp"
#include "support/SheetFixture.hpp"
#include "support/SupportWindowWorld.hpp"

namespace velto::app {
namespace {

using testing::waitMs;

// The application's sheets, with the fake model in place of the provider the settings choose.
class FakeModelSheets final : public PaletteSheetPresenter {
public:
    FakeModelSheets(AppContext& context, testing::SheetFixture& fixture) : context_(context), fixture_(fixture) {}

    QDialog* presentRunSheet(QWidget* window, const PromptDocument& prompt) override {
        RunSheetContext modelContext = runSheetContext(context_);
        modelContext.providerFactory = [this](const ProviderSettings&) { return fixture_.fakeModel(); };
        return show(new RunSheet(context_, prompt, std::move(modelContext), window));
    }
    QDialog* presentNewPromptSheet(QWidget* window) override {
        NewPromptEnvironment environment = newPromptEnvironment(context_);
        environment.makeProvider = [this] {
            return newprompt::ScaffoldProviderMaker([model = fixture_.fakeModel()] { return model; });
        };
        return show(new NewPromptSheet(std::move(environment), window));
    }

private:
    static QDialog* show(QDialog* sheet) {
        sheet->open();
        return sheet;
    }
    AppContext& context_;
    testing::SheetFixture& fixture_;
};

// The name a screen reader speaks: the widget's own, else what its accessible interface
// makes of it (a button's text, a list's item). A combo box on Linux speaks its value there.
QString accessibleName(QWidget* widget) {
    if (!widget) return {};
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// How a failure names a widget.
std::string describe(QWidget* widget) {
    if (!widget) return "(nothing)";
    return std::string(widget->metaObject()->className()) + " '" + accessibleName(widget).toStdString() + "'";
}

QWidget* focused() { return QApplication::focusWidget(); }

// One key on the keyboard: it goes to whatever has the focus.
void key(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = focused();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QTest::keyClick(target, code, modifiers);
}

void type(const QString& text) {
    QWidget* target = focused();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QTest::keyClicks(target, text);
}

// Shift+Tab, as the X server reports it.
void backtab(Qt::KeyboardModifiers more = Qt::NoModifier) { key(Qt::Key_Backtab, Qt::ShiftModifier | more); }

// The widgets that Tab (with `modifiers`) visits from the focused one, in order, until it is
// back where it began; the list ends early (with a repeated widget) when the focus is caught
// elsewhere, and with nullptr when the focus leaves the window.
std::vector<QWidget*> tabCycle(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    std::vector<QWidget*> visited{focused()};
    for (int step = 0; step < 60; ++step) {
        key(Qt::Key_Tab, modifiers);
        QWidget* now = focused();
        if (now == visited.front()) return visited;
        const bool repeated = std::find(visited.begin(), visited.end(), now) != visited.end();
        visited.push_back(now);
        if (repeated || !now) return visited;
    }
    return visited;
}

std::vector<std::string> names(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> list;
    for (QWidget* widget : widgets) list.push_back(widget ? accessibleName(widget).toStdString() : "(nothing)");
    return list;
}

// A cycle that comes back to its start, each stop a named control of `window`.
void expectClosedNamedCycle(const std::vector<QWidget*>& cycle, QWidget* window) {
    ASSERT_FALSE(cycle.empty());
    for (QWidget* stop : cycle) {
        ASSERT_NE(stop, nullptr) << "the focus left the window";
        EXPECT_EQ(stop->window(), window) << describe(stop);
        EXPECT_FALSE(accessibleName(stop).trimmed().isEmpty()) << "a tab stop without a name: " << describe(stop);
    }
}

// Tab (with `modifiers`) until the control named `name` has the focus.
void moveTo(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (int step = 0; step < 60 && accessibleName(focused()) != name; ++step) key(Qt::Key_Tab, modifiers);
    ASSERT_EQ(accessibleName(focused()), name);
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

class KeyboardOnly : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.workspace.write("brief.velto.md", R"(---
id: 6e4f2a10-0000-4000-8000-000000000001
title: Project brief
pulse_mode: Strategy
pulse_vibe: crisp
inputs:
  topic:
    type: text
  audience:
    type: enum
    enum: [team, customers]
---
Write a brief about {{topic}} for {{audience}}.
)");
        fixture.workspace.write("notes.velto.md", R"(---
id: 6e4f2a10-0000-4000-8000-000000000002
title: Meeting notes
pulse_mode: Support
pulse_vibe: tidy
---
Tidy these notes.
)");
        testing::awaitFuture(fixture.state->loadPrompts());
        ASSERT_EQ(fixture.state->prompts().size(), 2u);
        fixture.provider->setFallback([](const std::vector<LLMMessage>& messages, const LLMRequestOptions&) {
            return LLMResponse{"Answer to: " + messages.back().content, "fake-model", std::nullopt};
        });
        palette = new PaletteWindow(context);
        palette->setSheetPresenter(std::make_shared<FakeModelSheets>(context, fixture));
        palette->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(palette));
    }

    void TearDown() override {
        delete palette.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The sheet on the palette, once it has the focus.
    template <typename Sheet>
    Sheet* sheetWithFocus() {
        Sheet* sheet = nullptr;
        const bool active = QTest::qWaitFor(
            [&] {
                sheet = qobject_cast<Sheet*>(palette->activeSheetDialog());
                return sheet && focused() && focused()->window() == sheet;
            },
            waitMs);
        EXPECT_TRUE(active) << "the sheet did not take the focus; it is on " << describe(focused());
        return active ? sheet : nullptr;
    }

    // Once its sheet has closed.
    ::testing::AssertionResult paletteHasTheKeyboardAgain() {
        const bool back = QTest::qWaitFor(
            [&] { return !palette->activeSheetDialog() && focused() && focused()->window() == palette; }, waitMs);
        if (back) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the focus is on " << describe(focused());
    }

    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    QPointer<PaletteWindow> palette;
};

TEST_F(KeyboardOnly, TabGoesRoundThePaletteThroughEveryNamedControlAndShiftTabBack) {
    ASSERT_EQ(focused(), palette->searchField());
    const std::vector<QWidget*> forward = tabCycle();
    expectClosedNamedCycle(forward, palette);
    const std::vector<std::string> stops = names(forward);
    for (const char* control :
         {"Search prompts", "Run", "Copy", "Edit", "New Prompt", "Reload", "Settings", "Support", "All", "Prompts"}) {
        EXPECT_TRUE(contains(stops, control))
            << control << " cannot be reached; the stops: " << ::testing::PrintToString(stops);
    }

    // The scopes are one group: Tab stops at the chosen one, the arrow keys choose another.
    moveTo("All");
    key(Qt::Key_Right);
    EXPECT_EQ(accessibleName(focused()), "Title");
    EXPECT_EQ(palette->model().searchScope(), PromptSearchScope::title);
    key(Qt::Key_Left);
    EXPECT_EQ(palette->model().searchScope(), PromptSearchScope::all);
    moveTo("Search prompts");

    // Back at the search field, Shift+Tab visits the same stops the other way round.
    ASSERT_EQ(focused(), forward.front());
    std::vector<QWidget*> backward;
    for (std::size_t i = 1; i < forward.size(); ++i) {
        backtab();
        backward.push_back(focused());
    }
    EXPECT_EQ(names(backward), names({forward.rbegin(), forward.rend() - 1}));
}

TEST_F(KeyboardOnly, FromThePaletteThroughTheRunSheetAndBack) {
    // Filter, pick, open.
    type("brief");
    ASSERT_EQ(palette->promptList()->model()->rowCount(), 1);
    key(Qt::Key_Return);
    RunSheet* sheet = sheetWithFocus<RunSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(focused(), sheet->inputControl("audience"));

    // Tab moves among the inputs; the required one is filled, and the run started.
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), sheet->inputControl("topic"));
    type("the launch");
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().hasOutput(); }, waitMs));
    EXPECT_EQ(sheet->model().output(), "Answer to: Write a brief about the launch for team.");

    // Ctrl+Tab leaves the inputs for every other control: the toolbar, the Render button
    // and the output, which the keyboard can select and copy.
    const std::vector<QWidget*> all = tabCycle(Qt::ControlModifier);
    expectClosedNamedCycle(all, sheet);
    const std::vector<std::string> stops = names(all);
    for (const char* control : {"Copy Raw", "Copy Output", "Share", "Done", "Output", "Topic", "Audience"}) {
        EXPECT_TRUE(contains(stops, control))
            << control << " cannot be reached; the stops: " << ::testing::PrintToString(stops);
    }
    moveTo("Copy Output", Qt::ControlModifier);
    key(Qt::Key_Space);
    EXPECT_EQ(fixture.services.clipboard->copies.back(), "Answer to: Write a brief about the launch for team.");
    // Shift+Ctrl+Tab goes back the same way.
    backtab(Qt::ControlModifier);
    EXPECT_EQ(accessibleName(focused()), "Copy Raw");

    // Escape closes the sheet; the palette has the keyboard again.
    key(Qt::Key_Escape);
    ASSERT_TRUE(paletteHasTheKeyboardAgain());
    key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette.isNull() || !palette->isVisible(); }, waitMs));
}

TEST_F(KeyboardOnly, ThePaletteOpensTheNewPromptSheetWhoseTabStopsAreAllNamed) {
    key(Qt::Key_N, Qt::ControlModifier);
    NewPromptSheet* sheet = sheetWithFocus<NewPromptSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(accessibleName(focused()), "Paste your prompt");
    type("Summarise the week.");

    // Tab leaves the prompt editor (no tab character in the prompt) and goes round.
    const std::vector<QWidget*> cycle = tabCycle();
    expectClosedNamedCycle(cycle, sheet);
    EXPECT_EQ(qobject_cast<PlainTextField*>(cycle.front())->text(), "Summarise the week.");
    const std::vector<std::string> stops = names(cycle);
    for (const char* control : {"Paste your prompt", "Title", "Low", "Prompt Creation Quick Fix",
                                "Prompt Creation Diagnostics", "Cancel", "Create Prompt"}) {
        EXPECT_TRUE(contains(stops, control))
            << control << " cannot be reached; the stops: " << ::testing::PrintToString(stops);
    }

    // Enter in the title field creates the prompt; the sheet closes when the file is open.
    moveTo("Title");
    type("Weekly summary");
    key(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fixture.services.fileOpener->files.empty(); }, waitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !palette->activeSheetDialog(); }, waitMs));
}

TEST_F(KeyboardOnly, TabFollowsThePaletteFromTheToolbarThroughTheSearchFieldScopesAndListToTheFooter) {
    ASSERT_EQ(focused(), palette->searchField());
    const std::vector<std::string> list{"Search prompts", "All",  "Prompts", "Run",  "Copy",     "Edit",
                                        "New",            "Reload", "Run",   "Copy", "Edit",     "New Prompt",
                                        "Reload",         "Settings", "Support"};
    EXPECT_EQ(names(tabCycle()), list);

    // With no result, the state's buttons stand where the list stood; Run, Copy and Edit are
    // out of use with nothing selected, and no stops.
    type("zzzz");
    ASSERT_EQ(palette->model().contentState().kind, PaletteContentKind::noResults);
    const std::vector<std::string> none{"Search prompts", "All",      "Clear Search", "Open Data Quick Fix",
                                        "Open Data Diagnostics", "New", "Reload",     "New Prompt",
                                        "Reload",         "Settings", "Support"};
    EXPECT_EQ(names(tabCycle()), none);
}

TEST_F(KeyboardOnly, TheScopesAreOneOfManyChoicesInANamedGroup) {
    moveTo("All");
    QAccessibleInterface* all = QAccessible::queryAccessibleInterface(focused());
    EXPECT_EQ(all->role(), QAccessible::RadioButton);
    EXPECT_TRUE(all->state().checked);
    QAccessibleInterface* group = all->parent();
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Search Scope");
    QStringList choices;
    for (int i = 0; i < group->childCount(); ++i) {
        QAccessibleInterface* choice = group->child(i);
        if (choice->role() != QAccessible::RadioButton) continue;
        choices << choice->text(QAccessible::Name) + (choice->state().checked ? "*" : "");
    }
    EXPECT_EQ(choices, (QStringList{"All*", "Title", "Goal", "Mode", "Vibe", "Tags"}));
    key(Qt::Key_Right);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(focused())->state().checked);
    EXPECT_FALSE(all->state().checked);
}

TEST_F(KeyboardOnly, NoResultsIsAnAlertWhileTheKeyboardStaysInTheSearchField) {
    type("zz");
    ASSERT_EQ(palette->model().contentState().kind, PaletteContentKind::noResults);
    EXPECT_EQ(focused(), palette->searchField());
    QLabel* title = nullptr;
    for (QLabel* label : palette->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == "No Results") title = label;
    }
    ASSERT_NE(title, nullptr);
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(title);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), "No Results");
    EXPECT_EQ(alert->text(QAccessible::Description), "Try a different search term.");
}

// The buttons of `window` that a screen reader could not name, also those hidden for now.
std::vector<std::string> unnamedButtons(const QWidget* window) {
    std::vector<std::string> unnamed;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (accessibleName(button).trimmed().isEmpty()) {
            unnamed.push_back(describe(button) + " " + button->objectName().toStdString() + " in " +
                              button->parentWidget()->metaObject()->className());
        }
    }
    return unnamed;
}

TEST_F(KeyboardOnly, EveryButtonOfThePaletteAndItsSheetsHasAName) {
    palette->setApplicationMenu([](QMenu* menu) { menu->addAction(QStringLiteral("Quit Velto")); });
    EXPECT_EQ(unnamedButtons(palette), std::vector<std::string>{});

    key(Qt::Key_Return);
    RunSheet* run = sheetWithFocus<RunSheet>();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(unnamedButtons(run), std::vector<std::string>{});
    key(Qt::Key_Escape);
    ASSERT_TRUE(paletteHasTheKeyboardAgain());

    key(Qt::Key_N, Qt::ControlModifier);
    NewPromptSheet* create = sheetWithFocus<NewPromptSheet>();
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(unnamedButtons(create), std::vector<std::string>{});
}

TEST(AccessibleNames, EveryButtonOfTheOtherWindowsAndSheetsHasAName) {
    testing::ManualScheduler scheduler;
    testing::SettingsWorld settingsWorld(scheduler);
    SettingsWindow settings(*settingsWorld.context);
    EXPECT_EQ(unnamedButtons(&settings), std::vector<std::string>{});

    testing::SupportWindowWorld supportWorld(scheduler);
    SupportWindow support(supportWorld.context, supportWorld.harness.options);
    EXPECT_EQ(unnamedButtons(&support), std::vector<std::string>{});

    testing::SharingWorld sharingWorld;
    GistListSheet gists(sharingWorld.context);
    EXPECT_EQ(unnamedButtons(&gists), std::vector<std::string>{});
    TribeShareSheet tribe(sharingWorld.context);
    EXPECT_EQ(unnamedButtons(&tribe), std::vector<std::string>{});
}

// Where the focus on `control` lies out of sight in a scroll area around it: empty when every
// one of them shows it. The focus shows on a text's cursor (the area scrolls to the line
// being read or typed in, not to the top of a tall field), on any other control as a whole.
std::string outOfView(QWidget* control) {
    QRect focus(QPoint(0, 0), control->size());
    const QRect cursor = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (cursor != control->QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect()) focus = cursor;
    for (QWidget* above = control->parentWidget(); above && !above->isWindow(); above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(control)) continue;
        const QRect shown = area->viewport()->rect();
        const QRect place(control->mapTo(area->viewport(), focus.topLeft()), focus.size());
        if (!shown.contains(place)) {
            return "at y " + std::to_string(place.y()) + " to " + std::to_string(place.bottom()) +
                   " of a scroll area showing 0 to " + std::to_string(shown.height() - 1);
        }
    }
    return {};
}

// A window whose content scrolls (made short for it), with the application's conventions in
// force: Tab goes round it, wrapping from its last stop to its first, and whichever control
// has the focus is in view.
TEST(FocusInView, EveryTabStopOfAWindowThatScrollsIsScrolledIntoView) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    testing::ManualScheduler scheduler;
    const auto expectEveryStopInView = [](const std::string& what, QWidget* window) {
        SCOPED_TRACE(what);
        window->setMinimumSize(0, 0);
        window->resize(window->sizeHint().width(), 320);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Round twice: the second time round the wrap comes from the bottom of the page.
        QWidget* first = focused();
        ASSERT_NE(first, nullptr) << "nothing has the focus";
        int laps = 0;
        for (int step = 0; step < 120 && laps < 2; ++step) {
            key(Qt::Key_Tab);
            QWidget* stop = focused();
            ASSERT_NE(stop, nullptr) << "the focus left the window";
            if (stop == first) ++laps;
            const std::string where = outOfView(stop);
            EXPECT_TRUE(where.empty()) << describe(stop) << " has the focus " << where;
        }
        EXPECT_EQ(laps, 2) << "Tab does not come round";
    };

    for (const SettingsTab tab : {SettingsTab::ai, SettingsTab::workspace, SettingsTab::sharing, SettingsTab::aboutAdvanced}) {
        testing::SettingsWorld world(scheduler);
        world.state->setSettingsTabSelection(tab);
        SettingsWindow settings(*world.context);
        for (auto* group : settings.findChildren<DisclosureGroup*>()) group->setExpanded(true);
        expectEveryStopInView("Settings, tab " + std::to_string(static_cast<int>(tab)), &settings);
    }
    testing::SupportWindowWorld support(scheduler);
    for (const SupportFlowStep step : {SupportFlowStep::quickFix, SupportFlowStep::diagnostics, SupportFlowStep::escalation}) {
        SupportWindow window(support.context, support.harness.options);
        window.model().setFlowStep(step);
        expectEveryStopInView("Support window, step " + std::to_string(static_cast<int>(step)), &window);
    }
    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    // Long enough to scroll: text fields, a switch, lines.
    InputMap inputs;
    std::string body;
    for (const auto& [key, type] : std::vector<std::pair<std::string, InputType>>{
             {"subject", InputType::string}, {"details", InputType::text}, {"notes", InputType::text},
             {"count", InputType::number}, {"links", InputType::boolean}, {"author", InputType::string}}) {
        InputDefinition definition;
        definition.type = type;
        inputs[key] = definition;
        body += "{{" + key + "}} ";
    }
    PromptDocument prompt = velto::testing::sampleDocument(body, std::move(inputs));
    RunSheetContext runContext = runSheetContext(context);
    runContext.readPromptfile = nullptr;  // the prompt has no file on disk
    RunSheet run(context, prompt, std::move(runContext));
    expectEveryStopInView("Run sheet", &run);
    NewPromptSheet create(context);
    expectEveryStopInView("New-prompt sheet", &create);
    qApp->removeEventFilter(&conventions);
}

}  // namespace
}  // namespace velto::app
