#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMetaEnum>
#include <QPointer>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/palette/PaletteModel.hpp"
#include "app/views/palette/FooterButton.hpp"
#include "app/views/palette/SuggestionStrip.hpp"
#include "app/views/palette/WarningBanner.hpp"
#include "app/views/palette/PaletteSheetPresenter.hpp"
#include "app/views/palette/PaletteWindow.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "support/AppStateHarness.hpp"
#include "support/DarkPalette.hpp"
#include "support/PaletteFixture.hpp"
#include "support/ShownText.hpp"

namespace velto::app {
namespace {

using testing::makePrompt;

// Records the sheets it is asked for and opens an empty dialog for each.
struct RecordingPresenter final : PaletteSheetPresenter {
    QDialog* presentRunSheet(QWidget* window, const PromptDocument& prompt) override {
        requests.push_back("run-" + prompt.id);
        return open(window);
    }
    QDialog* presentNewPromptSheet(QWidget* window) override {
        requests.push_back("new");
        return open(window);
    }
    QDialog* open(QWidget* window) {
        auto* dialog = new QDialog(window);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        return dialog;
    }
    std::vector<std::string> requests;
};

class PaletteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<PromptDocument> prompts{
            makePrompt({.id = "a", .title = "Alpha", .tags = {"writing"}, .body = "Alpha body {{x}}"}),
            makePrompt({.id = "b", .title = "Beta", .tags = {"code"}, .body = "Beta body"}),
        };
        for (int i = 0; i < 12; ++i) {
            prompts.push_back(makePrompt({.id = "t" + std::to_string(i),
                                          .title = "Tagged " + std::to_string(i),
                                          .tags = {"tag" + std::to_string(i)}}));
        }
        fixture.setLoad(std::move(prompts));
        fixture.load();
        window = new PaletteWindow(context);
        window->setSheetPresenter(presenter);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override { delete window.data(); }

    // Sends a key press to `target`; true when it was accepted (a key the palette keeps,
    // or one the widget took).
    static bool press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    testing::PaletteFixture fixture;
    AppContext context = fixture.context();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    QPointer<PaletteWindow> window;
};

TEST_F(PaletteWindowTest, OpensWithTheFirstRowSelectedAndTheFocusInTheSearchField) {
    // 500 wide unless the footer's buttons need more with the desktop's font.
    EXPECT_GE(window->minimumWidth(), 500);
    EXPECT_EQ(window->minimumHeight(), 300);
    EXPECT_EQ(window->windowTitle(), "Velto");
    EXPECT_EQ(window->promptList()->model()->rowCount(), 14);
    EXPECT_EQ(window->promptList()->currentIndex().row(), 0);
    EXPECT_EQ(fixture.state->selectedPrompt()->id, "a");
    EXPECT_EQ(QApplication::focusWidget(), window->searchField());
    EXPECT_EQ(window->searchField()->placeholderText(), "Titles, goals, modes, vibes, tags");
}

// A larger desktop font widens the footer's buttons: the window's minimum follows, so at
// its narrowest each button still shows its title and keys whole.
TEST_F(PaletteWindowTest, AtItsNarrowestTheFootersButtonsStayWholeWithALargerFont) {
    const int usual = window->minimumWidth();
    QFont large = window->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    window->setFont(large);
    EXPECT_GT(window->minimumWidth(), usual);
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    const auto buttons = window->findChild<QWidget*>("paletteFooter")->findChildren<palette::FooterButton*>();
    ASSERT_EQ(buttons.size(), 5);
    for (const auto* button : buttons) {
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_LE(button->geometry().right(), window->width()) << button->text().toStdString();
    }
}

// The clear button comes with the first text, is named, empties the field and stays.
TEST_F(PaletteWindowTest, TheSearchFieldsClearButtonComesWithTheFirstText) {
    QLineEdit* field = window->searchField();
    const auto clearAction = [field] { return field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")); };
    EXPECT_EQ(clearAction(), nullptr);
    QTest::keyClicks(field, "tag");
    ASSERT_NE(clearAction(), nullptr);
    EXPECT_TRUE(field->isClearButtonEnabled());
    EXPECT_EQ(clearAction()->text(), "Clear");
    QAction* const made = clearAction();
    QToolButton* button = nullptr;
    for (auto* candidate : field->findChildren<QToolButton*>()) {
        if (candidate->defaultAction() == made) button = candidate;
    }
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(window->model().searchText(), "");
    // Text set from elsewhere finds the same button.
    field->setText(QStringLiteral("beta"));
    EXPECT_EQ(field->findChildren<QAction*>(QStringLiteral("_q_qlineeditclearaction")), QList<QAction*>{made});
}

TEST_F(PaletteWindowTest, CtrlCInTheSearchFieldCopiesTheBodyThroughTheClipboardService) {
    // Copy reads the prompt's file: two prompts that have one.
    std::vector<PromptDocument> written;
    for (const int number : {1, 2}) {
        const auto path = fixture.workspace.write(std::to_string(number) + ".velto.md",
                                                  testing::promptfileText(number, number == 1 ? "Alpha" : "Beta"));
        written.push_back(PromptfileParser().parseAt(path));
    }
    fixture.setLoad(written);
    fixture.load();
    const auto& copies = fixture.services.clipboard->copies;
    QTest::keyClick(window->searchField(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copies.empty(); }, 10000));
    EXPECT_EQ(copies, (std::vector<std::string>{"Body of Alpha."}));
    // Shift passes on: nothing more is copied.
    QTest::keyClick(window->searchField(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(copies.size(), 1u);
    // In the list as well.
    QTest::keyClick(window->promptList(), Qt::Key_Down);
    QTest::keyClick(window->promptList(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return copies.size() == 2; }, 10000));
    EXPECT_EQ(copies.back(), "Body of Beta.");
}

TEST_F(PaletteWindowTest, TypingFiltersAndArrowsMoveTheSelectionFromTheSearchField) {
    QTest::keyClicks(window->searchField(), "tagged");
    EXPECT_EQ(window->model().searchText(), "tagged");
    EXPECT_EQ(window->promptList()->model()->rowCount(), 12);
    EXPECT_EQ(fixture.state->selectedPrompt()->id, "t0");
    press(window->searchField(), Qt::Key_Down);
    EXPECT_EQ(window->promptList()->currentIndex().row(), 1);
    EXPECT_EQ(fixture.state->selectedPrompt()->id, "t1");
    // Left and right stay with the field's cursor.
    press(window->searchField(), Qt::Key_Left);
    EXPECT_EQ(window->searchField()->cursorPosition(), 5);
}

TEST_F(PaletteWindowTest, LettersTypedInTheListGoOnInTheSearchField) {
    QTest::keyClicks(window->searchField(), "tag");
    window->promptList()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), window->promptList());
    QTest::keyClicks(window->promptList(), "ged 1");
    EXPECT_EQ(window->searchField()->text(), "tagged 1");
    EXPECT_EQ(window->model().searchText(), "tagged 1");
    EXPECT_EQ(QApplication::focusWidget(), window->searchField());

    // Keys the list or the palette keeps stay with it.
    window->promptList()->setFocus(Qt::TabFocusReason);
    const int row = window->promptList()->currentIndex().row();
    QTest::keyClick(window->promptList(), Qt::Key_Down);
    EXPECT_EQ(window->promptList()->currentIndex().row(), row + 1);
    QTest::keyClick(window->promptList(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->promptList());
    EXPECT_EQ(window->searchField()->text(), "tagged 1");
}

TEST_F(PaletteWindowTest, APromptAskedForThatDoesNotExistIsSaidAboveTheList) {
    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("no-such-id")}});
    EXPECT_TRUE(presenter->requests.empty());
    auto* line = window->loadErrorLine();
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), "Prompt not found: no-such-id");
    QTest::keyClicks(window->searchField(), "a");
    EXPECT_FALSE(line->isVisible());
}

TEST_F(PaletteWindowTest, ReturnWithNothingSelectedIsConsumedAndOpensNoSheet) {
    window->model().setSearchText("no prompt has this");
    fixture.state->setSelectedPrompt(std::nullopt);
    EXPECT_TRUE(press(window->promptList(), Qt::Key_Return));
    EXPECT_TRUE(press(window->searchField(), Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_TRUE(presenter->requests.empty());
    EXPECT_EQ(window->activeSheetDialog(), nullptr);
}

TEST_F(PaletteWindowTest, ReturnOpensTheRunSheetAndAnotherPromptsRequestReplacesIt) {
    EXPECT_TRUE(press(window->searchField(), Qt::Key_Return));
    ASSERT_NE(window->activeSheetDialog(), nullptr);
    QPointer<QDialog> first = window->activeSheetDialog();
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(first->isVisible());

    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("b")}});
    EXPECT_EQ(presenter->requests, (std::vector<std::string>{"run-a", "run-b"}));
    QTest::qWait(0);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    ASSERT_NE(window->activeSheetDialog(), nullptr);

    // Closing the sheet clears the palette's sheet.
    window->activeSheetDialog()->reject();
    EXPECT_FALSE(window->model().activeSheet().has_value());
    EXPECT_EQ(window->activeSheetDialog(), nullptr);
}

TEST_F(PaletteWindowTest, DoubleClickRunsThatRow) {
    QListView* list = window->promptList();
    list->doItemsLayout();
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // A press and release, then the second press that the platform reports as a double click.
    const QPoint at = second.center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &doubleClick);
    EXPECT_EQ(presenter->requests, (std::vector<std::string>{"run-b"}));
    EXPECT_EQ(window->model().selectedPromptId(), "b");
}

// The window's area of `widget`.
QRect inWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

TEST_F(PaletteWindowTest, SuggestionsSitAboveTheListAndLeaveItsKeysToIt) {
    palette::SuggestionStrip* strip = window->suggestionStrip();
    QTest::keyClicks(window->searchField(), "tagged 1");
    ASSERT_TRUE(strip->isVisible());
    // The titles that contain the text typed so far, the first eight.
    ASSERT_EQ(strip->suggestions().size(), 3);
    EXPECT_EQ(strip->suggestions().front(), "Tagged 1");
    QTest::keyClick(window->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(strip->suggestions().size(), 8);
    QTest::keyClick(window->searchField(), Qt::Key_1);
    ASSERT_EQ(strip->suggestions().size(), 3);

    // In the window's layout, above the rows: nothing pops up over them.
    EXPECT_FALSE(inWindow(strip).intersects(inWindow(window->promptList())));
    EXPECT_LE(inWindow(strip).bottom(), inWindow(window->promptList()).top());
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible()) ADD_FAILURE() << "a window over the palette: " << top->metaObject()->className();
    }

    // Down then Return runs the second row; the query stays as typed.
    EXPECT_TRUE(press(window->searchField(), Qt::Key_Down));
    EXPECT_EQ(window->model().selectedPromptId(), "t10");
    EXPECT_TRUE(press(window->searchField(), Qt::Key_Return));
    EXPECT_EQ(presenter->requests, (std::vector<std::string>{"run-t10"}));
    EXPECT_EQ(window->searchField()->text(), "tagged 1");
    EXPECT_EQ(window->model().searchText(), "tagged 1");
    window->activeSheetDialog()->reject();
    EXPECT_TRUE(press(window->searchField(), Qt::Key_Up));
    EXPECT_EQ(window->model().selectedPromptId(), "t1");
}

TEST_F(PaletteWindowTest, AltDownEntersTheSuggestionsWhereTheKeysChooseOne) {
    palette::SuggestionStrip* strip = window->suggestionStrip();
    QTest::keyClicks(window->searchField(), "tagged 1");
    const QList<palette::SuggestionChip*> chips = strip->shownChips();
    ASSERT_EQ(chips.size(), 3);
    QTest::keyClick(window->searchField(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), chips[0]);
    // The row's keys stay in the row: Down went nowhere else.
    EXPECT_EQ(window->model().selectedPromptId(), "t1");
    QTest::keyClick(chips[0], Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), chips[1]);
    QTest::keyClick(chips[1], Qt::Key_Right);
    QTest::keyClick(chips[2], Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), chips[2]);
    QTest::keyClick(chips[2], Qt::Key_Left);
    const QString chosen = chips[1]->text();
    QTest::keyClick(chips[1], Qt::Key_Return);
    EXPECT_EQ(window->searchField()->text(), chosen);
    EXPECT_EQ(QApplication::focusWidget(), window->searchField());
    EXPECT_TRUE(presenter->requests.empty());

    // Escape goes back to the field and leaves the palette open; a typed letter goes on there.
    QTest::keyClick(window->searchField(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_FALSE(strip->shownChips().isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), window->searchField());
    QTest::keyClick(window->searchField(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), "x");
    EXPECT_EQ(window->searchField()->text(), chosen + "x");

    // A click takes a suggestion as well.
    window->searchField()->setText("tagged 1");
    ASSERT_FALSE(strip->shownChips().isEmpty());
    QTest::mouseClick(strip->shownChips().front(), Qt::LeftButton);
    EXPECT_EQ(window->searchField()->text(), "Tagged 1");
}

TEST_F(PaletteWindowTest, SuggestionsThatDoNotFitAreLeftOutWhole) {
    window->resize(window->minimumSize());
    QTest::keyClicks(window->searchField(), "tagged");
    palette::SuggestionStrip* strip = window->suggestionStrip();
    ASSERT_EQ(strip->suggestions().size(), 8);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->width(), window->minimumWidth());
    const QList<palette::SuggestionChip*> shown = strip->shownChips();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LT(shown.size(), 8);
    for (const auto* chip : shown) {
        EXPECT_LE(chip->geometry().right(), strip->width()) << chip->text().toStdString();
        EXPECT_GE(chip->width(), chip->sizeHint().width());
    }
}

TEST_F(PaletteWindowTest, NoResultsShowsItsButtonsAndClearSearchBringsTheListBack) {
    QTest::keyClicks(window->searchField(), "zzz");
    auto* empty = window->findChild<QWidget*>("paletteEmptyState");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    QStringList labels, buttons;
    for (auto* label : empty->findChildren<QLabel*>()) labels << label->text();
    for (auto* button : empty->findChildren<QPushButton*>()) buttons << button->text();
    EXPECT_TRUE(labels.contains("No Results"));
    EXPECT_TRUE(labels.contains("Try a different search term."));
    EXPECT_EQ(buttons, (QStringList{"Clear Search", "Open Data Quick Fix", "Open Data Diagnostics"}));
    empty->findChildren<QPushButton*>().at(0)->click();
    EXPECT_EQ(window->searchField()->text(), "");
    EXPECT_TRUE(window->promptList()->isVisible());
    EXPECT_EQ(window->promptList()->currentIndex().row(), 0);
}

// The keyboard never gets lost: a state's first button is one Tab away from the search
// field, and once it has done its work the field has the keyboard again.
TEST_F(PaletteWindowTest, AStatesButtonsFollowTheSearchFieldAndHandTheKeyboardBack) {
    QTest::keyClicks(window->searchField(), "zzz");
    auto* empty = window->findChild<QWidget*>("paletteEmptyState");
    ASSERT_TRUE(empty->isVisible());
    // Past the scope under the field.
    QTest::keyClick(window->searchField(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* clear = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), "Clear Search");
    QTest::keyClick(clear, Qt::Key_Tab);
    ASSERT_NE(qobject_cast<QPushButton*>(QApplication::focusWidget()), nullptr);
    EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), "Open Data Quick Fix");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), window->searchField());

    QTest::keyClick(window->searchField(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), clear);
    QTest::keyClick(clear, Qt::Key_Space);
    EXPECT_EQ(window->searchField()->text(), "");
    EXPECT_TRUE(window->promptList()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), window->searchField());
    QTest::keyClicks(QApplication::focusWidget(), "beta");
    EXPECT_EQ(window->model().searchText(), "beta");

    // "Reload Prompts" of an empty workspace: the load replaces the state, and the field
    // has the keyboard when it ends.
    window->searchField()->clear();
    fixture.setLoad({});
    fixture.load();
    ASSERT_TRUE(empty->isVisible());
    QTest::keyClick(window->searchField(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* reload = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->text(), "Reload Prompts");
    const int loads = fixture.loads();
    QTest::keyClick(reload, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.loads() > loads && !fixture.state->isLoading(); }, 10000));
    QTest::qWait(0);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), window->searchField());
}

TEST_F(PaletteWindowTest, AFailedReloadSaysSoAboveTheListItKept) {
    auto* line = window->loadErrorLine();
    EXPECT_FALSE(line->isVisible());
    fixture.setLoadError("Promptfile broken.velto.md: missing id");
    fixture.load();
    EXPECT_TRUE(window->promptList()->isVisible());
    EXPECT_EQ(window->promptList()->model()->rowCount(), 14);
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), "Failed to load prompts: Promptfile broken.velto.md: missing id");
    EXPECT_EQ(line->toolTip(), line->text());
    // One line, above the list, inside the window.
    EXPECT_LE(inWindow(line).bottom(), inWindow(window->promptList()).top());
    EXPECT_LE(line->height(), 2 * line->fontMetrics().height());
    EXPECT_LE(inWindow(line).right(), window->width());

    // It stays while the list is searched, and goes with the next load that succeeds.
    QTest::keyClicks(window->searchField(), "beta");
    EXPECT_TRUE(line->isVisible());
    fixture.setLoad({makePrompt({.id = "a", .title = "Alpha"})});
    fixture.load();
    window->searchField()->clear();
    EXPECT_FALSE(line->isVisible());
}

// Markup in a Promptfile's title and in a load error shows as written: in a suggestion's
// tool tip, in the line above the list and in the state that fills the window.
TEST_F(PaletteWindowTest, MarkupInTitlesAndLoadErrorsShowsAsWritten) {
    using testing::showsLiterally;
    using testing::withMarkup;
    fixture.setLoad({makePrompt({.id = "m", .title = withMarkup("Title")})});
    fixture.load();
    QTest::keyClicks(window->searchField(), "Big");
    ASSERT_EQ(window->suggestionStrip()->suggestions().size(), 1);
    EXPECT_TRUE(showsLiterally(*window, withMarkup("Title")));

    fixture.setLoadError(withMarkup("Line"));
    fixture.load();
    ASSERT_TRUE(window->loadErrorLine()->isVisible());
    EXPECT_TRUE(showsLiterally(*window, withMarkup("Line")));

    window->searchField()->clear();
    fixture.setLoad({});
    fixture.load();
    fixture.setLoadError(withMarkup("Empty"));
    fixture.load();
    ASSERT_TRUE(window->findChild<QWidget*>("paletteEmptyState")->isVisible());
    EXPECT_TRUE(showsLiterally(*window, withMarkup("Empty")));
}

TEST_F(PaletteWindowTest, ToolbarAndFooterFollowTheSelection) {
    auto* toolbar = window->findChild<QToolBar*>("paletteToolbar");
    ASSERT_NE(toolbar, nullptr);
    QStringList names, tips;
    for (auto* button : toolbar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->defaultAction() == nullptr) continue;
        names << button->accessibleName();
        tips << button->defaultAction()->toolTip();
    }
    EXPECT_EQ(names, (QStringList{"Run", "Copy", "Edit", "New Prompt", "Reload", "Settings", "Support"}));
    EXPECT_TRUE(tips.contains("Run selected prompt (Enter)"));
    EXPECT_TRUE(tips.contains("Copy selected prompt body (Ctrl+C)"));

    auto* footer = window->findChild<QWidget*>("paletteFooter");
    const auto footerButton = [&](const QString& name) {
        for (auto* button : footer->findChildren<QAbstractButton*>()) {
            if (button->text() == name) return button;
        }
        return static_cast<QAbstractButton*>(nullptr);
    };
    ASSERT_NE(footerButton("Copy"), nullptr);
    EXPECT_EQ(footerButton("Copy")->toolTip(), "Copy (Ctrl+C)");
    EXPECT_TRUE(footerButton("Run")->isEnabled());

    window->model().setSearchText("zzz");
    EXPECT_FALSE(footerButton("Run")->isEnabled());
    EXPECT_FALSE(footerButton("Edit")->isEnabled());
    EXPECT_TRUE(footerButton("New")->isEnabled());
    EXPECT_TRUE(footerButton("Reload")->isEnabled());
    for (auto* button : toolbar->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Copy") {
            EXPECT_FALSE(button->isEnabled());
        }
    }
}

// A row's context menu holds the command table's Run, Copy and Edit, then Share..., each
// with its icon; a command acts on the row clicked, not on the selected one.
TEST_F(PaletteWindowTest, ARowsContextMenuActsOnTheRowClicked) {
    QListView* list = window->promptList();
    ASSERT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
    const auto choose = [&](int row, const QString& choice) {
        QStringList items;
        emit list->customContextMenuRequested(list->visualRect(list->model()->index(row, 0)).center());
        QPointer<QMenu> menu;
        if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; })) {
            ADD_FAILURE() << "no context menu";
            return items;
        }
        for (QAction* action : menu->actions()) {
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!action->isSeparator()) {
                EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
            }
            if (action->text() == choice) menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); })) << "the menu stays";
        return items;
    };
    EXPECT_EQ(choose(1, "Copy"), (QStringList{"Run", "Copy", "Edit", "-", "Share..."}));
    EXPECT_EQ(fixture.state->selectedPrompt()->id, "b");
    // The prompts here have no file: Copy says so rather than copy the loaded text.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->model().contentState().notice.starts_with("Cannot copy the Promptfile '/nonexistent/b"); },
        10000));
    EXPECT_TRUE(fixture.services.clipboard->copies.empty());

    // The prompts here have no file: Share offers nothing, and the selection stays.
    choose(0, "Share...");
    EXPECT_TRUE(fixture.services.sharePresenter->shared.empty());
    EXPECT_EQ(fixture.state->selectedPrompt()->id, "b");

    choose(0, "Run");
    EXPECT_EQ(presenter->requests, std::vector<std::string>{"run-a"});
}

// The window manager's Close reaches the palette while a row's menu is open: the menu goes
// with the palette, and nothing is left to run once the palette is gone.
TEST_F(PaletteWindowTest, ClosedWhileARowsMenuIsOpenThePaletteAndItsMenuGo) {
    QListView* list = window->promptList();
    // Closed from inside whatever loop runs once the menu is up.
    QTimer::singleShot(0, window, [this] { window->close(); });
    emit list->customContextMenuRequested(list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); })) << "the palette stays";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(presenter->requests.empty());
}

// Every fallback icon of the command table names one of the style's images.
TEST(PaletteCommandIcons, EveryFallbackNamesAStandardPixmap) {
    const QMetaEnum pixmaps = QMetaEnum::fromType<QStyle::StandardPixmap>();
    for (const PaletteCommandInfo& info : paletteCommands()) {
        bool known = false;
        pixmaps.keyToValue(std::string(info.fallbackIcon).c_str(), &known);
        EXPECT_TRUE(known) << info.fallbackIcon;
    }
}

// The hook fills the menu when it is first opened, not while the palette is built.
TEST_F(PaletteWindowTest, TheApplicationMenuButtonHoldsWhatTheHookPutsIn) {
    int fills = 0;
    window->setApplicationMenu([&fills](QMenu* menu) {
        ++fills;
        menu->addAction("Quit Velto");
    });
    EXPECT_EQ(fills, 0);
    auto* button = window->findChild<QToolButton*>("paletteApplicationMenu");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    EXPECT_FALSE(button->accessibleName().isEmpty());
    for (int time = 0; time < 2; ++time) {
        button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        ASSERT_EQ(button->menu()->actions().size(), 1);
        EXPECT_EQ(button->menu()->actions().at(0)->text(), "Quit Velto");
        button->menu()->close();
    }
    EXPECT_EQ(fills, 1);
}

// The application menu's button runs the menu in a loop of its own (Qt's button): the
// palette closed under it goes, menu and all, and the button's loop ends with it.
TEST_F(PaletteWindowTest, ClosedWhileItsApplicationMenuIsOpenThePaletteGoes) {
    window->setApplicationMenu([](QMenu* menu) { menu->addAction("Quit Velto"); });
    auto* button = window->findChild<QToolButton*>("paletteApplicationMenu");
    ASSERT_NE(button, nullptr);
    bool menuShown = false;
    QTimer::singleShot(0, window, [this, &menuShown] {
        menuShown = QApplication::activePopupWidget() != nullptr;
        window->close();
    });
    button->showMenu();
    EXPECT_TRUE(menuShown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); })) << "the palette stays";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(PaletteWindowTest, ThePalettesKeysComeBeforeTheApplicationMenusShortcuts) {
    int triggered = 0;
    window->setApplicationMenu([&triggered](QMenu* menu) {
        QAction* action = menu->addAction("New Prompt");
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        QObject::connect(action, &QAction::triggered, [&triggered] { ++triggered; });
    });
    // Its items exist once it has been opened.
    auto* menu = window->findChild<QToolButton*>("paletteApplicationMenu")->menu();
    menu->popup(QPoint(0, 0));
    menu->close();
    ASSERT_EQ(menu->actions().size(), 1);
    window->activateWindow();
    QTest::keyClick(window->searchField(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(triggered, 0);
    EXPECT_EQ(presenter->requests, (std::vector<std::string>{"new"}));
}

TEST_F(PaletteWindowTest, EscapeClosesAndDestroysThePalette) {
    EXPECT_TRUE(press(window->searchField(), Qt::Key_Escape));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 2000));
    // Its requests are no longer answered.
    fixture.notifications.post("velto.requestCopySelectedPrompt");
    EXPECT_TRUE(fixture.services.clipboard->copies.empty());
}

// A palette is opened many times a day: each one shows the icons the first drew rather than
// drawing them again, which would leave new pixmaps in Qt's cache every time.
TEST_F(PaletteWindowTest, EachPaletteShowsTheIconsTheFirstDrew) {
    const auto iconKeys = [](QWidget* palette) {
        std::vector<qint64> keys;
        for (const QAction* action : palette->findChild<QToolBar*>()->actions()) {
            if (!action->icon().isNull()) keys.push_back(action->icon().cacheKey());
        }
        return keys;
    };
    const std::vector<qint64> first = iconKeys(window);
    ASSERT_FALSE(first.empty());
    auto* second = new PaletteWindow(context);
    second->show();
    EXPECT_EQ(iconKeys(second), first);
    delete second;
}

TEST_F(PaletteWindowTest, ScopeButtonsChangeTheScopeAndThePlaceholder) {
    auto* scopes = window->findChild<QWidget*>("paletteScopes");
    QStringList labels;
    QToolButton* tags = nullptr;
    for (auto* button : scopes->findChildren<QToolButton*>()) {
        labels << button->text();
        if (button->text() == "Tags") tags = button;
    }
    EXPECT_EQ(labels, (QStringList{"All", "Title", "Goal", "Mode", "Vibe", "Tags"}));
    ASSERT_NE(tags, nullptr);
    tags->click();
    EXPECT_EQ(window->model().searchScope(), PromptSearchScope::tags);
    EXPECT_EQ(window->searchField()->placeholderText(), "Search tags");
}

}  // namespace
}  // namespace velto::app

namespace velto::app {
namespace {

// Paints the first row of `window`'s list on a plain background in `palette`.
QImage paintFirstRow(PaletteWindow& window, const QPalette& palette, QStyle::State extra = {}) {
    QListView* list = window.promptList();
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.palette = palette;
    option.state = (option.state & ~QStyle::State_HasFocus) | extra;
    const QModelIndex index = list->model()->index(0, 0);
    const QSize size = list->itemDelegate()->sizeHint(option, index);
    option.rect = QRect(QPoint(0, 0), QSize(400, size.height()));
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    list->itemDelegate()->paint(&painter, option, index);
    return image;
}

TEST_F(PaletteWindowTest, TheListShowsWhenItHasTheKeyboard) {
    // A frame in the highlight colour around the current row, on a light and a dark desktop.
    QPalette light = window->palette();
    light.setColor(QPalette::Window, QColor(250, 250, 250));
    light.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    for (const QPalette& palette : {light, testing::darkPalette()}) {
        const QImage plain = paintFirstRow(*window, palette);
        const QImage focused = paintFirstRow(*window, palette, QStyle::State_HasFocus);
        // On the rounded background's left edge, half way down.
        const QColor edge = focused.pixelColor(13, focused.height() / 2);
        const QColor highlight = palette.color(QPalette::Highlight);
        EXPECT_NE(edge, plain.pixelColor(13, plain.height() / 2));
        EXPECT_NEAR(edge.blue(), highlight.blue(), 40);
        EXPECT_NEAR(edge.red(), highlight.red(), 40);
    }

    // The list paints the current row so only while it has the keyboard.
    QListView* list = window->promptList();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    const QImage withFocus = list->viewport()->grab().toImage();
    window->searchField()->setFocus(Qt::TabFocusReason);
    const QImage withoutFocus = list->viewport()->grab().toImage();
    EXPECT_NE(withFocus, withoutFocus);
}

TEST_F(PaletteWindowTest, RowsTakeTheirColoursFromThePalette) {
    // The first row is selected: its background is the highlight at 18 %, over the window.
    for (const auto& [window_, highlight] : {std::pair{QColor(250, 250, 250), QColor(0, 0, 255)},
                                            std::pair{QColor(30, 30, 30), QColor(255, 0, 0)}}) {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, window_);
        palette.setColor(QPalette::Highlight, highlight);
        const QImage image = paintFirstRow(*window, palette);
        // Inside the rounded background, left of the text.
        const QColor pixel = image.pixelColor(16, image.height() / 2);
        const auto blend = [](int back, int front) { return back + (front - back) * 0.18; };
        EXPECT_NEAR(pixel.red(), blend(window_.red(), highlight.red()), 3);
        EXPECT_NEAR(pixel.blue(), blend(window_.blue(), highlight.blue()), 3);
        // Outside it, the list draws nothing.
        EXPECT_EQ(image.pixelColor(2, image.height() / 2), window_);
    }
}

// A title ending in U+202E and "gnp.exe" would read "exe.png", and a tag or goal with one would
// turn the rest of its line around: a row shows each direction control visibly instead, so it
// paints exactly what the same row paints for the escapes typed out. The suggestions and the
// line above the list show them so too, and so does the row's name for a screen reader.
TEST_F(PaletteWindowTest, DirectionControlsInARowShowVisiblyAndReorderNothing) {
    const auto row = [this](const std::string& mark) {
        fixture.setLoad({makePrompt({.id = "x",
                                     .title = "Invoice" + mark + "gnp.exe",
                                     .tags = {"ta" + mark + "gs"},
                                     .goal = "Pay" + mark + " by Friday"})});
        fixture.load();
        return paintFirstRow(*window, window->palette());
    };
    const QImage hostile = row("\u202E");
    const QImage visible = row("\\u{202E}");
    EXPECT_EQ(hostile, visible);
    EXPECT_NE(hostile, row(""));
    // A mark is one: it shows the numbers after it last first.
    EXPECT_EQ(row("\u200F1 2 3"), row("\\u{200F}1 2 3"));
    // A line break, tab or ESC neither splits nor clips the row.
    EXPECT_EQ(row("\n\t\x1B"), row("\\n\\t\\x1B"));

    fixture.setLoad({makePrompt({.id = "x", .title = "Big\u202Egnp.exe"})});
    fixture.load();
    QTest::keyClicks(window->searchField(), "Big");
    ASSERT_EQ(window->suggestionStrip()->suggestions().size(), 1);
    fixture.setLoadError("Cannot read 'x\u2067.velto.md'");
    fixture.load();
    ASSERT_TRUE(window->loadErrorLine()->isVisible());
    EXPECT_TRUE(testing::showsNoDirectionControl(*window));
    EXPECT_TRUE(testing::showsLiterally(*window, "Big\\u{202E}gnp.exe"));
    // A screen reader is told the row as it shows.
    EXPECT_TRUE(window->promptList()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString().startsWith(
        QStringLiteral("Big\\u{202E}gnp.exe, ")));
    EXPECT_TRUE(testing::showsLiterally(*window, "Cannot read 'x\\u{2067}.velto.md'"));
}

}  // namespace
}  // namespace velto::app
