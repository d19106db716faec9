// The new-prompt sheet as a person uses it: Create offered only for a prompt that is not
// blank, Enter and Escape, an error shown in the sheet with the fields kept, and Cancel
// while the model is still answering.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

#include "app/model/SheetContexts.hpp"
#include "app/model/palette/PaletteModel.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/newprompt/NewPromptSheet.hpp"
#include "support/ControlPlaces.hpp"
#include "support/SheetFixture.hpp"
#include "support/ShownText.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::Gate;

using testing::waitMs;

class NewPromptSheetTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete sheet.data();
        gate.open();
        // A creation still under way ends before the fixture goes away.
        EXPECT_TRUE(QTest::qWaitFor([this] { return creationsDone(); }, waitMs));
    }

    // The sheet as the palette opens it; `fakeModel` puts the gated fake model in place of
    // the provider the settings choose.
    NewPromptSheet* open(bool fakeModel = true) {
        if (fakeModel) {
            NewPromptEnvironment environment = newPromptEnvironment(context);
            environment.makeProvider = [this] {
                return newprompt::ScaffoldProviderMaker([model = fixture.fakeModel()] { return model; });
            };
            sheet = new NewPromptSheet(std::move(environment));
        } else {
            sheet = new NewPromptSheet(context);
        }
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return sheet;
    }

    template <typename T = QWidget>
    T* part(const char* name) const {
        return testing::sheetPart<T>(sheet, name);
    }

    bool creationsDone() const {
        return fixture.provider->callCount() == 0 || !fixture.services.fileOpener->files.empty();
    }

    void closeAndCollect() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    Gate gate;
    QPointer<NewPromptSheet> sheet;
};

TEST_F(NewPromptSheetTest, CreateIsOfferedOnlyForAPromptThatIsNotBlank) {
    open();
    EXPECT_EQ(sheet->windowTitle(), "New Prompt");
    EXPECT_EQ(sheet->size(), QSize(560, 520));
    EXPECT_EQ(sheet->minimumSize(), sheet->maximumSize());
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(part<QLineEdit>("titleField")->placeholderText(), "Auto-generated");
    EXPECT_EQ(sheet->focusWidget(), part<PlainTextField>("promptEditor"));
    const auto buttons = part("confidentiality")->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Low");
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_EQ(buttons[1]->text(), "High");

    auto* create = part<QPushButton>("createButton");
    EXPECT_EQ(create->text(), "Create Prompt");
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClicks(part<PlainTextField>("promptEditor"), "   ");
    QTest::keyClick(part<PlainTextField>("promptEditor"), Qt::Key_Return);
    QTest::keyClicks(part<PlainTextField>("promptEditor"), "\t ");
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClick(part<QLineEdit>("titleField"), Qt::Key_Return);  // Enter with Create disabled
    EXPECT_EQ(fixture.provider->callCount(), 0u);
    EXPECT_FALSE(sheet->model().isCreating());

    QTest::keyClicks(part<PlainTextField>("promptEditor"), "Review this code.");
    EXPECT_TRUE(create->isEnabled());
    EXPECT_TRUE(part<QPushButton>("cancelButton")->isEnabled());
}

// Whether the prompt is blank follows every kind of edit, wherever it happens: Create is
// offered exactly when the editor's text is not blank.
TEST_F(NewPromptSheetTest, CreateFollowsWhetherThePromptIsBlankThroughEveryEdit) {
    open();
    auto* editor = part<PlainTextField>("promptEditor");
    auto* create = part<QPushButton>("createButton");
    const auto at = [editor](bool end) { editor->setCursorPosition(end ? editor->text().size() : 0); };
    const QString blanks = QString(3000, QLatin1Char(' ')) + QStringLiteral("\n\t\u2028\u00A0\u3000");
    struct Step {
        const char* what;
        std::function<void()> edit;
        bool offered;
    };
    const std::vector<Step> steps{
        {"blanks typed", [&] {
             QTest::keyClicks(editor, " ");
             QTest::keyClick(editor, Qt::Key_Return);
             QTest::keyClicks(editor, " ");
         }, false},
        {"a letter after them", [&] { QTest::keyClicks(editor, "x"); }, true},
        {"blanks before it", [&] { at(false); QTest::keyClicks(editor, "  "); }, true},
        {"the blanks before it deleted", [&] {
             at(false);
             while (editor->text().front().isSpace()) QTest::keyClick(editor, Qt::Key_Delete);
         }, true},
        {"the letter deleted", [&] { QTest::keyClick(editor, Qt::Key_Delete); }, false},
        {"a pasted text of blanks", [&] { editor->insertText(blanks); }, false},
        {"a letter beyond two blocks of blanks", [&] {
             at(true);
             editor->insertText(QStringLiteral("\U0001F989"));
         }, true},
        {"a letter within them", [&] { at(false); QTest::keyClicks(editor, " y"); }, true},
        {"the first letter deleted, one stays", [&] { QTest::keyClick(editor, Qt::Key_Backspace); }, true},
        {"the last letter deleted", [&] { at(true); QTest::keyClick(editor, Qt::Key_Backspace); }, false},
        {"undone", [&] { editor->undo(); }, true},
        {"all replaced by blanks", [&] { editor->setText(QStringLiteral("   ")); }, false},
        {"all replaced by a text", [&] { editor->setText(QStringLiteral("Plan the week.")); }, true},
        {"all selected and deleted", [&] { editor->selectAll(); QTest::keyClick(editor, Qt::Key_Delete); }, false},
    };
    for (const Step& step : steps) {
        step.edit();
        EXPECT_EQ(create->isEnabled(), step.offered) << step.what;
        EXPECT_EQ(sheet->model().canCreate(), step.offered) << step.what;
    }
}

// A keystroke hands the model no copy of the prompt, which may be megabytes pasted: only
// whether it is blank. The text goes to the model once, as Create starts a creation.
TEST_F(NewPromptSheetTest, AKeystrokeHandsTheModelNoCopyOfThePrompt) {
    fixture.answerThrough(gate, "not a plan: ");
    open();
    auto* editor = part<PlainTextField>("promptEditor");
    QString pasted;
    for (int line = 0; line < 2000; ++line) {
        pasted += QStringLiteral("Summarise the meeting notes, line %1.\n").arg(line);
    }
    editor->insertText(pasted);
    QTest::keyClicks(editor, "And keep it short.");
    EXPECT_TRUE(part<QPushButton>("createButton")->isEnabled());
    EXPECT_EQ(sheet->model().rawPrompt(), "");

    part<QPushButton>("createButton")->click();
    EXPECT_TRUE(sheet->model().isCreating());
    EXPECT_EQ(sheet->model().rawPrompt(), (pasted + QStringLiteral("And keep it short.")).toStdString());
}

// The prompt goes to the model as it was typed and pasted: a no-break space and the line and
// paragraph separators as they are, a CR LF pasted as a line feed.
TEST_F(NewPromptSheetTest, ThePromptGoesOutAsTyped) {
    fixture.answerThrough(gate, "not a plan: ");
    open();
    auto* editor = part<PlainTextField>("promptEditor");
    QTest::keyClicks(editor, "Plan");
    for (const char16_t c : {u'\u00A0', u'\u2028', u'\u2029'}) {
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(editor, &typed);
    }
    editor->insertText(QStringLiteral("the\u00A0week\r\nnow"));
    part<QPushButton>("createButton")->click();
    EXPECT_EQ(sheet->model().rawPrompt(), "Plan\u00A0\u2028\u2029the\u00A0week\nnow");
}

// The error line keeps its room: the editor, the fields and the buttons stay where they
// were as it shows up.
TEST_F(NewPromptSheetTest, TheErrorLineMovesNoControl) {
    open(false);
    QTest::keyClicks(part<PlainTextField>("promptEditor"), "Summarise {{this}}.");
    testing::settleLayout();
    const auto before = testing::controlPlaces(*sheet);
    part<QPushButton>("createButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return part<QLabel>("errorText")->isVisibleTo(sheet); }, waitMs));
    testing::settleLayout();
    EXPECT_EQ(testing::controlPlaces(*sheet), before);
}

TEST_F(NewPromptSheetTest, ErrorsShowInTheSheetAndKeepTheFields) {
    // No OpenAI key is set: the application's own factory refuses.
    open(false);
    QTest::keyClicks(part<PlainTextField>("promptEditor"), "Summarise {{this}}.");
    QTest::keyClicks(part<QLineEdit>("titleField"), "Summary");
    part("confidentiality")->findChildren<QAbstractButton*>()[1]->click();
    part<QPushButton>("createButton")->click();

    auto* error = part<QLabel>("errorText");
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisibleTo(sheet); }, waitMs));
    EXPECT_EQ(error->text(), "Missing API key. OpenAI API key not set. Add it in Settings.");
    EXPECT_EQ(part<PlainTextField>("promptEditor")->text(), "Summarise {{this}}.");
    EXPECT_EQ(part<QLineEdit>("titleField")->text(), "Summary");
    EXPECT_EQ(sheet->model().confidentiality(), Confidentiality::high);
    EXPECT_EQ(part<QPushButton>("createButton")->text(), "Create Prompt");
    EXPECT_TRUE(part<QPushButton>("createButton")->isEnabled());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(fs::is_empty(fixture.workspace.path()));
}

TEST_F(NewPromptSheetTest, AnErrorWithMarkupShowsAsWritten) {
    NewPromptEnvironment environment = newPromptEnvironment(context);
    environment.makeProvider = []() -> newprompt::ScaffoldProviderMaker {
        throw std::runtime_error(testing::withMarkup("Error"));
    };
    sheet = new NewPromptSheet(std::move(environment));
    sheet->open();
    QTest::keyClicks(part<PlainTextField>("promptEditor"), "Summarise this.");
    part<QPushButton>("createButton")->click();
    auto* error = part<QLabel>("errorText");
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisibleTo(sheet); }, waitMs));
    EXPECT_TRUE(testing::showsLiterally(*sheet, testing::withMarkup("Error")));
}

TEST_F(NewPromptSheetTest, CancelWhileTheModelAnswersClosesAndTheFileIsStillWrittenAndOpened) {
    fixture.answerThrough(gate, "not a plan: ");
    open();
    QTest::keyClicks(part<PlainTextField>("promptEditor"), "Write a haiku about owls.");
    part<QPushButton>("createButton")->click();
    EXPECT_EQ(part<QPushButton>("createButton")->text(), "Creating...");
    EXPECT_FALSE(part<QPushButton>("createButton")->isEnabled());

    part<QPushButton>("cancelButton")->click();
    closeAndCollect();
    ASSERT_TRUE(sheet.isNull());

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !fixture.services.fileOpener->files.empty(); }, waitMs));
    const fs::path file = fixture.services.fileOpener->files.front();
    EXPECT_EQ(file.parent_path(), fixture.workspace.path());
    EXPECT_TRUE(fs::is_regular_file(file));
    // The list was reloaded before the file was opened.
    ASSERT_EQ(fixture.state->prompts().size(), 1u);
    EXPECT_EQ(fixture.state->prompts().front().filePath, file.string());
}

// The editor the new file goes to may fail at once, or after the opener's grace (a terminal
// editor without a terminal): the sheet has closed by then, and the palette's line names the
// new file, so the person knows where it is. An editor that opened says nothing.
TEST_F(NewPromptSheetTest, AnEditorThatCouldNotOpenTheNewFileIsSaidOnThePalettesLine) {
    struct Case {
        const char* name;
        bool succeeds;
        bool failsLate;
    };
    gate.open();
    fixture.answerThrough(gate, "not a plan: ");
    PaletteModel palette(context);
    palette.appear();
    auto& opener = *fixture.services.fileOpener;
    for (const Case& c : {Case{"opened", true, false}, Case{"failed at once", false, false},
                          Case{"failed after the grace", false, true}}) {
        SCOPED_TRACE(c.name);
        opener.succeeds = c.succeeds;
        opener.failsLate = c.failsLate;
        const std::size_t before = opener.files.size();
        open();
        QTest::keyClicks(part<PlainTextField>("promptEditor"), "Plan the week.");
        part<QPushButton>("createButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.files.size() > before; }, waitMs));
        closeAndCollect();
        EXPECT_TRUE(sheet.isNull());
        const std::string failure = "Could not open " + opener.files.back() + ".";
        if (c.succeeds) {
            QTest::qWait(50);
            EXPECT_EQ(palette.contentState().notice, "");
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return palette.contentState().notice == failure; }, waitMs))
                << palette.contentState().notice;
        }
    }
}

TEST_F(NewPromptSheetTest, EnterCreatesAndEscapeCloses) {
    fixture.answerThrough(gate, "not a plan: ");
    open();
    QTest::keyClicks(part<PlainTextField>("promptEditor"), "Plan the week.");
    part<QLineEdit>("titleField")->setFocus();
    QTest::keyClick(part<QLineEdit>("titleField"), Qt::Key_Return);
    EXPECT_TRUE(sheet->model().isCreating());

    QTest::keyClick(sheet, Qt::Key_Escape);
    closeAndCollect();
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(NewPromptSheetTest, CtrlWClosesTheSheetAsCancelDoes) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    open();
    QTest::keyClicks(part<PlainTextField>("promptEditor"), "Plan the week.");
    QTest::keyClick(part<PlainTextField>("promptEditor"), Qt::Key_W, Qt::ControlModifier);
    closeAndCollect();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(fixture.provider->callCount(), 0);
}

TEST_F(NewPromptSheetTest, APasteWithNothingOfferedLeavesThePromptAsItWas) {
    // What an X selection whose owner has gone offers: no format at all.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    open();
    auto* editor = part<PlainTextField>("promptEditor");
    QTest::keyClicks(editor, "Plan the week.");
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    editor->paste();
    EXPECT_EQ(editor->text(), "Plan the week.");
    EXPECT_TRUE(sheet->model().canCreate());
    QGuiApplication::clipboard()->clear();
}

}  // namespace
}  // namespace velto::app
