// What a screen reader meets in Velto's windows, read from Qt's accessibility tree as the
// desktop's bridge reads it: roles, names, descriptions, label relations and states; what is
// spoken when a run or a support pack ends; and where the keyboard goes when the button it
// was on goes out of use.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/model/SheetContexts.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/views/AccessibleNames.hpp"
#include "app/views/newprompt/NewPromptSheet.hpp"
#include "app/views/run/RunSheet.hpp"
#include "app/views/settings/DisclosureGroup.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "app/views/support/SupportWindow.hpp"
#include "support/InputDefinitions.hpp"
#include "support/ManualScheduler.hpp"
#include "support/SampleDocument.hpp"
#include "support/SettingsWorld.hpp"
#include "support/SheetFixture.hpp"
#include "support/SupportWindowWorld.hpp"
#include "veltokit/providers/LLMProviderError.hpp"

namespace velto::app::screenreading {
namespace {

using testing::waitMs;
using velto::testing::input;
using velto::testing::withDefault;
using velto::testing::withEnum;
using velto::testing::withPattern;

// Returns Qt's accessibility interface for a widget, the object a desktop bridge reads;
// spokenName, spokenDescription, labelsOf and alertReading dereference it without a null check,
// and only describe checks it first.
QAccessibleInterface* face(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// The Name is what a reader announces first for a control; for a drop-down, the tests below expect
// it to come from the label rather than the shown item.
QString spokenName(QWidget* widget) { return face(widget)->text(QAccessible::Name); }
// The Description is the secondary text; for an input field the tests expect it to switch to the
// validation message while the value is wrong, and back afterwards.
QString spokenDescription(QWidget* widget) { return face(widget)->text(QAccessible::Description); }

// The names of the labels that label `widget`.
QStringList labelsOf(QWidget* widget) {
    QStringList names;
    // Each relation pairs another interface with how it relates; asking for QAccessible::Label
    // returns only the interfaces that label this one, and their Names are collected in the order
    // Qt gives them.
    for (const auto& [label, relation] : face(widget)->relations(QAccessible::Label)) {
        names << label->text(QAccessible::Name);
    }
    return names;
}

// What a screen reader speaks of an alert: its role and name.
QString alertReading(QWidget* alert) {
    QAccessibleInterface* reading = face(alert);
    // Only an interface whose role is AlertMessage counts; any other role yields "(no alert)", so
    // comparing against an expected message fails with a readable value instead of matching an
    // ordinary label that happens to show the same text.
    return reading->role() == QAccessible::AlertMessage ? reading->text(QAccessible::Name) : QStringLiteral("(no alert)");
}

// Builds failure text of the form ClassName 'objectName' 'spoken name'; a null widget reads
// "(nothing)", so a focus that landed nowhere is reported rather than dereferenced.
std::string describe(QWidget* widget) {
    if (!widget) return "(nothing)";
    return std::string(widget->metaObject()->className()) + " '" + widget->objectName().toStdString() + "' '" +
           (face(widget) ? spokenName(widget).toStdString() : std::string()) + "'";
}

void activate(QWidget* window) {
    // Keyboard focus and the accessible `active` state only apply inside the active window, so
    // each test activates its window before it moves focus.
    window->show();
    QApplication::setActiveWindow(window);
    // ASSERT_TRUE in a void helper returns only from the helper, so a test that calls it continues
    // even when the window never became active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Whether `widget` lies wholly in the part of `scroll` on screen.
bool inView(QScrollArea* scroll, QWidget* widget) {
    // Maps the widget's top-left corner into viewport coordinates and pairs it with the widget's
    // size. A partly hidden widget counts as out of view: with a 300-pixel-tall viewport, a widget
    // at y=280 that is 30 high spans 280 to 310, which is not contained.
    const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return scroll->viewport()->rect().contains(area);
}

// --- The run sheet ---------------------------------------------------------------------------

class RunSheetReading : public ::testing::Test {
protected:
    void TearDown() override {
        // The sheet goes first, through its QPointer; if a test already deleted it, data() is null
        // and the delete does nothing.
        delete sheet.data();
        // Opening the shared gate lets any run that answerThrough(gate) is holding finish, so the
        // wait below can end.
        gate.open();
        // The loop relies on a finished session being removed by deferred deletion; flushing
        // DeferredDelete events lets findChild move on to the next session instead of finding the
        // same one again.
        while (auto* run = fixture.state->findChild<RunSession*>()) {
            QSignalSpy finished(run, &RunSession::finished);
            ASSERT_TRUE(finished.wait(waitMs));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Builds a prompt whose body refers to each input once. For inputs tone and count, the body
    // holds {{tone}} and {{count}}, each followed by a space, in the map's iteration order.
    RunSheet* open(InputMap inputs) {
        std::string body;
        for (const auto& [key, definition] : inputs) body += "{{" + key + "}} ";
        PromptDocument prompt = velto::testing::sampleDocument(body, std::move(inputs));
        prompt.title = "Tone Check";
        RunSheetContext modelContext = runSheetContext(context);
        modelContext.readPromptfile = nullptr;  // these prompts have no file on disk
        // The factory ignores the provider settings and always hands back the fixture's fake
        // model, so answerThrough and provider->fail decide how every run in these tests ends.
        modelContext.providerFactory = [this](const ProviderSettings&) { return fixture.fakeModel(); };
        // The sheet is kept in a QPointer so TearDown and tests that reopen it can delete it
        // safely.
        sheet = new RunSheet(context, std::move(prompt), std::move(modelContext));
        sheet->open();
        activate(sheet);
        // Input validation has to have run before a test reads descriptions; this is an EXPECT, so
        // a timeout is reported but the sheet is still returned.
        EXPECT_TRUE(testing::inputsChecked(sheet->model()));
        return sheet;
    }

    template <typename T = QWidget>
    T* part(const char* name) const {
        // Finds a named child of the open sheet, as a QWidget unless another type is asked for.
        return testing::sheetPart<T>(sheet, name);
    }

    // Polled through qWaitFor after a gate is opened: a run has ended once the model no longer
    // reports it running.
    bool runEnded() const { return !sheet->model().isRunning(); }

    // Takes the definition by value and returns it with a description set, so a described input
    // can be written inline inside the braced InputMap literals.
    static InputDefinition described(InputDefinition definition, std::string description) {
        definition.description = std::move(description);
        return definition;
    }

    // The fixture is declared before context, so it is already constructed when context is
    // initialised from it.
    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    // This gate is opened in TearDown; a test that routes a run through it must rely on that to
    // release the run.
    testing::Gate gate;
    QPointer<RunSheet> sheet;
};

TEST_F(RunSheetReading, EachInputIsLabelledByItsNameAndDescribedByItsDescriptionOrWhileWrongByItsMessage) {
    open({{"tone", described(withEnum(input(InputType::enum_, false), {"formal", "casual"}), "How it sounds")},
          {"count", described(input(InputType::number, false), "How many")},
          {"code", described(withPattern(input(InputType::string, false), "[a-z]+"), "Lower-case letters")},
          {"story", described(input(InputType::text, false), "The plot")},
          {"loud", described(input(InputType::boolean, false), "Shout it")},
          {"extra", input(InputType::json, false)}});

    struct Case {
        const char* key;
        const char* name;
        QString description;
    };
    // "extra" has no description, so it is checked only for its label after the loop.
    const Case cases[] = {
        {"tone", "Tone", "How it sounds"}, {"count", "Count", "How many"}, {"code", "Code", "Lower-case letters"},
        {"story", "Story", "The plot"},    {"loud", "Loud", "Shout it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QWidget* control = sheet->inputControl(c.key);
        // A drop-down speaks its value as its name: the label relation names it.
        EXPECT_EQ(labelsOf(control), QStringList{QString::fromLatin1(c.name)});
        EXPECT_EQ(spokenDescription(control), c.description);
    }
    EXPECT_EQ(labelsOf(sheet->inputControl("extra")), QStringList{"Extra"});

    // A wrong value: its message and hint describe the field, until the value is right.
    struct Wrong {
        const char* key;
        const char* wrong;
        QString message;
        const char* right;
    };
    const Wrong wrongs[] = {
        {"count", "many", "Enter a valid number. Use numeric input such as 42 or 3.14.", "42"},
        {"code", "ABC", "Input format is invalid. Expected pattern: [a-z]+", "abc"},
    };
    // Only line-edit inputs take typed text, so the cast must succeed for "count" and "code".
    for (const Wrong& w : wrongs) {
        SCOPED_TRACE(w.key);
        auto* field = qobject_cast<QLineEdit*>(sheet->inputControl(w.key));
        ASSERT_NE(field, nullptr);
        // The description before typing is saved, so the check after the value is corrected can
        // confirm it is restored.
        const QString description = spokenDescription(field);
        field->setFocus();
        QTest::keyClicks(field, QString::fromLatin1(w.wrong));
        // Waits for validation to react to the typed text before the description is read.
        ASSERT_TRUE(testing::inputsChecked(sheet->model()));
        EXPECT_EQ(spokenDescription(field), w.message);
        // Selecting all first makes the right value replace the wrong one; without it, "many"
        // would become "many42" and stay invalid.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(w.right));
        ASSERT_TRUE(testing::inputsChecked(sheet->model()));
        EXPECT_EQ(spokenDescription(field), description);
    }

    // A required input left empty says so while it is empty.
    delete sheet.data();
    // input() is called without its second argument here; the test expects the required-missing
    // message, so this input counts as required.
    open({{"topic", described(input(InputType::string), "What to write about")}});
    QWidget* missing = sheet->inputControl("topic");
    EXPECT_EQ(spokenDescription(missing), "Required input missing. Provide a value to continue.");
    QTest::keyClicks(missing, QStringLiteral("owls"));
    ASSERT_TRUE(testing::inputsChecked(sheet->model()));
    EXPECT_EQ(spokenDescription(missing), "What to write about");
}

// How a run is started, and how it ends. Ctrl+Enter on the error: a failed run started again
// from its answer.
enum class Start { renderButton, ctrlEnterOnRender, ctrlEnterInInput, ctrlEnterOnError };
enum class End { answer, error };

TEST_F(RunSheetReading, RenderKeepsTheKeyboardFromControlsNobodyChoseAndTheAnswerOrErrorTakesIt) {
    struct Case {
        const char* what;
        Start start;
        End end;
    };
    const Case cases[] = {
        {"Space on Render, an answer", Start::renderButton, End::answer},
        {"Ctrl+Enter on Render, an answer", Start::ctrlEnterOnRender, End::answer},
        {"Ctrl+Enter in the input, an answer", Start::ctrlEnterInInput, End::answer},
        {"Space on Render, an error", Start::renderButton, End::error},
        {"Ctrl+Enter in the input, an error", Start::ctrlEnterInInput, End::error},
        {"Ctrl+Enter on the error of a failed run, an error", Start::ctrlEnterOnError, End::error},
    };
    // Each case reopens a fresh sheet and routes its run through its own local gate, held, so the
    // run stays in progress until the focus during the run has been checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::Gate held;
        fixture.answerThrough(held);
        // The failure is armed before the sheet opens, so this case's run ends in an error once
        // held opens.
        if (c.end == End::error) fixture.provider->fail(LLMProviderError::apiError("Service unavailable"));
        delete sheet.data();
        // The default "owls" makes the inputs valid, so a run can start without anything being
        // typed.
        open({{"topic", withDefault(input(InputType::string), AnyCodableValue::string("owls"))}});
        auto* render = part<QPushButton>("runButton");
        QWidget* topic = sheet->inputControl("topic");
        switch (c.start) {
            case Start::renderButton:
                render->setFocus(Qt::TabFocusReason);
                // Space on a focused push button activates it, the way a keyboard user presses
                // Render.
                QTest::keyClick(render, Qt::Key_Space);
                break;
            case Start::ctrlEnterOnRender:
                render->setFocus(Qt::TabFocusReason);
                QTest::keyClick(render, Qt::Key_Return, Qt::ControlModifier);
                break;
            case Start::ctrlEnterInInput:
                topic->setFocus(Qt::TabFocusReason);
                QTest::keyClick(topic, Qt::Key_Return, Qt::ControlModifier);
                break;
            case Start::ctrlEnterOnError: {
                // The first run fails at once, and its error takes the keyboard.
                testing::Gate first;
                // This gate is opened before the run uses it, so the first run fails as soon as it
                // starts, leaving a failed run whose error text holds the keyboard.
                first.open();
                fixture.answerThrough(first);
                fixture.provider->fail(LLMProviderError::apiError("Service unavailable"));
                topic->setFocus(Qt::TabFocusReason);
                QTest::keyClick(topic, Qt::Key_Return, Qt::ControlModifier);
                ASSERT_TRUE(QTest::qWaitFor([&] { return runEnded(); }, waitMs));
                ASSERT_EQ(QApplication::focusWidget(), part("errorText"));
                // The second run is re-armed through held and made to fail again; Ctrl+Return on
                // the error text then starts it, and held keeps it running.
                fixture.answerThrough(held);
                fixture.provider->fail(LLMProviderError::apiError("Service unavailable"));
                QTest::keyClick(part("errorText"), Qt::Key_Return, Qt::ControlModifier);
                break;
            }
        }
        // While it runs: not on the toolbar, where the keyboard never went.
        if (sheet->model().isRunning()) {
            ASSERT_FALSE(render->isEnabled());
            QWidget* waiting = QApplication::focusWidget();
            // Render is disabled during the run, so the focus must not fall to the next toolbar
            // control. It stays in the input if the run was started from there; otherwise it moves
            // to outputStack.
            EXPECT_EQ(waiting, c.start == Start::ctrlEnterInInput ? topic : part("outputStack")) << describe(waiting);
        }
        held.open();
        // Opening held lets the run finish, and focus is read only once the model has stopped
        // running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return runEnded(); }, waitMs));
        QWidget* landed = QApplication::focusWidget();
        if (c.end == End::answer) {
            EXPECT_EQ(landed, part("outputText")) << describe(landed);
            // An answer lands the keyboard on the output text, which must be spoken as "Output";
            // an error lands it on the error text, whose name carries the provider's message.
            EXPECT_EQ(spokenName(landed), "Output");
        } else {
            EXPECT_EQ(landed, part("errorText")) << describe(landed);
            EXPECT_EQ(spokenName(landed), "Provider error: Service unavailable");
        }
    }
}

TEST_F(RunSheetReading, AnErrorIsAnAlertThatLeavesTheKeyboardWhereThePersonMovedItDuringTheRun) {
    // This run uses the fixture's gate, which is opened below and again in TearDown.
    fixture.answerThrough(gate);
    fixture.provider->fail(LLMProviderError::apiError("Service unavailable"));
    open({{"topic", withDefault(input(InputType::string), AnyCodableValue::string("owls"))}});
    QWidget* topic = sheet->inputControl("topic");
    QTest::keyClick(topic, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sheet->model().isRunning());
    auto* done = part<QPushButton>("doneButton");
    // The person moves the keyboard to Done while the run is still held, before the error arrives.
    done->setFocus(Qt::TabFocusReason);
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runEnded(); }, waitMs));
    // Because the focus was moved during the run, the error must not take it; the error is still
    // announced, because its role is an alert.
    EXPECT_EQ(QApplication::focusWidget(), done);
    EXPECT_EQ(alertReading(part("errorText")), "Provider error: Service unavailable");
}

TEST_F(RunSheetReading, TheErrorBoxLinksAreLinks) {
    // No inputs are needed: the links only have to exist for their role and press action to be
    // read.
    open({});
    for (const char* name : {"quickFixLink", "diagnosticsLink"}) {
        SCOPED_TRACE(name);
        QAccessibleInterface* link = face(part(name));
        EXPECT_EQ(link->role(), QAccessible::Link);
        // A Link role together with a press action lets a reader both announce the link and
        // activate it.
        EXPECT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
}

// --- The new-prompt sheet --------------------------------------------------------------------

TEST(NewPromptSheetReading, TheConfidentialityIsOneNamedGroupOfTwoChoices) {
    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    NewPromptSheet sheet(context);
    sheet.show();
    auto* confidentiality = sheet.findChild<QWidget*>(QStringLiteral("confidentiality"));
    ASSERT_NE(confidentiality, nullptr);
    EXPECT_EQ(face(confidentiality)->role(), QAccessible::Grouping);
    EXPECT_EQ(spokenName(confidentiality), "Confidentiality");
    EXPECT_EQ(labelsOf(confidentiality), QStringList{"Confidentiality"});

    QStringList choices;
    // Children are visited in findChildren order; the expected list below assumes Low comes first
    // and High second.
    for (QAbstractButton* choice : confidentiality->findChildren<QAbstractButton*>()) {
        QAccessibleInterface* reading = face(choice);
        EXPECT_EQ(reading->role(), QAccessible::RadioButton) << choice->text().toStdString();
        // The accessible parent of each choice must be the group, so a reader speaks the group's
        // name along with each choice.
        EXPECT_EQ(reading->parent()->object(), confidentiality);
        choices << reading->text(QAccessible::Name) + (reading->state().checked ? " checked" : "");
    }
    EXPECT_EQ(choices, (QStringList{"Low checked", "High"}));
    // Clicking High must move the checked state from Low to High, which shows the two buttons act
    // as one exclusive set.
    confidentiality->findChildren<QAbstractButton*>().at(1)->click();
    EXPECT_TRUE(face(confidentiality->findChildren<QAbstractButton*>().at(1))->state().checked);
    EXPECT_FALSE(face(confidentiality->findChildren<QAbstractButton*>().at(0))->state().checked);

    EXPECT_EQ(labelsOf(sheet.findChild<QLineEdit*>(QStringLiteral("titleField"))), QStringList{"Title"});
}

// --- Settings --------------------------------------------------------------------------------

class SettingsReading : public ::testing::Test {
protected:
    // Members are built in declaration order, scheduler then world then window, so world gets a
    // constructed scheduler and window a constructed context.
    SettingsReading() : world(scheduler), window(*world.context) {}

    QAbstractButton* button(const QString& text) const {
        for (QAbstractButton* each : window.findChildren<QAbstractButton*>()) {
            if (each->text() == text) return each;
        }
        return nullptr;
    }

    testing::ManualScheduler scheduler;
    testing::SettingsWorld world;
    SettingsWindow window;
};

TEST_F(SettingsReading, TheWindowIsAWindowNotAFiller) {
    activate(&window);
    // The top level must report a Window role, not a generic container, and must be named
    // "Settings".
    EXPECT_EQ(face(&window)->role(), QAccessible::Window);
    EXPECT_EQ(spokenName(&window), "Settings");
    EXPECT_TRUE(face(&window)->state().active);
}

TEST_F(SettingsReading, EachLinkIsALinkThatPressesOpensItsPageAndIsOneTabStopWithAFocusMark) {
    activate(&window);
    std::set<QString> names;
    for (QAbstractButton* each : window.findChildren<QAbstractButton*>()) {
        QAccessibleInterface* reading = face(each);
        // Only buttons that report a Link role are checked; every other button is skipped.
        if (reading->role() != QAccessible::Link) continue;
        const QString name = reading->text(QAccessible::Name);
        SCOPED_TRACE(name.toStdString());
        // Names are recorded before the visibility check, so links on a provider page not shown
        // now still count toward the list checked at the end.
        names.insert(name);
        EXPECT_TRUE(each->focusPolicy() & Qt::TabFocus);
        // Nothing inside it takes the keyboard: one stop.
        EXPECT_TRUE(each->findChildren<QWidget*>().isEmpty());

        // Shown with the keyboard on it, it looks otherwise than without.
        window.tabs()->setCurrentWidget(window.tabs()->widget(0));
        // Starts on the first page and turns pages until the link is visible or no pages remain;
        // grab() is compared only for a link that is on screen.
        for (int tab = 0; tab < window.tabs()->count() && !each->isVisible(); ++tab) window.tabs()->setCurrentIndex(tab);
        if (!each->isVisible()) continue;  // a link of a provider not chosen now
        each->clearFocus();
        // An image taken without focus, compared with one taken with Tab focus, shows whether a
        // focus mark is drawn at all; identical images fail the test.
        const QImage before = each->grab().toImage();
        each->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(each->hasFocus());
        EXPECT_NE(each->grab().toImage(), before) << "no focus mark";

        // Pressing a link should ask the file opener to open exactly one URL, so the count is
        // compared before and after the accessible press.
        const std::size_t opened = world.services.fileOpener->urls.size();
        ASSERT_TRUE(reading->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        reading->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(world.services.fileOpener->urls.size(), opened + 1);
    }
    // Each of these names must have appeared among the links, whether or not that link was
    // visible.
    for (const char* link : {"View all OpenAI models", "Get Ollama", "Create GitHub Token \u2192", "Website"}) {
        EXPECT_TRUE(names.count(QString::fromUtf8(link))) << link;
    }
}

TEST_F(SettingsReading, ThePrivacyAndShortcutsSectionsSayWhetherTheyAreOpen) {
    activate(&window);
    // Page index 3 holds both disclosure groups and the shortcut-key choices.
    window.tabs()->setCurrentIndex(3);
    for (const char* name : {"privacyGroup", "shortcutsGroup"}) {
        SCOPED_TRACE(name);
        auto* group = window.findChild<DisclosureGroup*>(QString::fromLatin1(name));
        ASSERT_NE(group, nullptr);
        QAccessibleInterface* header = face(group->header());
        EXPECT_EQ(header->role(), QAccessible::Button);
        // A collapsed header must report expandable and collapsed but not expanded, so a reader
        // can say it can be opened.
        EXPECT_TRUE(header->state().expandable);
        EXPECT_TRUE(header->state().collapsed);
        EXPECT_FALSE(header->state().expanded);

        // Opening through the accessible press action and closing through a mouse-style click
        // checks that both paths update the states a reader sees.
        header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(group->isExpanded());
        EXPECT_TRUE(header->state().expanded);
        EXPECT_FALSE(header->state().collapsed);
        group->header()->click();
        EXPECT_TRUE(header->state().collapsed);
    }
}

TEST_F(SettingsReading, TheHotKeysKeysAreTheChoicesOfOneNamedGroup) {
    activate(&window);
    window.tabs()->setCurrentIndex(3);
    auto* keys = window.findChild<QWidget*>(QStringLiteral("shortcutKeyChoices"));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(face(keys)->role(), QAccessible::Grouping);
    EXPECT_EQ(spokenName(keys), "Shortcut Key");
    EXPECT_EQ(labelsOf(keys), QStringList{"Shortcut Key"});
    QStringList checked;
    int choices = 0;
    for (QAbstractButton* key : keys->findChildren<QAbstractButton*>()) {
        QAccessibleInterface* reading = face(key);
        EXPECT_EQ(reading->role(), QAccessible::RadioButton) << key->text().toStdString();
        // Each key's accessible parent must be the group, so its name is spoken with every choice.
        EXPECT_EQ(reading->parent()->object(), keys);
        ++choices;
        if (reading->state().checked) checked << reading->text(QAccessible::Name);
    }
    // At least three keys must be offered, and exactly one, "S", must be checked.
    EXPECT_GE(choices, 3);
    EXPECT_EQ(checked, QStringList{"S"});
}

// The widgets Tab visits in `window` from its first stop, once round.
std::vector<QWidget*> tabStops(QWidget* window, QWidget* first) {
    // Tab starts from `first`, and the widget that actually takes the focus becomes the first
    // stop.
    first->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops{QApplication::focusWidget()};
    // At most 80 presses are made. The walk ends when focus is lost, comes back to the first stop,
    // leaves the window, or revisits any earlier stop, so a cycle that skips the first stop still
    // ends the walk.
    for (int step = 0; step < 80; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == stops.front() || now->window() != window) break;
        if (std::find(stops.begin(), stops.end(), now) != stops.end()) break;
        stops.push_back(now);
    }
    return stops;
}

TEST_F(SettingsReading, NoScrollAreaIsATabStop) {
    activate(&window);
    for (int tab = 0; tab < window.tabs()->count(); ++tab) {
        SCOPED_TRACE(tab);
        window.tabs()->setCurrentIndex(tab);
        // Every page is walked from the tab bar, so each page's own controls are reached.
        for (QWidget* stop : tabStops(&window, window.tabs()->tabBar())) {
            EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << describe(stop);
        }
    }
}

// A drop-down is named by its label, not by the item it shows (Qt's own on Linux), and the
// two providers' rows, which read alike on screen, each say whose they are.
TEST_F(SettingsReading, EachControlIsNamedByItsLabelAndNoTwoAlike) {
    useAccessibleInterfaces();
    activate(&window);
    window.tabs()->setCurrentIndex(0);
    // Only drop-downs on the first page are checked, and there must be at least one.
    const QList<QComboBox*> boxes = window.tabs()->currentWidget()->findChildren<QComboBox*>();
    ASSERT_FALSE(boxes.isEmpty());
    std::set<QString> names;
    for (QComboBox* box : boxes) {
        QAccessibleInterface* reading = face(box);
        EXPECT_EQ(reading->role(), QAccessible::ComboBox);
        EXPECT_FALSE(reading->text(QAccessible::Name).isEmpty()) << box->currentText().toStdString();
        // If the Name matched the current item, a reader would speak only the value. The value
        // must instead be the Value text, and the first child must be the popup list.
        EXPECT_NE(reading->text(QAccessible::Name), box->currentText());
        EXPECT_EQ(reading->text(QAccessible::Value), box->currentText());
        EXPECT_EQ(reading->child(0)->object(), box->view());
        names.insert(reading->text(QAccessible::Name));
    }
    EXPECT_TRUE(names.count("Provider"));
    for (QLineEdit* field : window.tabs()->currentWidget()->findChildren<QLineEdit*>()) {
        // Line edits that take no focus, and the editing field inside a combo box, are skipped.
        // Names share the set with the drop-downs, so a field named like a drop-down also fails
        // the test.
        if (field->focusPolicy() == Qt::NoFocus || field->parentWidget()->inherits("QComboBox")) continue;
        const QString name = spokenName(field);
        EXPECT_FALSE(name.isEmpty()) << field->objectName().toStdString();
        // insert reports false for a name already present, which is how two controls that read
        // alike are caught.
        EXPECT_TRUE(names.insert(name).second) << "two controls are both \"" << name.toStdString() << "\"";
    }
    for (const char* name : {"OpenAI API Key", "Anthropic API Key", "OpenAI Custom Model", "Anthropic Custom Model"}) {
        EXPECT_TRUE(names.count(QString::fromLatin1(name))) << name;
    }
}

// Ctrl+Tab and Ctrl+PgDn turn the page from a field inside it; with Shift, and Ctrl+PgUp,
// back.
TEST_F(SettingsReading, TheKeysThatTurnThePageWorkFromAField) {
    activate(&window);
    window.tabs()->setCurrentIndex(0);
    QLineEdit* field = window.tabs()->currentWidget()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    // Page turns must work while a line edit on the page holds focus: Ctrl+Tab goes 0→1, Ctrl+PgDn
    // 1→2, Ctrl+PgUp 2→1, and Ctrl+Shift+Backtab 1→0.
    QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window.tabs()->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(window.tabs()->currentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(window.tabs()->currentIndex(), 1);
    // Qt delivers Shift+Tab as Key_Backtab, so the backwards step is sent that way, with Shift
    // held as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), window.tabs()->tabBar()) << "the keyboard is not on the tabs";
}

// --- Support -----------------------------------------------------------------------------------

class SupportReading : public ::testing::Test {
protected:
    // Initialisation follows declaration order: scheduler, then world, then window, which reads
    // world.context and world.harness.options.
    SupportReading() : world(scheduler), window(world.context, world.harness.options) {}

    QPushButton* buttonNamed(const char* title) { return testing::buttonTitled(window, title); }
    QGroupBox* section(const char* title) { return testing::sectionTitled(window, title); }
    // The primary button is the first push button whose parent is a toolbar, or null if there is
    // none.
    QPushButton* primary() {
        for (QPushButton* each : window.findChildren<QPushButton*>()) {
            if (each->parentWidget()->inherits("QToolBar")) return each;
        }
        return nullptr;
    }
    // Null if the central widget is not a scroll area; callers use the result without checking.
    QScrollArea* scroll() { return qobject_cast<QScrollArea*>(window.centralWidget()); }

    testing::ManualScheduler scheduler;
    testing::SupportWindowWorld world;
    SupportWindow window;
};

TEST_F(SupportReading, GenerateSupportPackKeepsTheKeyboardInItsSectionThenBringsItToTheResultInView) {
    activate(&window);
    // At its minimum size the window cannot show every section at once, so whether the result is
    // scrolled into view actually matters.
    window.resize(window.minimumSize());
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);

    struct Case {
        const char* what;
        bool fromToolbar;
    };
    for (const Case c : {Case{"the section's button", false}, Case{"the toolbar's button", true}}) {
        SCOPED_TRACE(c.what);
        // The same check runs once from the button inside the Support Pack section and once from
        // the toolbar's primary button; both must read "Generate Support Pack".
        QPushButton* generate = c.fromToolbar ? primary() : section("Support Pack")->findChild<QPushButton*>();
        ASSERT_EQ(generate->text(), "Generate Support Pack");
        generate->setFocus(Qt::TabFocusReason);
        // Only the section's button lies inside the scroll area, so only it is scrolled into view
        // before it is pressed.
        if (!c.fromToolbar) scroll()->ensureWidgetVisible(generate);
        QTest::keyClick(generate, Qt::Key_Space);
        ASSERT_TRUE(window.model().isGeneratingSupportPack());
        ASSERT_FALSE(generate->isEnabled());
        QWidget* waiting = QApplication::focusWidget();
        // While generating, the pressed button is disabled. The focus must stay inside the Support
        // Pack section, on something that is neither that button nor any other button.
        EXPECT_TRUE(waiting && section("Support Pack")->isAncestorOf(waiting) && waiting != generate &&
                    !qobject_cast<QAbstractButton*>(waiting))
            << describe(waiting);

        ASSERT_TRUE(testing::spinUntil([&] { return !window.model().isGeneratingSupportPack(); }));
        QWidget* landed = QApplication::focusWidget();
        QPushButton* show = buttonNamed("Show Support Pack in File Manager");
        // When the pack is ready, the focus must reach the Show button, and that button must lie
        // wholly inside the visible viewport.
        EXPECT_EQ(landed, show) << describe(landed);
        EXPECT_TRUE(inView(scroll(), show));
    }
    // The outcome is an alert.
    const QString status = QString::fromStdString(*window.model().supportStatus());
    EXPECT_TRUE(status.startsWith("Support pack created")) << status.toStdString();
    bool spoken = false;
    // Passes if any widget in the Status section is an alert whose spoken name equals the status
    // text.
    for (QWidget* each : section("Status")->findChildren<QWidget*>()) spoken = spoken || alertReading(each) == status;
    EXPECT_TRUE(spoken);
}

TEST_F(SupportReading, TheScrollAreaIsNoTabStop) {
    activate(&window);
    // The same walk is repeated after each of the Ctrl+Shift+1, 2 and 3 keys is sent, starting
    // each time from the toolbar's primary button.
    for (const auto step : {Qt::Key_1, Qt::Key_2, Qt::Key_3}) {
        QTest::keyClick(&window, step, Qt::ControlModifier | Qt::ShiftModifier);
        for (QWidget* stop : tabStops(&window, primary())) {
            EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << describe(stop);
        }
    }
}

}  // namespace
}  // namespace velto::app::screenreading
