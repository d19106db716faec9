/*
 * Drives ShareMenuButton, GistListSheet and TribeShareSheet against a SharingWorld, which supplies
 * the app context, a scripted HTTP server and fake clipboard, opener, settings opener and share
 * presenter. The tests read menus as lists of visible Items, find alerts as visible QMessageBox
 * children of a window, and wait for the event loop with spinUntil, bounded by patience. A reply
 * is queued on the server before the action that sends its request. Sheets delete themselves when
 * closed, so they are held by QPointer. closeWhileBusy drains the background, preparation and
 * network pools to show that work finishing after a close puts nothing on screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QWidgetAction>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/Background.hpp"
#include "app/views/sharing/GistListSheet.hpp"
#include "app/views/sharing/ShareMenuButton.hpp"
#include "app/views/sharing/TribeShareSheet.hpp"
#include "support/SharingWorld.hpp"
#include "support/ShownText.hpp"
#include "support/SupportHarness.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {
namespace {

using testing::PromptFields;
using testing::SharingWorld;
using velto::testing::ScriptedReply;

// Upper bound for every wait, since the work crosses thread pools and a local server.
constexpr auto patience = std::chrono::seconds(10);

// An item as a person sees it: its title, and "(off)" when it cannot be chosen.
struct Item {
    std::string title;
    bool enabled = true;
    // Defaulted equality, so EXPECT_EQ compares both the title and the enabled flag.
    friend bool operator==(const Item&, const Item&) = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item) {
    // Lets gtest print a mismatched item readably, marking disabled ones.
    return out << item.title << (item.enabled ? "" : " (off)");
}

// The visible entries of a menu, in order: sections as "# title", separators as "---".
std::vector<Item> visibleItems(const QMenu& menu) {
    std::vector<Item> items;
    for (QAction* action : menu.actions()) {
        // Hidden actions are skipped, so items that the state hides neither show up nor shift the
        // indices used below.
        if (!action->isVisible()) continue;
        if (action->isSeparator()) {
            // A separator with text is a section header. Separators count as enabled, so expected
            // lists can leave that flag at its default.
            items.push_back({action->text().isEmpty() ? "---" : "# " + action->text().toStdString(), true});
        } else {
            items.push_back({action->text().toStdString(), action->isEnabled()});
        }
    }
    return items;
}

// Returns nullptr after a non-fatal failure when no action has that title.
QAction* actionTitled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
    }
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
}

// The message box open over `parent`, if any.
QMessageBox* openAlert(QWidget* parent) {
    // Searches the whole top-level window rather than just parent, so an alert parented to a sheet
    // is still found; returns the first visible one.
    for (QMessageBox* box : parent->window()->findChildren<QMessageBox*>()) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

QAbstractButton* buttonTitled(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title) return button;
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

// Top-level windows on screen now.
int visibleWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) count += widget->isVisible() ? 1 : 0;
    return count;
}

// Closes `sheet` while its work is still out, lets that work end, and expects nothing new on
// screen afterwards: the sheet gone, no alert, no other window.
void closeWhileBusy(QDialog* sheet) {
    // Minus one for the sheet about to close.
    const int others = visibleWindows() - 1;
    const QPointer<QDialog> closing(sheet);
    // reject closes the sheet, and its delete-on-close removes it, which nulls the QPointer.
    closing->reject();
    // Waits until the sheet is gone, so any result arriving later can only find it deleted.
    ASSERT_TRUE(testing::spinUntil([&] { return closing.isNull(); }, patience));
    // In the order work passes through the pools: a file read readies a request.
    velto::app::backgroundPool()->waitForDone();
    velto::app::preparationPool()->waitForDone();
    // The network pool is drained after the pools that ready its requests, so no request can still
    // be queued behind an emptied pool.
    velto::app::networkPool()->waitForDone();
    // Lets results posted back to the GUI thread run before counting windows.
    QTest::qWait(50);
    // The same count as before the close means no alert or stray window appeared.
    EXPECT_EQ(visibleWindows(), others);
}

class ShareMenuButtonTest : public ::testing::Test {
protected:
    // The prompt is set before any test body runs, so the menus already reflect it.
    ShareMenuButtonTest() { button.setPrompt(world.writePrompt(fields)); }

    SharingWorld world;
    PromptFields fields{.title = "Daily Standup", .body = "Summarise the day."};
    QWidget window;
    // Declared after world, fields and window, so all three exist when the button is constructed,
    // and the button is destroyed before them.
    ShareMenuButton button{world.context, &window};
};

TEST_F(ShareMenuButtonTest, ConnectedMenuOffersTheGistItems) {
    EXPECT_EQ(button.toolTip(), "Share prompt (system share + advanced GitHub options)");
    EXPECT_TRUE(button.toolButtonStyle() == Qt::ToolButtonIconOnly);
    EXPECT_FALSE(button.icon().isNull());
    // In the default world GitHub is connected, so the Advanced Share and help sections are shown.
    EXPECT_EQ(visibleItems(*button.menu()),
              (std::vector<Item>{{"# Share"},
                                 {"Share..."},
                                 {"---"},
                                 {"Copy Prompt"},
                                 {"Copy File Path"},
                                 {"# Advanced Share"},
                                 {"GitHub Gist"},
                                 {"# Need Help?"},
                                 {"Sharing Quick Fix"},
                                 {"Sharing Diagnostics"}}));
    EXPECT_EQ(visibleItems(*button.gistMenu()),
              (std::vector<Item>{{"Create Secret Gist"}, {"Create Public Gist"}, {"---"}, {"Sharing Settings..."}}));

    button.setOutput("Run output");
    // With output set, Copy Output is shown at index 4, after the header, Share..., the separator
    // and Copy Prompt.
    EXPECT_EQ(visibleItems(*button.menu())[4], Item{"Copy Output"});
    actionTitled(*button.menu(), "Copy Output")->trigger();
    actionTitled(*button.menu(), "Share...")->trigger();
    EXPECT_EQ(world.fakes.clipboard->copies, std::vector<std::string>{"Run output"});
    // Share... hands the prompt to the share presenter exactly once.
    EXPECT_EQ(world.fakes.sharePresenter->shared.size(), 1u);
}

TEST_F(ShareMenuButtonTest, NotConnectedOffersOnlyConnectGitHub) {
    // The tooltip and gist menu follow the state at once, without setting the prompt again.
    world.state.sharing().setIsGitHubConnected(false);
    EXPECT_EQ(button.toolTip(), "Share prompt (system share by default)");
    EXPECT_EQ(visibleItems(*button.gistMenu()), std::vector<Item>{{"Connect GitHub..."}});
    actionTitled(*button.gistMenu(), "Connect GitHub...")->trigger();
    // Connect GitHub... selects the sharing tab and opens settings once.
    EXPECT_EQ(world.state.settingsTabSelection(), SettingsTab::sharing);
    EXPECT_EQ(world.fakes.settingsOpener->opened, 1);
}

TEST_F(ShareMenuButtonTest, HighConfidentialityDisablesCreatingAndShowsTheNote) {
    // A high-confidentiality prompt disables both create items and shows the note as a disabled
    // entry.
    button.setPrompt(world.writePrompt({.title = "Secret", .confidentiality = "high"}));
    EXPECT_EQ(visibleItems(*button.gistMenu()),
              (std::vector<Item>{{"Create Secret Gist", false},
                                 {"Create Public Gist", false},
                                 {"High confidentiality prompts cannot be shared", false},
                                 {"---"},
                                 {"Sharing Settings..."}}));
    auto* note = button.gistMenu()->findChild<QLabel*>("highConfidentialityNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "High confidentiality prompts cannot be shared");

    // Allowing such sharing hides the note and re-enables creating, again without setting the
    // prompt again.
    world.state.sharing().setAllowHighConfidentialitySharing(true);
    EXPECT_EQ(visibleItems(*button.gistMenu()),
              (std::vector<Item>{{"Create Secret Gist"}, {"Create Public Gist"}, {"---"}, {"Sharing Settings..."}}));
}

TEST_F(ShareMenuButtonTest, CreatingShowsTheSpinnerThenTheAlert) {
    window.show();
    // The 150 ms delay keeps the request out long enough to observe the busy state.
    world.server.enqueue(testing::slowJson(201, testing::createdGistJson("https://gist.github.com/octo/c0ffee"),
                                           std::chrono::milliseconds(150)));
    const QIcon idle = button.icon();
    actionTitled(*button.gistMenu(), "Create Secret Gist")->trigger();
    // While creating, the item is disabled and the icon differs from the idle one, compared by
    // cache key.
    EXPECT_FALSE(actionTitled(*button.gistMenu(), "Create Secret Gist")->isEnabled());
    EXPECT_NE(button.icon().cacheKey(), idle.cacheKey());

    ASSERT_TRUE(testing::spinUntil([&] { return openAlert(&button) != nullptr; }, patience));
    QMessageBox* alert = openAlert(&button);
    EXPECT_EQ(alert->windowTitle(), "GitHub Gist");
    EXPECT_EQ(alert->informativeText(), "Gist created successfully!\nhttps://gist.github.com/octo/c0ffee");
    EXPECT_TRUE(alert->windowModality() == Qt::WindowModal);
    // Once the alert is up, the item is enabled again and the idle icon is back.
    EXPECT_TRUE(actionTitled(*button.gistMenu(), "Create Secret Gist")->isEnabled());
    EXPECT_EQ(button.icon().cacheKey(), idle.cacheKey());

    buttonTitled(*alert, "Open in Browser")->click();
    EXPECT_EQ(world.fakes.fileOpener->urls, std::vector<std::string>{"https://gist.github.com/octo/c0ffee"});
    // Clicking a button ends the model's alert state.
    EXPECT_FALSE(button.model().showingGistAlert());
}

// A page the browser could not be given, heard only after the opener's grace, comes up as an
// alert of its own over the sheet.
TEST_F(ShareMenuButtonTest, AGistPageNotOpenedIsSaidInAnAlert) {
    window.show();
    world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson("https://gist.github.com/octo/c0ffee")));
    // The opener fails, and the failure is heard only after the opener's grace.
    world.fakes.fileOpener->succeeds = false;
    actionTitled(*button.gistMenu(), "Create Secret Gist")->trigger();
    ASSERT_TRUE(testing::spinUntil([&] { return openAlert(&button) != nullptr; }, patience));
    buttonTitled(*openAlert(&button), "Open in Browser")->click();
    // The first alert closes on the click, so this polls for a later alert carrying the failure
    // text.
    const auto saysFailure = [&] {
        QMessageBox* alert = openAlert(&button);
        return alert != nullptr && alert->informativeText() == "Could not open https://gist.github.com/octo/c0ffee.";
    };
    ASSERT_TRUE(testing::spinUntil(saysFailure, patience));
    QMessageBox* alert = openAlert(&button);
    EXPECT_EQ(alert->windowTitle(), "GitHub Gist");
    buttonTitled(*alert, "OK")->click();
    EXPECT_TRUE(testing::spinUntil([&] { return openAlert(&button) == nullptr; }, patience));
}

class GistListSheetTest : public ::testing::Test {
protected:
    GistListSheetTest() { parent.show(); }

    // Queues one reply holding a JSON array of gists a1 and b2, the first with extra fields; delay
    // defaults to none.
    void serveTwoGists(std::chrono::milliseconds delay = {}) {
        world.server.enqueue(testing::slowJson(
            200,
            "[" + testing::gistJson("a1", "standup.velto.md", true, "Daily", "2024-03-05T10:20:30Z") + "," +
                testing::gistJson("b2", "roadmap.velto.md") + "]",
            delay));
    }

    SharingWorld world;
    QWidget parent;
};

TEST_F(GistListSheetTest, LoadsWhenShownAndDeletesAfterConfirmation) {
    serveTwoGists();
    // Parented to parent, and deleted when closed.
    QPointer<GistListSheet> sheet = new GistListSheet(world.context, &parent);
    EXPECT_TRUE(sheet->testAttribute(Qt::WA_DeleteOnClose));
    sheet->open();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet->list()->count() == 2; }, patience));
    // A row's accessible text is its file name.
    EXPECT_EQ(sheet->list()->item(0)->data(Qt::AccessibleTextRole).toString(), "standup.velto.md");

    // Row 1 is the second gist, b2.
    std::unique_ptr<QMenu> menu(sheet->makeRowMenu(1));
    EXPECT_EQ(visibleItems(*menu), (std::vector<Item>{{"Open in Browser"}, {"Copy URL"}, {"---"}, {"Delete..."}}));
    // The 204 reply is queued before the delete is confirmed.
    world.server.enqueue(ScriptedReply::json(204, ""));
    actionTitled(*menu, "Delete...")->trigger();
    QMessageBox* confirmation = openAlert(sheet);
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowTitle(), "Delete Gist?");
    EXPECT_EQ(confirmation->informativeText(), "This will permanently delete \"roadmap.velto.md\" from GitHub.");
    buttonTitled(*confirmation, "Delete")->click();
    ASSERT_TRUE(testing::spinUntil(
        [&] { return sheet->list()->count() == 1 && !sheet->model().isDeleting(); }, patience));
    // The delete goes to /gists/ followed by the id of the chosen row.
    EXPECT_EQ(world.server.requests().back().target, "/gists/b2");
    sheet->reject();
}

// The keyboard alone: the list is named, Shift+F10 opens a row's menu as the Menu key does,
// and once the last gist is deleted the keyboard is on a control still shown.
TEST_F(GistListSheetTest, TheListWorksFromTheKeyboardToItsLastGist) {
    world.server.enqueue(ScriptedReply::json(200, "[" + testing::gistJson("a1", "standup.velto.md") + "]"));
    QPointer<GistListSheet> sheet = new GistListSheet(world.context, &parent);
    sheet->open();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet->list()->count() == 1; }, patience));
    EXPECT_EQ(sheet->list()->accessibleName(), "Gists");
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    sheet->list()->setFocus(Qt::TabFocusReason);
    sheet->list()->setCurrentRow(0);
    // Shift+F10 must open the row menu just as the Menu key does.
    QTest::keyClick(sheet->list(), Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = nullptr;
    // The popup opens through the event loop, so the test spins until the active popup is a QMenu.
    ASSERT_TRUE(testing::spinUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                                   patience))
        << "Shift+F10 opened no menu";
    world.server.enqueue(ScriptedReply::json(204, ""));
    actionTitled(*menu, "Delete...")->trigger();
    // Closes the popup so that the confirmation is the open window.
    menu->close();
    QMessageBox* confirmation = openAlert(sheet);
    ASSERT_NE(confirmation, nullptr);
    buttonTitled(*confirmation, "Delete")->click();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet->list()->count() == 0 && !sheet->model().isDeleting(); }, patience));
    // With the list empty, the keyboard must still rest on a visible control of the sheet.
    const QWidget* focus = sheet->focusWidget();
    ASSERT_NE(focus, nullptr) << "no control of the sheet has the keyboard";
    EXPECT_TRUE(focus->isVisible()) << "the keyboard is on a control no longer shown";
    sheet->reject();
}

// A gist's page the browser could not be given is said under the list, which stays; the
// next load takes the line away.
TEST_F(GistListSheetTest, APageNotOpenedIsSaidUnderTheList) {
    serveTwoGists();
    QPointer<GistListSheet> sheet = new GistListSheet(world.context, &parent);
    sheet->open();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet->list()->count() == 2; }, patience));
    QLabel* line = sheet->openFailureLine();
    // The line stays hidden until an open fails.
    EXPECT_FALSE(line->isVisible());
    world.fakes.fileOpener->succeeds = false;
    std::unique_ptr<QMenu> menu(sheet->makeRowMenu(0));
    actionTitled(*menu, "Open in Browser")->trigger();
    ASSERT_TRUE(testing::spinUntil([&] { return line->isVisible(); }, patience));
    EXPECT_EQ(line->text(), "Could not open https://gist.github.com/octo/a1.");
    EXPECT_TRUE(sheet->list()->isVisible());

    serveTwoGists();
    // The reload goes through the model, and a successful load hides the line again.
    ASSERT_TRUE(testing::waitFor(sheet->model().loadGists()));
    EXPECT_FALSE(line->isVisible());
    sheet->reject();
}

TEST_F(GistListSheetTest, ALongDescriptionIsCutInsideItsRow) {
    // One gist whose description is far wider than the list.
    world.server.enqueue(testing::slowJson(
        200,
        "[" + testing::gistJson("a1", "release-notes.velto.md", true,
                                "Velto prompt: Release notes \u2014 Turn a raw list of changes into release notes "
                                "grouped by kind, for the readers you name, in the order they care about",
                                "2024-03-05T10:20:30Z") +
            "]",
        {}));
    QPointer<GistListSheet> sheet = new GistListSheet(world.context, &parent);
    sheet->open();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet->list()->count() == 1; }, patience));
    QListWidget* list = sheet->list();
    // The row must not widen the list into horizontal scrolling.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // The row's own widget, found by its object name.
    auto* description = list->itemWidget(list->item(0))->findChild<QWidget*>("description");
    ASSERT_NE(description, nullptr);
    // The list lays its rows out after the event loop turns.
    const auto shown = [&] { return QRect(description->mapTo(list->viewport(), QPoint(0, 0)), description->size()); };
    EXPECT_TRUE(testing::spinUntil([&] { return list->viewport()->rect().contains(shown()); }, patience))
        << "description at " << shown().x() << "+" << shown().width() << " in " << list->viewport()->width();
    // The tooltip keeps the full text through to its end, even though the row cuts it.
    EXPECT_TRUE(description->toolTip().endsWith("care about"));
    sheet->reject();
}

// GitHub's file names and descriptions show as written, in the rows and in the question
// before a delete.
TEST_F(GistListSheetTest, MarkupFromGitHubShowsAsWritten) {
    using testing::showsLiterally;
    using testing::withMarkup;
    // The file name carries withMarkup's text too, so names and descriptions are both checked.
    const std::string file = withMarkup("File") + ".velto.md";
    world.server.enqueue(ScriptedReply::json(
        200, "[" + testing::gistJson("a1", file, true, withMarkup("Description"), "2024-03-05T10:20:30Z") + "]"));
    QPointer<GistListSheet> sheet = new GistListSheet(world.context, &parent);
    sheet->open();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet->list()->count() == 1; }, patience));
    EXPECT_TRUE(showsLiterally(*sheet, file));
    EXPECT_TRUE(showsLiterally(*sheet, withMarkup("Description")));

    std::unique_ptr<QMenu> menu(sheet->makeRowMenu(0));
    actionTitled(*menu, "Delete...")->trigger();
    ASSERT_NE(openAlert(sheet), nullptr);
    EXPECT_TRUE(
        showsLiterally(*sheet, "This will permanently delete \"" + text::abbreviated(file) + "\" from GitHub."));
    buttonTitled(*openAlert(sheet), "Cancel")->click();
    sheet->reject();
}

// A direction control in GitHub's file name or description shows visibly, in the rows, their
// names for a screen reader and the question before a delete, so it cannot turn ".velto.md" or
// the question around; a line break, tab or ESC shows as an escape and neither splits nor clips
// the row.
TEST_F(GistListSheetTest, DirectionControlsFromGitHubShowVisibly) {
    // A right-to-left override (U+202E) sits inside the name. The description adds U+2067, a
    // newline, a tab and an ESC sequence.
    const std::string file = "Invoice\u202Egnp.exe.velto.md";
    world.server.enqueue(ScriptedReply::json(
        200,
        "[" + testing::gistJson("a1", file, true, std::string("Notes\u2067 for\n\tMay\x1B[2J"), "2024-03-05T10:20:30Z") +
            "]"));
    QPointer<GistListSheet> sheet = new GistListSheet(world.context, &parent);
    sheet->open();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet->list()->count() == 1; }, patience));
    std::unique_ptr<QMenu> menu(sheet->makeRowMenu(0));
    actionTitled(*menu, "Delete...")->trigger();
    ASSERT_NE(openAlert(sheet), nullptr);
    EXPECT_TRUE(testing::showsNoDirectionControl(*sheet));
    EXPECT_TRUE(testing::showsLiterally(*sheet, "Notes\\u{2067} for\\n\\tMay\\x1B[2J"));
    // The screen reader is told the row as it shows.
    EXPECT_EQ(sheet->list()->item(0)->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Invoice\\u{202E}gnp.exe.velto.md"));
    // The delete question shows the escaped name too, so it cannot reverse the quoted text.
    EXPECT_TRUE(testing::showsLiterally(
        *sheet, "This will permanently delete \"Invoice\\u{202E}gnp.exe.velto.md\" from GitHub."));
    buttonTitled(*openAlert(sheet), "Cancel")->click();
    sheet->reject();
}

TEST_F(GistListSheetTest, ClosedDuringASlowLoadIsNeverTouched) {
    // The 300 ms delay keeps the load out while the sheet closes.
    serveTwoGists(std::chrono::milliseconds(300));
    QPointer<GistListSheet> sheet = new GistListSheet(world.context, &parent);
    sheet->open();
    // Waits until the request has reached the server, so the close falls during the load.
    ASSERT_TRUE(world.server.waitForRequests(1, patience));
    closeWhileBusy(sheet.data());
}

TEST_F(GistListSheetTest, ClosedDuringASlowDeleteIsNeverTouched) {
    serveTwoGists();
    QPointer<GistListSheet> sheet = new GistListSheet(world.context, &parent);
    sheet->open();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet->list()->count() == 2; }, patience));
    // A slow 404 for the delete keeps it out while the sheet closes.
    world.server.enqueue(testing::slowJson(404, "{}", std::chrono::milliseconds(300)));
    // Asks and confirms through the model directly, with no confirmation box on screen.
    sheet->model().requestDelete(sheet->model().gists().front());
    sheet->model().confirmDelete();
    // The second request is the delete, after the initial load.
    ASSERT_TRUE(testing::spinUntil([&] { return world.server.requestCount() == 2; }, patience));
    closeWhileBusy(sheet.data());
}

class TribeShareSheetTest : public ::testing::Test {
protected:
    TribeShareSheetTest() { parent.show(); }

    SharingWorld world;
    QWidget parent;
};

TEST_F(TribeShareSheetTest, ShowsTheTribesAndThePromptsOfTheChosenOne) {
    QPointer<TribeShareSheet> sheet = new TribeShareSheet(world.context, &parent);
    sheet->open();
    // With no prompts there are no tribes: Share is disabled and the picker is hidden.
    EXPECT_FALSE(sheet->shareButton()->isEnabled());
    EXPECT_FALSE(sheet->tribePicker()->isVisible());  // "No Tribes Found" instead

    // Three prompts in two tribes; beta holds two, one of them high-confidentiality.
    world.loadPrompts({{.title = "Launch", .goal = "Ship it", .tribe = "beta", .file = "launch.velto.md"},
                       {.title = "Pricing", .tribe = "beta", .confidentiality = "high", .file = "pricing.velto.md"},
                       {.title = "Alpha", .tribe = "Alpha", .file = "alpha.velto.md"}});
    QComboBox* picker = sheet->tribePicker();
    ASSERT_EQ(picker->count(), 3);
    // Index 0 is a placeholder, so a tribe is chosen only from index 1 onwards.
    EXPECT_EQ(picker->itemText(0), "Choose a tribe...");
    EXPECT_EQ(picker->itemText(1), "Alpha");
    EXPECT_EQ(picker->itemText(2), "beta");
    // The prompt count is stored under Qt::UserRole + 1: beta holds two.
    EXPECT_EQ(picker->itemData(2, Qt::UserRole + 1).toString(), "2 prompts");
    EXPECT_FALSE(sheet->shareButton()->isEnabled());

    picker->setCurrentIndex(2);
    EXPECT_EQ(sheet->model().selectedTribe(), "beta");
    // Choosing a tribe enables Share.
    EXPECT_TRUE(sheet->shareButton()->isEnabled());
    const auto shields = sheet->findChildren<QLabel*>("highConfidentiality");
    // Only the one high-confidentiality prompt shows a shield.
    ASSERT_EQ(shields.size(), 1);
    EXPECT_EQ(shields[0]->toolTip(), "High confidentiality");
    sheet->reject();
}

TEST_F(TribeShareSheetTest, DirectionControlsInTribesTitlesAndGoalsShowVisibly) {
    world.loadPrompts(
        {{.title = "Launch\u202E plan", .goal = "Ship\u2066 it", .tribe = "be\u202Eta", .file = "m.velto.md"}});
    QPointer<TribeShareSheet> sheet = new TribeShareSheet(world.context, &parent);
    sheet->open();
    ASSERT_EQ(sheet->tribePicker()->count(), 2);
    // The picker shows the tribe escaped, while the model keeps the raw name.
    EXPECT_EQ(sheet->tribePicker()->itemText(1), "be\\u{202E}ta");
    sheet->tribePicker()->setCurrentIndex(1);
    EXPECT_EQ(sheet->model().selectedTribe(), "be\u202Eta");
    EXPECT_TRUE(testing::showsNoDirectionControl(*sheet));
    EXPECT_TRUE(testing::showsLiterally(*sheet, "Launch\\u{202E} plan"));
    sheet->reject();
}

TEST_F(TribeShareSheetTest, MarkupInTheTitlesAndGoalsOfItsPromptsShowsAsWritten) {
    using testing::showsLiterally;
    using testing::withMarkup;
    world.loadPrompts({{.title = withMarkup("Title"), .goal = withMarkup("Goal"), .tribe = "beta", .file = "m.velto.md"}});
    QPointer<TribeShareSheet> sheet = new TribeShareSheet(world.context, &parent);
    sheet->open();
    // Index 1 is the only tribe, beta.
    sheet->tribePicker()->setCurrentIndex(1);
    EXPECT_TRUE(showsLiterally(*sheet, withMarkup("Title")));
    EXPECT_TRUE(showsLiterally(*sheet, withMarkup("Goal")));
    sheet->reject();
}

TEST_F(TribeShareSheetTest, ClosedDuringASlowShareShowsNothing) {
    world.loadPrompts({{.title = "Launch", .tribe = "beta", .file = "launch.velto.md"}});
    world.server.enqueue(testing::slowJson(201, testing::createdGistJson("https://gist.github.com/octo/tribe"),
                                           std::chrono::milliseconds(300)));
    QPointer<TribeShareSheet> sheet = new TribeShareSheet(world.context, &parent);
    sheet->open();
    sheet->tribePicker()->setCurrentIndex(1);
    sheet->shareButton()->click();
    // Waits until the request has reached the server, so the close falls during the share.
    ASSERT_TRUE(world.server.waitForRequests(1, patience));
    closeWhileBusy(sheet.data());
    // Once closed, the late success copies nothing and opens no alert.
    EXPECT_TRUE(world.fakes.clipboard->copies.empty());
    EXPECT_EQ(openAlert(&parent), nullptr);
}

TEST_F(TribeShareSheetTest, ASuccessfulShareEndsInTheAlertWhoseButtonsCloseTheSheet) {
    world.loadPrompts({{.title = "Launch", .tribe = "beta", .file = "launch.velto.md"}});
    world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson("https://gist.github.com/octo/tribe")));
    QPointer<TribeShareSheet> sheet = new TribeShareSheet(world.context, &parent);
    sheet->open();
    sheet->tribePicker()->setCurrentIndex(1);
    sheet->shareButton()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return openAlert(sheet) != nullptr; }, patience));
    QMessageBox* alert = openAlert(sheet);
    EXPECT_EQ(alert->windowTitle(), "Tribe Shared");
    EXPECT_EQ(alert->informativeText(), "Your tribe has been shared!\nhttps://gist.github.com/octo/tribe");
    // Copy URL copies the link and closes the sheet, which then deletes itself.
    buttonTitled(*alert, "Copy URL")->click();
    ASSERT_TRUE(testing::spinUntil([&] { return sheet.isNull(); }, patience));
    EXPECT_EQ(world.fakes.clipboard->copies, std::vector<std::string>{"https://gist.github.com/octo/tribe"});
}

}  // namespace
}  // namespace velto::app
