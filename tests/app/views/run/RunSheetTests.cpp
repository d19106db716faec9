// The run sheet as a person uses it: controls for each input type, Tab among the inputs,
// the Render button and what blocks it, a run shown in the output panel, the error box
// with its support routes, and a sheet closed while the model is still answering.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <filesystem>
#include <string>
#include <vector>

#include "app/model/Routing.hpp"
#include "app/model/SheetContexts.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/ElidedComboBox.hpp"
#include "app/views/ElidedText.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/run/RunSheet.hpp"
#include "support/ControlPlaces.hpp"
#include "support/DeviceInput.hpp"
#include "support/InputDefinitions.hpp"
#include "support/SampleDocument.hpp"
#include "support/SheetFixture.hpp"
#include "support/ShownText.hpp"
#include "support/BuildKind.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/providers/LLMProviderError.hpp"
#include "veltokit/run/RunCodec.hpp"
#include "veltokit/run/RunRecord.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::Gate;
using velto::testing::input;
using velto::testing::withDefault;
using velto::testing::withEnum;

using testing::waitMs;

PromptDocument promptWith(std::string body, InputMap inputs) {
    PromptDocument prompt = velto::testing::sampleDocument(std::move(body), std::move(inputs));
    prompt.title = "Short Story";
    return prompt;
}

class RunSheetTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete sheet.data();
        // A run still held back must end before the fixture goes away.
        gate.open();
        waitForRuns();
    }

    // Opens the sheet as the palette does, with the fake model in place of the real factory.
    // These prompts have no file on disk: the sheet keeps its copy.
    RunSheet* open(PromptDocument prompt) {
        RunSheetContext modelContext = runSheetContext(context);
        modelContext.readPromptfile = nullptr;
        return open(std::move(prompt), std::move(modelContext));
    }
    RunSheet* open(PromptDocument prompt, RunSheetContext modelContext) {
        modelContext.providerFactory = [this](const ProviderSettings&) { return fixture.fakeModel(); };
        sheet = new RunSheet(context, std::move(prompt), std::move(modelContext));
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        checked();
        return sheet;
    }

    // Runs the event loop until the model's check of the inputs as they are now is back.
    void checked() const { EXPECT_TRUE(testing::inputsChecked(sheet->model())) << "the check never came back"; }

    template <typename T = QWidget>
    T* part(const char* name) const {
        return testing::sheetPart<T>(sheet, name);
    }

    QWidget* control(const char* key) const { return sheet->inputControl(key); }

    // Sends one key press to `target`; true when something in the sheet took it.
    static bool press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    // Runs the event loop until every run started so far is over, recorded and handed back.
    // A run asked for while the inputs were being checked starts once their check is back.
    void waitForRuns() {
        if (sheet) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !sheet->model().isRunning(); }, waitMs));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        while (auto* run = fixture.state->findChild<RunSession*>()) {
            QSignalSpy finished(run, &RunSession::finished);
            ASSERT_TRUE(finished.wait(waitMs));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::vector<fs::path> records() const {
        std::vector<fs::path> found;
        const fs::path runs = fixture.workspace.path() / "runs";
        if (fs::is_directory(runs)) {
            for (const auto& entry : fs::directory_iterator(runs)) found.push_back(entry.path());
        }
        return found;
    }

    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    Gate gate;
    QPointer<RunSheet> sheet;
};

TEST_F(RunSheetTest, EachInputTypeGetsItsControl) {
    InputDefinition described = input(InputType::json, false);
    described.description = "Extra settings as JSON";
    open(promptWith(
        "{{story}} {{words}} {{loud}} {{tone}} {{name}} {{extra}} {{mood}}",
        {{"story", input(InputType::text)},
         {"words", withDefault(input(InputType::number), AnyCodableValue::integer(3))},
         {"loud", withDefault(input(InputType::boolean), AnyCodableValue::string("yes"))},
         {"tone", withEnum(input(InputType::enum_), {"calm", "bold"})},
         {"mood", withDefault(withEnum(input(InputType::enum_), {"calm", "bold"}), AnyCodableValue::string("odd"))},
         {"name", input(InputType::string, false)},
         {"extra", described}}));

    EXPECT_EQ(sheet->windowTitle(), "Short Story");
    EXPECT_EQ(sheet->minimumSize(), QSize(700, 500));
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(part<QLabel>("inputCount")->text(), "7");
    EXPECT_NE(qobject_cast<PlainTextField*>(control("story")), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(control("words"))->text(), "3");
    EXPECT_EQ(qobject_cast<QLineEdit*>(control("words"))->placeholderText(), "Enter number");
    EXPECT_EQ(qobject_cast<QLineEdit*>(control("name"))->placeholderText(), "Enter value");
    EXPECT_EQ(qobject_cast<QLineEdit*>(control("extra"))->placeholderText(), "Enter value");
    EXPECT_EQ(control("extra")->accessibleName(), "Extra");

    // A default outside the list shows no row and its issue; a list without default starts
    // on its first value.
    EXPECT_EQ(qobject_cast<QComboBox*>(control("tone"))->currentText(), "calm");
    EXPECT_EQ(qobject_cast<QComboBox*>(control("mood"))->currentIndex(), -1);
    EXPECT_EQ(sheet->model().input("mood"), "odd");
    const auto texts = [this] {
        QStringList all;
        for (const QLabel* label : sheet->findChildren<QLabel*>()) {
            if (label->isVisibleTo(sheet)) all << label->text();
        }
        return all;
    };
    EXPECT_TRUE(texts().contains("Choose one of the allowed values"));
    EXPECT_TRUE(texts().contains("Allowed: 'calm', 'bold'."));
    EXPECT_TRUE(texts().contains("Extra settings as JSON"));
    EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("requiredTag")).size(), 5);

    // The boolean's "yes" stays until the switch is used.
    auto* loud = qobject_cast<QCheckBox*>(control("loud"));
    EXPECT_EQ(loud->text(), "Enabled");
    EXPECT_FALSE(loud->isChecked());
    EXPECT_EQ(sheet->model().input("loud"), "yes");
    loud->click();
    EXPECT_EQ(sheet->model().input("loud"), "true");

    auto* mood = qobject_cast<QComboBox*>(control("mood"));
    mood->setCurrentIndex(1);
    emit mood->activated(1);
    EXPECT_EQ(sheet->model().input("mood"), "bold");
    checked();
    EXPECT_FALSE(texts().contains("Choose one of the allowed values"));

    // "Copy Raw" copies the template as written.
    part<QToolButton>("copyRawButton")->click();
    EXPECT_EQ(fixture.services.clipboard->copies.back(),
              "{{story}} {{words}} {{loud}} {{tone}} {{name}} {{extra}} {{mood}}");
    EXPECT_EQ(part<QToolButton>("copyRawButton")->toolTip(), "Copy unrendered prompt template");

    // The share menu sits in the toolbar beside Done.
    QToolButton* share = part<QToolButton>("shareMenu");
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->parentWidget(), part("doneButton")->parentWidget());
    EXPECT_TRUE(share->isVisibleTo(sheet));
}

TEST_F(RunSheetTest, TabMovesThroughTheInputsWithWrapAndModifiedTabIsLeftAlone) {
    open(promptWith("{{b}} {{a}} {{c}}", {{"b", input(InputType::string)},
                                          {"a", input(InputType::text)},
                                          {"c", withEnum(input(InputType::enum_), {"x", "y"})}}));
    // The first input has the focus when the sheet appears.
    EXPECT_EQ(sheet->focusWidget(), control("a"));

    EXPECT_TRUE(press(control("a"), Qt::Key_Tab));
    EXPECT_EQ(sheet->focusWidget(), control("b"));
    EXPECT_EQ(sheet->model().input("a"), "");  // the text editor got no tab character
    control("c")->setFocus();
    EXPECT_TRUE(press(control("c"), Qt::Key_Tab));
    EXPECT_EQ(sheet->focusWidget(), control("a"));
    EXPECT_TRUE(press(control("a"), Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(sheet->focusWidget(), control("c"));
    EXPECT_TRUE(press(control("c"), Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(sheet->focusWidget(), control("b"));

    // From a widget that is no input (the Render button), Tab goes to the first input.
    part<QPushButton>("doneButton")->setFocus();
    EXPECT_TRUE(press(part<QPushButton>("doneButton"), Qt::Key_Tab));
    EXPECT_EQ(sheet->focusWidget(), control("a"));

    // Alt+Tab belongs to the desktop (Ctrl+Tab leaves the inputs: KeyboardOnlyTests).
    control("b")->setFocus();
    EXPECT_FALSE(press(control("b"), Qt::Key_Tab, Qt::AltModifier));
    EXPECT_EQ(sheet->focusWidget(), control("b"));
}

TEST_F(RunSheetTest, RenderIsDisabledWhileAnInputHasAnIssue) {
    open(promptWith(
        "{{a_b}} {{c}} {{d}}",
        {{"a_b", input(InputType::string)}, {"c", input(InputType::number)}, {"d", input(InputType::string)}}));
    auto* render = part<QPushButton>("runButton");
    QTest::keyClicks(control("c"), "x");
    checked();

    EXPECT_EQ(render->text(), "Render (Ctrl+Enter)");
    EXPECT_FALSE(render->isEnabled());
    EXPECT_EQ(render->toolTip(), "A B: Required input missing\nC: Enter a valid number\nD: Required input missing");
    // Only the first two reasons are listed under the button.
    std::vector<QString> listed;
    for (QWidget* row : sheet->findChildren<QWidget*>(QStringLiteral("blockingReason"))) {
        if (row->isVisibleTo(sheet)) listed.push_back(row->findChild<QLabel*>()->text());
    }
    EXPECT_EQ(listed, (std::vector<QString>{"A B: Required input missing", "C: Enter a valid number"}));
    // Ctrl+Enter follows the button.
    EXPECT_TRUE(press(control("c"), Qt::Key_Return, Qt::ControlModifier));
    EXPECT_FALSE(sheet->model().isRunning());

    QTest::keyClicks(control("a_b"), "owls");
    QTest::keyClicks(control("d"), "dusk");
    EXPECT_FALSE(render->isEnabled());
    QTest::keyClick(control("c"), Qt::Key_Backspace);
    QTest::keyClicks(control("c"), " 42 ");
    checked();
    EXPECT_TRUE(render->isEnabled());
    EXPECT_EQ(render->toolTip(), "Render prompt with current inputs");
    for (QWidget* row : sheet->findChildren<QWidget*>(QStringLiteral("blockingReason"))) {
        EXPECT_FALSE(row->isVisibleTo(sheet));
    }
    for (QWidget* issue : sheet->findChildren<QWidget*>(QStringLiteral("issue"))) {
        EXPECT_FALSE(issue->isVisibleTo(sheet));
    }
}

// A line that comes and goes (an input's issue and its hint, why Render is out of use) keeps
// its room: no input or button moves under the pointer as it shows up or goes.
TEST_F(RunSheetTest, LinesThatComeAndGoMoveNoControl) {
    open(promptWith("{{a}} {{c}} {{d}} {{e}}",
                    {{"a", withDefault(input(InputType::number), AnyCodableValue::integer(1))},
                     {"c", withDefault(input(InputType::number), AnyCodableValue::integer(3))},
                     {"d", withDefault(input(InputType::text), AnyCodableValue::string("dusk"))},
                     {"e", withDefault(input(InputType::string), AnyCodableValue::string("moon"))}}));
    testing::settleLayout();
    const auto before = testing::controlPlaces(*sheet);
    const auto shown = [this](const char* name) {
        int count = 0;
        for (QWidget* line : sheet->findChildren<QWidget*>(QString::fromLatin1(name))) {
            count += line->isVisibleTo(sheet);
        }
        return count;
    };
    ASSERT_EQ(shown("issue"), 0);

    QTest::keyClicks(control("c"), "x");
    checked();
    testing::settleLayout();
    ASSERT_EQ(shown("issue"), 1);
    ASSERT_EQ(shown("blockingReason"), 1);
    EXPECT_EQ(testing::controlPlaces(*sheet), before) << "an issue came";

    // Two issues, two reasons under Render.
    QTest::keyClicks(control("a"), "x");
    checked();
    testing::settleLayout();
    ASSERT_EQ(shown("issue"), 2);
    ASSERT_EQ(shown("blockingReason"), 2);
    EXPECT_EQ(testing::controlPlaces(*sheet), before) << "a second issue came";

    QTest::keyClick(control("a"), Qt::Key_Backspace);
    QTest::keyClick(control("c"), Qt::Key_Backspace);
    checked();
    testing::settleLayout();
    ASSERT_EQ(shown("issue"), 0);
    ASSERT_EQ(shown("blockingReason"), 0);
    EXPECT_EQ(testing::controlPlaces(*sheet), before) << "the issues went";
}

TEST_F(RunSheetTest, InputsAreFilledOncePerPresentationNotAgainWhenTheWindowComesBack) {
    open(promptWith("{{count}}", {{"count", withDefault(input(InputType::number), AnyCodableValue::integer(3))}}));
    auto* count = qobject_cast<QLineEdit*>(control("count"));
    EXPECT_EQ(count->text(), "3");
    count->selectAll();
    QTest::keyClicks(count, "9");
    ASSERT_EQ(sheet->model().input("count"), "9");

    sheet->hide();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(count->text(), "9");

    sheet->setWindowState(Qt::WindowMinimized);
    QTest::qWait(20);
    sheet->setWindowState(Qt::WindowNoState);
    sheet->showNormal();
    QTest::qWait(20);
    QEvent restored(QEvent::WindowStateChange);
    QApplication::sendEvent(sheet, &restored);
    QShowEvent shown;
    QApplication::sendEvent(sheet, &shown);
    EXPECT_EQ(count->text(), "9");
    EXPECT_EQ(sheet->model().input("count"), "9");
}

TEST_F(RunSheetTest, ARunShowsItsOutputRecordsItAndMakesItsActivityCurrent) {
    fixture.answerThrough(gate);
    open(promptWith("Write {{topic}}.", {{"topic", input(InputType::string)}}));
    auto* render = part<QPushButton>("runButton");
    auto* copyOutput = part<QToolButton>("copyOutputButton");
    auto* outputStack = part<QStackedWidget>("outputStack");
    EXPECT_FALSE(copyOutput->isVisibleTo(sheet));
    EXPECT_EQ(outputStack->currentWidget()->objectName(), "outputPlaceholder");
    EXPECT_EQ(part<QLabel>("outputPlaceholder")->text(), "Fill in the inputs and click Render");

    QTest::keyClicks(control("topic"), "owls");
    EXPECT_TRUE(press(control("topic"), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier));
    EXPECT_EQ(render->text(), "Rendering...");
    EXPECT_FALSE(render->isEnabled());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(control("topic"))->isEnabled());  // inputs stay editable

    gate.open();
    waitForRuns();
    auto* output = part<PlainTextField>("outputText");
    EXPECT_EQ(outputStack->currentWidget()->objectName(), "outputPanel");
    EXPECT_EQ(output->text(), "Answer to: Write owls.");
    EXPECT_TRUE(output->isReadOnly());
    EXPECT_TRUE(output->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(render->text(), "Render (Ctrl+Enter)");
    EXPECT_TRUE(render->isEnabled());
    EXPECT_TRUE(copyOutput->isVisibleTo(sheet));
    copyOutput->click();
    EXPECT_EQ(fixture.services.clipboard->copies.back(), "Answer to: Write owls.");
    EXPECT_EQ(records().size(), 1u);
    ASSERT_NE(fixture.activities.currentActivity(), nullptr);
    EXPECT_EQ(fixture.activities.currentActivity()->title, "Run Short Story");

    // Escape is "Done": the sheet goes and takes its activity with it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(fixture.activities.currentActivity(), nullptr);
}

// Markup in a Promptfile's fields and in a model's error shows as written: no heading, no
// live link, no local image, no entity or mnemonic read.
TEST_F(RunSheetTest, MarkupFromThePromptfileAndTheModelShowsAsWritten) {
    using testing::showsLiterally;
    using testing::withMarkup;
    // Display labels lower-case all but a word's first letter: this name stays as it is.
    const std::string name = "<h1>big</h1>&amp;&file";
    InputDefinition shape = velto::testing::withPattern(
        withDefault(input(InputType::string), AnyCodableValue::string("x")), withMarkup("Pattern"));
    shape.description = withMarkup("Description");
    PromptDocument prompt = promptWith("Hello", {{name, input(InputType::string)}, {"shape", shape}});
    prompt.title = withMarkup("Title") + " [*]";
    prompt.goal = withMarkup("Goal");
    open(prompt);
    EXPECT_EQ(sheet->windowHandle()->title().toStdString(), prompt.title);
    for (const std::string& text : {withMarkup("Title") + " [*]", withMarkup("Goal"), withMarkup("Description"),
                                    "Expected pattern: " + text::abbreviated(withMarkup("Pattern")), name,
                                    name + ": Required input missing"}) {
        EXPECT_TRUE(showsLiterally(*sheet, text));
    }
    EXPECT_TRUE(testing::shownAutoText(part<QPushButton>("runButton")->toolTip())
                    .startsWith(QString::fromStdString(name + ": Required input missing\n")));
    sheet->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    fixture.provider->fail(LLMProviderError::apiError(withMarkup("Error")));
    open(promptWith("Hello", {}));
    part<QPushButton>("runButton")->click();
    waitForRuns();
    EXPECT_TRUE(showsLiterally(*sheet, "Provider error: " + withMarkup("Error")));
}

// Direction controls in the Promptfile and in the model's error show visibly: the title in
// the toolbar, cut or whole, reads as written, and the window title, goal, description,
// choices and error hold no control that reorders them. A choice still gives its own value.
// A long title and input description reach no tool tip, accessible name or description, nor
// the window title, whole: only their start, however long they are (a megabyte would go to
// the window manager, the screen reader and each tool tip as it is).
TEST_F(RunSheetTest, LongTextsReachNoToolTipReaderOrWindowTitleWhole) {
    const std::string huge(20000, 'x');
    InputDefinition topic = input(InputType::string);
    topic.description = "<b>About</b> " + huge;
    PromptDocument prompt = promptWith("{{topic}}", {{"topic", topic}});
    prompt.title = "<i>Title</i> " + huge;
    open(std::move(prompt));
    // The HTML a tool tip is escaped into, and the "…", on top of the characters kept.
    const qsizetype bound = 4 * static_cast<qsizetype>(echoCharacterLimit) + 200;
    EXPECT_LE(sheet->windowTitle().size(), bound);
    QList<QWidget*> widgets = sheet->findChildren<QWidget*>();
    widgets.push_back(sheet);
    for (const QWidget* widget : widgets) {
        const std::string what = widget->metaObject()->className() + (" " + widget->objectName().toStdString());
        EXPECT_LE(widget->toolTip().size(), bound) << what;
        EXPECT_LE(widget->accessibleName().size(), bound) << what;
        EXPECT_LE(widget->accessibleDescription().size(), bound) << what;
    }
    QTest::keyClicks(control("topic"), "owls");
    checked();
    EXPECT_EQ(control("topic")->accessibleDescription(), abbreviatedText(qtext(*topic.description)));
}

TEST_F(RunSheetTest, DirectionControlsShowVisiblyAndReorderNothing) {
    const std::string mark = "\u202E";
    InputDefinition tone = withEnum(input(InputType::enum_), {"calm", "bo" + mark + "ld"});
    tone.description = "Tone" + mark + " of voice";
    PromptDocument prompt = promptWith("{{tone}}", {{"tone", tone}});
    prompt.title = "Invoice" + mark + "gnp.exe, due on the first of next month";
    prompt.goal = "Pay" + mark + " by Friday";
    fixture.provider->fail(LLMProviderError::apiError("Refused" + mark + " by the server"));
    open(prompt);

    ElidedText* title = nullptr;
    for (QWidget* widget : sheet->findChildren<QWidget*>()) {
        if (auto* elided = dynamic_cast<ElidedText*>(widget)) title = elided;
    }
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->shownText(), QStringLiteral("Invoice\\u{202E}gnp.exe, due on the first of next month"));
    EXPECT_TRUE(testing::readsLeftToRight(title->shownText(), title->font()));
    title->resize(title->sizeHint().width() / 2, title->height());
    EXPECT_TRUE(title->shownText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(testing::readsLeftToRight(title->shownText(), title->font()));

    auto* choice = qobject_cast<QComboBox*>(control("tone"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->itemText(1), QStringLiteral("bo\\u{202E}ld"));
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    EXPECT_EQ(sheet->model().input("tone"), "bo" + mark + "ld");

    part<QPushButton>("runButton")->click();
    waitForRuns();
    EXPECT_EQ(choice->currentIndex(), 1);
    EXPECT_TRUE(testing::showsNoDirectionControl(*sheet));
    for (const std::string& text : {std::string("Invoice\\u{202E}gnp.exe"), std::string("Pay\\u{202E} by Friday"),
                                    std::string("Tone\\u{202E} of voice"),
                                    std::string("Provider error: Refused\\u{202E} by the server")}) {
        EXPECT_TRUE(testing::showsLiterally(*sheet, text));
    }
}

// The sheet holds a run back exactly when render would refuse its values: a choice with a
// space at either end can be chosen and goes as it is, and spaces around a value that its
// anchored pattern refuses keep Render off, rather than starting a run that fails.
TEST_F(RunSheetTest, RenderIsEnabledExactlyWhenRenderTakesTheValues) {
    fixture.answerThrough(gate);
    gate.open();
    open(promptWith("[{{choice}}] [{{code}}]",
                    {{"choice", velto::testing::enumOf({"plain", "opt ", " lead"})},
                     {"code", velto::testing::withPattern(input(InputType::string), "^[a-z]+$")}}));
    auto* render = part<QPushButton>("runButton");
    auto* choice = qobject_cast<QComboBox*>(control("choice"));
    auto* code = qobject_cast<QLineEdit*>(control("code"));
    const auto choose = [&](int index) {
        choice->setCurrentIndex(index);
        emit choice->activated(index);
        checked();
    };

    QTest::keyClicks(code, " abc ");
    checked();
    EXPECT_FALSE(render->isEnabled());
    EXPECT_TRUE(testing::showsLiterally(*sheet, "Code: Input format is invalid"));
    code->selectAll();
    QTest::keyClicks(code, "abc");
    checked();
    EXPECT_TRUE(render->isEnabled());

    for (const auto& [index, rendered] : {std::pair{1, "[opt ] [abc]"}, std::pair{2, "[ lead] [abc]"}}) {
        choose(index);
        EXPECT_FALSE(testing::showsLiterally(*sheet, "Choose one of the allowed values"));
        ASSERT_TRUE(render->isEnabled()) << rendered;
        render->click();
        waitForRuns();
        EXPECT_EQ(part<PlainTextField>("outputText")->text(), QStringLiteral("Answer to: ") + rendered);
    }
}

// A choice of a few hundred characters widened the drop-down with it: the input's name
// scrolled out of view, the description under it was cut and the arrow was gone. At the
// sheet's smallest size the box keeps to its column and shows the value cut with "…"; its
// tool tip holds it whole, and the list that drops down stays on the screen.
TEST_F(RunSheetTest, ALongChoiceIsShownCutAndWidensNothing) {
    std::string value = "Wire to IBAN \u200F";
    while (value.size() < 232) value += "DE89 3704 0044 0532 0130 00, ";
    InputDefinition tone = withEnum(input(InputType::enum_), {value, "short"});
    tone.description = "The account the reply names";
    open(promptWith("{{tone}}", {{"tone", tone}}));
    sheet->resize(sheet->minimumSize());
    auto* choice = dynamic_cast<ElidedComboBox*>(control("tone"));
    ASSERT_NE(choice, nullptr);
    // Given the keyboard, the box is scrolled into view: that moved the name off to the left.
    choice->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();

    QScrollArea* column = nullptr;
    for (QWidget* up = choice->parentWidget(); up && !column; up = up->parentWidget()) column = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(column, nullptr);
    const QRect inView = column->viewport()->rect();
    const auto shownWhole = [&](const QWidget* widget, const QRect& part) {
        return inView.contains(QRect(widget->mapTo(column->viewport(), part.topLeft()), part.size()));
    };
    const auto labelled = [&](const QString& text) -> QLabel* {
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            if (label->text() == text) return label;
        }
        return nullptr;
    };
    QLabel* name = labelled(QStringLiteral("Tone"));
    QLabel* description = labelled(QStringLiteral("The account the reply names"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(shownWhole(name, name->rect()));
    EXPECT_TRUE(shownWhole(description, description->rect()));
    EXPECT_TRUE(shownWhole(choice, choice->rect()));
    QStyleOptionComboBox option;
    option.initFrom(choice);
    option.subControls = QStyle::SC_All;
    const QRect arrow = choice->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, choice);
    EXPECT_FALSE(arrow.isEmpty());
    EXPECT_TRUE(shownWhole(choice, arrow));

    const QString escaped = oneLineOutsideText(qtext(value));
    EXPECT_TRUE(escaped.startsWith(QStringLiteral("Wire to IBAN \\u{200F}DE89")));
    EXPECT_TRUE(choice->shownText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(escaped.startsWith(choice->shownText().chopped(1)));
    // The tool tip: the whole value, in lines of a readable length.
    const QStringList tipLines = choice->toolTip().split(QLatin1Char('\n'));
    EXPECT_GT(tipLines.size(), 1);
    for (const QString& line : tipLines) EXPECT_LE(line.size(), ElidedComboBox::choiceToolTipLineLength);
    EXPECT_EQ(tipLines.join(QString()), escaped);
    EXPECT_EQ(choice->itemData(0, Qt::ToolTipRole), choice->toolTip());
    EXPECT_EQ(sheet->model().input("tone"), value);

    // Where the list is put (the offscreen platform then adds a frame a real pop-up lacks).
    choice->showPopup();
    const QWidget* list = choice->view()->window();
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(choice->screen()->availableGeometry().contains(list->geometry()));
    choice->hidePopup();
}

// A mark is one character, yet it reorders the numbers after it as an override does: the
// title showed "Wire to IBAN 3333 2222 1111", the goal "Amount 300 200 100", and the screen
// reader was given the mark itself.
TEST_F(RunSheetTest, DirectionMarksInATitleAndGoalShowVisiblyAndReorderNothing) {
    PromptDocument prompt = promptWith("Send it", {});
    prompt.title = "Wire to IBAN \u200F1111 2222 3333";
    prompt.goal = "Amount \u061C100 200 300";
    open(prompt);

    const QString title = QStringLiteral("Wire to IBAN \\u{200F}1111 2222 3333");
    ElidedText* shownTitle = nullptr;
    for (QWidget* widget : sheet->findChildren<QWidget*>()) {
        if (auto* elided = dynamic_cast<ElidedText*>(widget)) shownTitle = elided;
    }
    ASSERT_NE(shownTitle, nullptr);
    EXPECT_EQ(shownTitle->shownText(), title);
    EXPECT_TRUE(testing::readsLeftToRight(shownTitle->shownText(), shownTitle->font()));
    EXPECT_EQ(shownTitle->accessibleName(), title);
    EXPECT_EQ(sheet->windowHandle()->title(), title);
    auto* goal = part<QLabel>("goal");
    EXPECT_EQ(goal->text(), QStringLiteral("Amount \\u{61C}100 200 300"));
    EXPECT_TRUE(testing::readsLeftToRight(goal->text(), goal->font()));
    EXPECT_TRUE(testing::showsNoDirectionControl(*sheet));
}

// A model's answer of one line of a megabyte (minified JSON, base64, a token repeated to the
// limit) and a megabyte of one line pasted into a text input are shown in time that grows with
// their length: laid out whole, the line was searched again for a place to wrap each of its
// visual lines, which froze the application for minutes. Sent, copied and recorded, they are
// whole.
TEST_F(RunSheetTest, AOneLineAnswerOrPasteOfAMegabyteIsShownWithoutFreezingTheSheet) {
    const std::string line(1 << 20, 'q');
    fixture.answerThrough(gate, line);
    open(promptWith("{{notes}}", {{"notes", input(InputType::text)}}));
    auto* notes = dynamic_cast<PlainTextField*>(control("notes"));
    ASSERT_NE(notes, nullptr);
    QApplication::clipboard()->setText(QString::fromStdString(line));
    notes->setFocus();
    const auto pasted = velto::testing::cpuTimeOf([&] {
        QTest::keyClick(notes, Qt::Key_V, Qt::ControlModifier);
        notes->repaint();
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(sheet->model().input("notes"), line);
    checked();

    gate.open();
    auto* output = part<PlainTextField>("outputText");
    ASSERT_NE(output, nullptr);
    const auto shown = velto::testing::cpuTimeOf([&] {
        part<QPushButton>("runButton")->click();
        waitForRuns();
        output->repaint();
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(output->text().toStdString(), line + line);
    output->selectAll();
    output->copy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), line + line);
    part<QToolButton>("copyOutputButton")->click();
    EXPECT_EQ(fixture.services.clipboard->copies.back(), line + line);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_NE(fs::file_size(records().front()), 0u);
    // Processor time of this thread, a fraction of a second here: a sanitized build on a busy
    // machine stays far below the bound, the line laid out whole took minutes.
    EXPECT_LT(pasted, std::chrono::seconds(20));
    EXPECT_LT(shown, std::chrono::seconds(20));
}

// A no-break space, a line separator and a paragraph separator typed or pasted into a text
// input are sent, answered and recorded as they were typed (they went out as a space and line
// feeds); a line end pasted as CR LF goes out as a line feed.
TEST_F(RunSheetTest, ATextInputSendsWhatWasTypedCharacterForCharacter) {
    fixture.answerThrough(gate);
    open(promptWith("{{notes}}", {{"notes", input(InputType::text)}}));
    auto* notes = qobject_cast<PlainTextField*>(control("notes"));
    ASSERT_NE(notes, nullptr);
    notes->setFocus();
    for (const char16_t c : {u'\u00A0', u'\u2028', u'\u2029'}) {
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(notes, &typed);
    }
    QApplication::clipboard()->setText(QStringLiteral("a\u00A0b\r\nc\u2029"));
    QTest::keyClick(notes, Qt::Key_V, Qt::ControlModifier);
    const std::string expected = "\u00A0\u2028\u2029a\u00A0b\nc\u2029";
    EXPECT_EQ(sheet->model().input("notes"), expected);
    checked();
    gate.open();
    part<QPushButton>("runButton")->click();
    waitForRuns();
    EXPECT_EQ(part<PlainTextField>("outputText")->text().toStdString(), "Answer to: " + expected);
    ASSERT_EQ(records().size(), 1u);
    const RunRecord record = json::fromJson<RunRecord>(json::parse(velto::testing::readFile(records().front())));
    EXPECT_EQ(record.inputs.at("notes"), expected);
}

// A one-line field holds 32,767 characters; Qt cuts the rest without a word, and the cut
// value would be sent. A paste that does not fit is refused whole and said beside the field.
TEST_F(RunSheetTest, APasteTooLongForAOneLineInputIsRefusedVisiblyAndNothingIsSentCut) {
    const QString megabyte(1 << 20, QLatin1Char('q'));
    open(promptWith("{{name}} {{extra}}",
                    {{"name", input(InputType::string)}, {"extra", input(InputType::json, false)}}));
    auto* name = qobject_cast<QLineEdit*>(control("name"));
    auto* extra = qobject_cast<QLineEdit*>(control("extra"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(extra, nullptr);
    name->setFocus();
    QTest::keyClicks(name, "kept");
    extra->setFocus();
    QTest::keyClicks(extra, "{}");
    checked();

    const auto shownIssues = [this] {
        int count = 0;
        for (QWidget* issue : sheet->findChildren<QWidget*>(QStringLiteral("issue"))) count += issue->isVisibleTo(sheet);
        return count;
    };
    QApplication::clipboard()->setText(megabyte);
    const auto pasted = velto::testing::cpuTimeOf([&] {
        name->setFocus();
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        extra->setFocus();
        extra->selectAll();
        QTest::keyClick(extra, Qt::Key_Insert, Qt::ShiftModifier);
        // Dropped from elsewhere, as from another application.
        QMimeData dragged;
        dragged.setText(megabyte);
        QDropEvent drop(QPointF(name->rect().center()), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(name, &drop);
        QCoreApplication::processEvents();
    });
    checked();
    EXPECT_EQ(name->text(), "kept");
    EXPECT_EQ(extra->text(), "{}");
    EXPECT_EQ(sheet->model().input("name"), "kept");
    EXPECT_EQ(sheet->model().input("extra"), "{}");
    EXPECT_EQ(name->accessibleDescription(),
              "Paste too long. Not pasted: the text would be 1,048,580 characters long, and a one-line field holds "
              "32,767. An input of type text takes long values.");
    EXPECT_EQ(extra->accessibleDescription(),
              "Paste too long. Not pasted: the text would be 1,048,576 characters long, and a one-line field holds "
              "32,767.");
    EXPECT_EQ(shownIssues(), 2);
    // What the fields show is what a run takes.
    EXPECT_TRUE(part<QPushButton>("runButton")->isEnabled());
    EXPECT_LT(pasted, std::chrono::seconds(20));

    // The next edit ends the refusal; a paste that fits goes in.
    QApplication::clipboard()->setText(QStringLiteral(" and more"));
    name->setFocus();
    name->end(false);
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    checked();
    EXPECT_EQ(sheet->model().input("name"), "kept and more");
    EXPECT_EQ(name->accessibleDescription(), QString());
    EXPECT_EQ(shownIssues(), 1);
}

// A default a one-line field cannot hold is not shown cut: the field says why, and Render
// waits for a value it holds.
TEST_F(RunSheetTest, ADefaultTooLongForAOneLineInputBlocksRenderUntilAValueIsGiven) {
    const std::string long_(40000, 'd');
    open(promptWith("{{name}}", {{"name", withDefault(input(InputType::string), AnyCodableValue::string(long_))}}));
    auto* name = qobject_cast<QLineEdit*>(control("name"));
    ASSERT_NE(name, nullptr);
    auto* render = part<QPushButton>("runButton");
    EXPECT_EQ(name->text(), QString());
    EXPECT_EQ(name->accessibleDescription(),
              "Value too long to show. The value is 40,000 characters long, and a one-line field holds 32,767: it is "
              "not shown, and cannot be rendered. An input of type text takes long values.");
    EXPECT_FALSE(render->isEnabled());
    EXPECT_TRUE(press(name, Qt::Key_Return, Qt::ControlModifier));
    EXPECT_FALSE(sheet->model().isRunning());

    name->setFocus();
    QTest::keyClicks(name, "short");
    checked();
    EXPECT_EQ(sheet->model().input("name"), "short");
    EXPECT_EQ(name->accessibleDescription(), QString());
    EXPECT_TRUE(render->isEnabled());
}

TEST_F(RunSheetTest, AFailureShowsTheErrorBoxWithItsSupportRoutesAndKeepsTheOutput) {
    fixture.provider->reply("First answer");
    fixture.provider->fail(LLMProviderError::apiError("Service unavailable"));
    open(promptWith("Hello", {}));
    auto* render = part<QPushButton>("runButton");
    EXPECT_EQ(part<QLabel>("inputCount")->text(), "0");
    EXPECT_NE(part<QLabel>("noInputs"), nullptr);
    EXPECT_TRUE(render->isEnabled());
    EXPECT_EQ(render->toolTip(), "Render prompt with current inputs");

    render->click();
    waitForRuns();
    render->click();
    waitForRuns();

    EXPECT_NE(part<QStackedWidget>("outputStack")->currentWidget()->findChild<QWidget*>(QStringLiteral("errorBox")),
              nullptr);
    EXPECT_EQ(part<QLabel>("errorText")->text(), "Provider error: Service unavailable");
    EXPECT_EQ(part<QLabel>("errorTitle")->text(), "Error");
    EXPECT_TRUE(part<QToolButton>("copyOutputButton")->isVisibleTo(sheet));
    EXPECT_EQ(part<PlainTextField>("outputText")->text(), "First answer");

    std::vector<std::string> posted;
    for (const auto name : {notification::requestOpenSupportWindow, notification::requestSupportContext}) {
        fixture.notifications.observe(name, sheet, [&posted, name](const UserInfo& info) {
            posted.push_back(std::string(name) + " " + userInfoText(info, "support.step").value_or(""));
        });
    }
    part<QPushButton>("quickFixLink")->click();
    fixture.scheduler.advance(followUpDelay);
    part<QPushButton>("diagnosticsLink")->click();
    fixture.scheduler.advance(followUpDelay);
    EXPECT_EQ(posted,
              (std::vector<std::string>{"velto.requestOpenSupportWindow ", "velto.requestSupportContext quickFix",
                                        "velto.requestOpenSupportWindow ", "velto.requestSupportContext diagnostics"}));
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(RunSheetTest, ClosingTheSheetWhileTheModelAnswersStillRecordsAndTouchesNothing) {
    fixture.answerThrough(gate);
    open(promptWith("Write {{topic}}.", {{"topic", input(InputType::string)}}));
    QTest::keyClicks(control("topic"), "owls");
    checked();
    part<QPushButton>("runButton")->click();
    ASSERT_TRUE(sheet->model().isRunning());

    part<QPushButton>("doneButton")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(sheet.isNull());

    gate.open();
    waitForRuns();
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(fixture.activities.currentActivity(), nullptr);
}

TEST_F(RunSheetTest, ARunThatCouldNotBeRecordedShowsItsAnswerAndSaysWhy) {
    fixture.provider->reply("First answer");
    fixture.provider->fail(LLMProviderError::apiError("Service unavailable"));
    fixture.provider->setFallback([](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
        return LLMResponse{"Third answer", "fake-model", std::nullopt};
    });
    velto::testing::writeFile(fixture.workspace.path() / "runs", "a file where the runs folder belongs");
    open(promptWith("Hello", {}));
    auto* render = part<QPushButton>("runButton");
    auto* recordError = part<QLabel>("recordError");
    ASSERT_NE(recordError, nullptr);
    EXPECT_FALSE(recordError->isVisibleTo(sheet));

    render->click();
    waitForRuns();
    EXPECT_EQ(part<PlainTextField>("outputText")->text(), "First answer");
    EXPECT_EQ(part<QStackedWidget>("outputStack")->currentWidget()->objectName(), "outputPanel");
    EXPECT_TRUE(recordError->isVisibleTo(sheet));
    EXPECT_TRUE(recordError->text().startsWith(
        QString::fromStdString("The run could not be recorded: Cannot create folder '" +
                               (fixture.workspace.path() / "runs").string() + "'")))
        << recordError->text().toStdString();
    EXPECT_EQ(recordError->textFormat(), Qt::PlainText);

    // A failure shows its own error, not this line; a run recorded again clears it.
    render->click();
    waitForRuns();
    EXPECT_FALSE(recordError->isVisibleTo(sheet));
    fs::remove(fixture.workspace.path() / "runs");
    render->click();
    waitForRuns();
    EXPECT_EQ(part<PlainTextField>("outputText")->text(), "Third answer");
    EXPECT_FALSE(recordError->isVisibleTo(sheet));
    EXPECT_EQ(records().size(), 1u);
}

// What came of a reply the provider cut short is shown as the answer, with a line beside it
// saying that it was cut and why, as plain text; a failure shows its own error instead, and a
// whole answer takes the line away.
TEST_F(RunSheetTest, AReplyCutShortShowsWhatCameWithALineSayingWhy) {
    const LLMCutReason cut{LLMCutReason::Kind::tokenLimit, R"(finish_reason "<b>length</b>")"};
    fixture.provider->reply(LLMResponse{"First half", "fake-model", std::nullopt, cut});
    fixture.provider->fail(LLMProviderError::apiError("Service unavailable"));
    fixture.provider->reply("Whole answer");
    open(promptWith("Hello", {}));
    auto* render = part<QPushButton>("runButton");
    auto* note = part<QLabel>("cutNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisibleTo(sheet));

    render->click();
    waitForRuns();
    EXPECT_EQ(part<QStackedWidget>("outputStack")->currentWidget()->objectName(), "outputPanel");
    EXPECT_TRUE(note->isVisibleTo(sheet));
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_EQ(note->text().toStdString(), cut.description());
    EXPECT_TRUE(testing::showsLiterally(*sheet, cut.description()));
    EXPECT_TRUE(part<QToolButton>("copyOutputButton")->isVisibleTo(sheet));

    render->click();
    waitForRuns();
    EXPECT_FALSE(note->isVisibleTo(sheet));
    render->click();
    waitForRuns();
    EXPECT_FALSE(note->isVisibleTo(sheet));
    EXPECT_EQ(part<QStackedWidget>("outputStack")->currentWidget()->objectName(), "outputPanel");
}

TEST_F(RunSheetTest, ThePromptfileChangedOnDiskIsWhatTheSheetShows) {
    const fs::path file = fixture.workspace.path() / "story.velto.md";
    const auto promptfile = [](const std::string& title, const std::string& inputs) {
        return "---\npromptfile: 1\nid: \"B7E2C5A1-0000-4000-8000-000000000001\"\ntitle: \"" + title +
               "\"\npulse_mode: \"Creative\"\npulse_vibe: \"playful\"\ngoal: \"Goal of " + title +
               "\"\ninputs:\n" + inputs + "---\nAbout {{topic}}.\n";
    };
    velto::testing::writeFile(file, promptfile("Old title", "  topic:\n    type: \"string\"\n"));
    const PromptDocument loaded = PromptfileParser().parseAt(file);
    velto::testing::writeFile(file, promptfile("New title", "  topic:\n    type: \"string\"\n  tone:\n"
                                                            "    type: \"enum\"\n    enum: [\"warm\", \"dry\"]\n"));
    open(loaded, runSheetContext(context));

    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->windowTitle() == "New title"; }, waitMs));
    EXPECT_EQ(part<QLabel>("goal")->text(), "Goal of New title");
    EXPECT_EQ(part<QLabel>("inputCount")->text(), "2");
    auto* tone = qobject_cast<QComboBox*>(control("tone"));
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->currentText(), "warm");

    // The new controls work as the first ones did.
    QTest::keyClicks(control("topic"), "owls");
    EXPECT_TRUE(press(control("topic"), Qt::Key_Return, Qt::ControlModifier));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isRunning(); }, waitMs));
    waitForRuns();
    EXPECT_EQ(part<PlainTextField>("outputText")->text(), "About owls.");

    // A file gone is said in the error box, by its name.
    fs::remove(file);
    part<QPushButton>("runButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isRunning(); }, waitMs));
    EXPECT_TRUE(part<QLabel>("errorText")->text().startsWith(
        QString::fromStdString("Cannot run the Promptfile '" + file.string() + "' as it is on disk: ")))
        << part<QLabel>("errorText")->text().toStdString();
    EXPECT_EQ(fixture.provider->callCount(), 1u);
}

TEST_F(RunSheetTest, ANumberTypedWithSpacesRunsAsTheNumberTheSheetAccepted) {
    fixture.answerThrough(gate);
    open(promptWith("Count {{n}} {{name}}.", {{"n", input(InputType::number)}, {"name", input(InputType::string)}}));
    QTest::keyClicks(control("n"), " 42 ");
    QTest::keyClicks(control("name"), " owl ");
    checked();
    ASSERT_TRUE(part<QPushButton>("runButton")->isEnabled());

    EXPECT_TRUE(press(control("n"), Qt::Key_Return, Qt::ControlModifier));
    gate.open();
    waitForRuns();
    EXPECT_EQ(sheet->model().error(), std::nullopt);
    // The number goes trimmed; other inputs as typed.
    EXPECT_EQ(part<PlainTextField>("outputText")->text(), "Answer to: Count 42  owl .");
    const std::vector<fs::path> written = records();
    ASSERT_EQ(written.size(), 1u);
    const RunRecord record = json::fromJson<RunRecord>(json::parse(velto::testing::readFile(written.front())));
    EXPECT_EQ(record.inputs.at("n"), "42");
    EXPECT_EQ(record.inputs.at("name"), " owl ");
    // The field keeps what the person typed.
    EXPECT_EQ(qobject_cast<QLineEdit*>(control("n"))->text(), " 42 ");
}

// Enough inputs that most lie below the inputs panel at the sheet's smallest size.
PromptDocument manyInputs(InputDefinition first) {
    InputMap inputs{{"a_first", std::move(first)}};
    std::string body = "{{a_first}}";
    for (char letter = 'b'; letter <= 'm'; ++letter) {
        const std::string key(1, letter);
        inputs.emplace(key, input(InputType::string));
        body += " {{" + key + "}}";
    }
    return promptWith(body, std::move(inputs));
}

QScrollArea* scrollAreaAround(QWidget* widget) {
    while (widget && !qobject_cast<QScrollArea*>(widget)) widget = widget->parentWidget();
    return qobject_cast<QScrollArea*>(widget);
}

// A goal of most of a megabyte takes a few lines and scrolls on its own, leaving the inputs
// their room; a short goal shows whole.
TEST_F(RunSheetTest, ALongGoalTakesAFewLinesAndScrollsOnItsOwn) {
    for (const bool longGoal : {true, false}) {
        PromptDocument prompt = promptWith("{{a}} {{b}} {{c}}", {{"a", input(InputType::string)},
                                                                 {"b", input(InputType::string)},
                                                                 {"c", input(InputType::text)}});
        std::string goal = "Summarise the quarter for the board, plainly.";
        while (longGoal && goal.size() < 900'000) goal += " Summarise the quarter for the board, plainly.";
        prompt.goal = goal;
        delete sheet.data();
        open(prompt);
        sheet->resize(860, 640);
        testing::settleLayout();
        auto* area = part<QScrollArea>("goalArea");
        auto* label = part<QLabel>("goal");
        if (longGoal) {
            const int line = label->fontMetrics().lineSpacing();
            EXPECT_LT(area->height(), 5 * line + label->contentsMargins().top() + label->contentsMargins().bottom());
            EXPECT_GE(area->height(), 4 * line);
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
            EXPECT_GT(scrollAreaAround(control("a"))->height(), sheet->height() / 2);
        } else {
            EXPECT_EQ(area->height(), label->heightForWidth(area->viewport()->width()));
            EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
        }
    }
}

TEST_F(RunSheetTest, TabBringsEveryInputIntoViewAsItTakesTheFocus) {
    open(manyInputs(input(InputType::string)));
    sheet->resize(sheet->minimumSize());
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QScrollArea* scroll = scrollAreaAround(control("m"));
    ASSERT_NE(scroll, nullptr);
    const auto inSight = [scroll](QWidget* field) {
        const QRect area(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
        return scroll->viewport()->rect().contains(area);
    };
    ASSERT_FALSE(inSight(control("m")));

    const std::vector<std::string>& keys = sheet->model().inputKeys();
    for (std::size_t i = 1; i < keys.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), control(keys[i].c_str())) << keys[i];
        EXPECT_TRUE(inSight(control(keys[i].c_str()))) << keys[i];
    }
    // Round to the first again, now scrolled away above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control("a_first"));
    EXPECT_TRUE(inSight(control("a_first")));
}

TEST_F(RunSheetTest, TheWheelOverAnEnumWithoutTheFocusScrollsTheInputsAndChangesNothing) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    fixture.answerThrough(gate);
    open(manyInputs(withEnum(input(InputType::enum_), {"calm", "bold", "wild"})));
    sheet->resize(sheet->minimumSize());
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    auto* tone = qobject_cast<QComboBox*>(control("a_first"));
    ASSERT_EQ(tone->currentText(), "calm");
    control("b")->setFocus();
    QScrollBar* scrolled = scrollAreaAround(tone)->verticalScrollBar();

    testing::turnWheel(tone, -2);
    EXPECT_EQ(tone->currentText(), "calm");
    EXPECT_EQ(sheet->model().input("a_first"), "calm");
    EXPECT_EQ(QApplication::focusWidget(), control("b"));
    EXPECT_GT(scrolled->value(), 0);  // the wheel went to the page
    testing::turnWheel(tone, 2);
    EXPECT_EQ(tone->currentText(), "calm");
    EXPECT_EQ(scrolled->value(), 0);

    // The run sends what the person chose, not what the wheel passed over.
    for (char letter = 'b'; letter <= 'm'; ++letter) QTest::keyClicks(control(std::string(1, letter).c_str()), "x");
    ASSERT_TRUE(sheet->model().runPrompt());
    gate.open();
    waitForRuns();
    ASSERT_EQ(records().size(), 1u);
    const RunRecord record = json::fromJson<RunRecord>(json::parse(velto::testing::readFile(records().front())));
    EXPECT_EQ(record.inputs.at("a_first"), "calm");

    // Focused by the keyboard or a click, the drop-down takes the wheel.
    tone->setFocus(Qt::TabFocusReason);
    testing::turnWheel(tone, -1);
    EXPECT_EQ(tone->currentText(), "bold");
    EXPECT_EQ(sheet->model().input("a_first"), "bold");
}

TEST_F(RunSheetTest, TheWheelOverTheFirstDropDownTheSheetFocusedAtOpenChangesNothing) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    fixture.answerThrough(gate);
    open(manyInputs(withEnum(input(InputType::enum_), {"users", "internal", "partners"})));
    sheet->resize(sheet->minimumSize());
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    auto* audience = qobject_cast<QComboBox*>(control("a_first"));
    ASSERT_EQ(QApplication::focusWidget(), audience);  // the sheet's own choice

    testing::turnWheel(audience, -3);
    EXPECT_EQ(audience->currentText(), "users");
    EXPECT_EQ(sheet->model().input("a_first"), "users");
    EXPECT_GT(scrollAreaAround(audience)->verticalScrollBar()->value(), 0);  // the page scrolled
    // The window going away and coming back hands the focus out again: still not the person's.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    testing::turnWheel(audience, -1);
    EXPECT_EQ(audience->currentText(), "users");

    for (char letter = 'b'; letter <= 'm'; ++letter) QTest::keyClicks(control(std::string(1, letter).c_str()), "x");
    ASSERT_TRUE(sheet->model().runPrompt());
    gate.open();
    waitForRuns();
    ASSERT_EQ(records().size(), 1u);
    const RunRecord record = json::fromJson<RunRecord>(json::parse(velto::testing::readFile(records().front())));
    EXPECT_EQ(record.inputs.at("a_first"), "users");

    // Back on it with Shift+Tab, the person has chosen it: the wheel changes it.
    control("b")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(control("b"), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), audience);
    testing::turnWheel(audience, -1);
    EXPECT_EQ(audience->currentText(), "internal");
}

TEST_F(RunSheetTest, CtrlWClosesTheSheetAsDoneDoes) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    open(promptWith("{{story}}", {{"story", input(InputType::text)}}));
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    QTest::keyClick(control("story"), Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(finished.size(), 1);
}

}  // namespace
}  // namespace velto::app
