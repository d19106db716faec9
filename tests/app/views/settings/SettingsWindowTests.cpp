/*
 * Tests the settings window as a person uses it, over a SettingsWorld: a state, a preferences
 * file, a fake keyring and fake services, all driven by a manual scheduler that runs deferred work
 * only when a test advances it or runs what is due. The fixture opens a window on a chosen tab and
 * makes it active, because editing ends on focus moves. Its helpers find children by object name,
 * type and clear through real key events, and count notification posts. The tests check that
 * values are written only on a person's change and only once editing ends, and that keyring and
 * save failures show beside their fields without moving anything. Pastes, links, sharing sheets,
 * support routes, shortcuts and the close keys are covered too.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <filesystem>
#include <map>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/model/SheetContexts.hpp"
#include "app/model/state/SettingsContent.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/ElidedText.hpp"
#include "app/views/settings/DisclosureGroup.hpp"
#include "app/views/settings/ErrorText.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "support/AppStateHarness.hpp"
#include "support/ControlPlaces.hpp"
#include "support/DeviceInput.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/SettingsWorld.hpp"
#include "support/ShownText.hpp"
#include "support/SupportHarness.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::controlPlaces;
using testing::settleLayout;

// Members are destroyed in reverse order of declaration, so window_ goes before world_, whose
// context it was built over, and scheduler_ goes last.
class SettingsWindowTest : public ::testing::Test {
protected:
    // A window over a world with these preferences, shown on the tab asked for.
    SettingsWindow& open(std::string_view preferences = {}, SettingsTab tab = SettingsTab::ai,
                         std::shared_ptr<testing::FakeSecretStore> keyring = nullptr) {
        // The old window is built over the old world's context, so it is destroyed before that
        // world is replaced.
        window_.reset();
        // The preferences are settings-file members written without their braces, as in the tests
        // below; the keyring, when one is given, is the fake that the world uses.
        world_ = std::make_unique<testing::SettingsWorld>(scheduler_, preferences, std::move(keyring));
        // The tab is set in the state before the window exists, so the window opens on it.
        world_->state->setSettingsTabSelection(tab);
        window_ = std::make_unique<SettingsWindow>(*world_->context);
        window_->show();
        // Focus moves (and ends editing) only in the active window.
        QApplication::setActiveWindow(window_.get());
        // Fails the test, but does not stop it, if the window never becomes active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        return *window_;
    }

    // Reads the preference store itself, not a field; nullopt means the key was never written.
    std::optional<std::string> stored(std::string_view key) const { return world_->state->preferences().string(key); }

    template <class T>
    T* find(const char* name) const {
        // Children are looked up by objectName. A missing child adds a non-fatal failure that
        // names it, and null is returned.
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QPushButton* button(const QString& title) const {
        // The first push button whose text matches exactly is returned.
        for (QPushButton* candidate : window_->findChildren<QPushButton*>()) {
            if (candidate->text() == title) return candidate;
        }
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }

    // Types into a field as a person would: it gets the focus first.
    static void type(QLineEdit* field, const QString& text) {
        // Focus comes first so a later focus move or Return ends the editing, as it would for a
        // person.
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    static void clear(QLineEdit* field) {
        field->setFocus();
        // Selecting all and pressing Backspace empties the field through one key event, so the
        // window sees an edit.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
    }

    // What the shown text of a rich-text label reads.
    static std::string readable(const QLabel* label) {
        // Setting the label text as HTML decodes entities: label text "&lt;b&gt;" reads "<b>".
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText().toStdString();
    }

    // Counts the posts of one notification name.
    int observe(std::string_view name) {
        // Each call adds one counter. The lambda captures the slot index and not a reference,
        // because a later emplace_back may move the vector's storage.
        posts_.emplace_back(0);
        const std::size_t slot = posts_.size() - 1;
        world_->notifications.observe(name, &observer_, [this, slot](const UserInfo&) { ++posts_[slot]; });
        return static_cast<int>(slot);
    }
    // The slot is the number observe returned; the first observe gives 0.
    int posted(int slot) const { return posts_[static_cast<std::size_t>(slot)]; }

    testing::ManualScheduler scheduler_;
    std::unique_ptr<testing::SettingsWorld> world_;
    std::unique_ptr<SettingsWindow> window_;
    QObject observer_;
    std::vector<int> posts_;
};

// The stored key code 0 and the model of three spaces are values a write would change. The test
// checks that looking alone writes neither, and that the spaces stay as stored.
TEST_F(SettingsWindowTest, OpeningAndLookingThroughEveryTabWritesNothing) {
    SettingsWindow& window = open(R"("velto.openPaletteKeyCode": 0, "velto.ollamaModel": "   ")");
    const std::string before = world_->preferencesText();
    for (int tab = 0; tab < window.tabs()->count(); ++tab) {
        window.tabs()->setCurrentIndex(tab);
        QApplication::processEvents();
    }
    for (auto* group : window.findChildren<DisclosureGroup*>()) group->setExpanded(true);
    // Passing through a field without typing is no change either.
    window.tabs()->setCurrentIndex(0);
    for (const char* name : {"openAICustomModel", "ollamaModel", "ollamaBaseURL", "openAIKey"}) {
        find<QLineEdit>(name)->setFocus();
        QApplication::processEvents();
    }
    // Moving focus to the window ends any editing still open; advancing a second runs every
    // deferred step before the file is compared.
    window.setFocus();
    scheduler_.advance(1s);
    QApplication::processEvents();

    EXPECT_EQ(world_->preferencesText(), before);
    EXPECT_TRUE(world_->secrets->calls.empty());
    // Never edited, the blank model is not replaced by its default.
    EXPECT_EQ(world_->state->providerSettings().text(prefkey::ollamaModel), "   ");
}

// Tab indexes follow the order ai, workspace, sharing, aboutAdvanced: openSettings with
// aboutAdvanced selects index 3, and picking index 1 writes workspace back to the state.
TEST_F(SettingsWindowTest, TheWindowFollowsTheStatesTabBothWays) {
    SettingsWindow& window = open({}, SettingsTab::sharing);
    EXPECT_EQ(window.windowTitle(), "Settings");
    EXPECT_EQ(window.tabs()->tabText(window.tabs()->currentIndex()), "Sharing");
    EXPECT_EQ(window.tabs()->count(), 4);

    world_->state->openSettings(SettingsTab::aboutAdvanced);
    EXPECT_EQ(window.tabs()->currentIndex(), 3);
    EXPECT_EQ(world_->services.settingsOpener->opened, 1);

    window.tabs()->setCurrentIndex(1);
    EXPECT_EQ(world_->state->settingsTabSelection(), SettingsTab::workspace);
}

TEST_F(SettingsWindowTest, ShowingTheWindowBringsItToTheFrontInTheNextTurn) {
    // The window is built by hand here, so the scheduler's pending count can be read before show.
    world_ = std::make_unique<testing::SettingsWorld>(scheduler_);
    QWidget other;
    other.setWindowTitle("Palette");
    other.show();
    SettingsWindow window(*world_->context);
    const std::size_t queued = scheduler_.pending();
    window.show();
    // Another window is made active after show, so the deferred step is what must raise the
    // settings window.
    QApplication::setActiveWindow(&other);
    // Deferred: the show itself leaves the active window alone.
    EXPECT_EQ(scheduler_.pending(), queued + 1);
    EXPECT_EQ(QApplication::activeWindow(), &other);
    // Running the queued step is what makes the window active.
    scheduler_.runDue();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// activated is emitted directly because it is the signal of a person's choice; setCurrentIndex
// alone would not emit it.
TEST_F(SettingsWindowTest, ProviderPickerOffersNoOnDeviceEntryAndStoresAChoice) {
    open();
    auto* picker = find<QComboBox>("providerPicker");
    std::vector<std::string> rows;
    for (int i = 0; i < picker->count(); ++i) rows.push_back(picker->itemText(i).toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"OpenAI", "Anthropic", "Ollama (Local)",
                                              "Auto (OpenAI)"}));
    EXPECT_EQ(find<QLabel>("onDeviceModelNote")->text(), "Velto has no on-device model on Linux.");

    // Row 1 is Anthropic in the list checked above, and it is stored as "anthropic".
    emit picker->activated(1);
    EXPECT_EQ(world_->state->providerSettings().providerSelection(), LLMProviderSelection::anthropic);
    EXPECT_EQ(stored(prefkey::provider), "anthropic");
}

// A model name that matches no built-in row adds two rows, a divider and "Custom: <name>", so the
// count goes from the list's size to that size plus 2. Choosing a built-in row removes both and
// copies the name into the field.
TEST_F(SettingsWindowTest, ACustomModelGetsItsOwnPickerRowUntilABuiltInNameIsChosen) {
    open();
    auto* picker = find<QComboBox>("openAIModelPicker");
    auto* custom = find<QLineEdit>("openAICustomModel");
    // The field is emptied first, because it opens holding the stored or default model.
    clear(custom);
    // Differs from "gpt-4o" only in case: a custom name.
    type(custom, "GPT-4o");
    EXPECT_EQ(world_->state->providerSettings().text(prefkey::openaiModel), "GPT-4o");
    EXPECT_EQ(picker->currentText(), "Custom: GPT-4o");
    EXPECT_EQ(picker->count(), static_cast<int>(openAIModels.size()) + 2);  // a divider, then the row
    EXPECT_EQ(stored(prefkey::openaiModel), "GPT-4o");

    emit picker->activated(picker->findText("gpt-4o"));
    EXPECT_EQ(picker->count(), static_cast<int>(openAIModels.size()));
    EXPECT_EQ(picker->currentText(), "gpt-4o");
    EXPECT_EQ(custom->text(), "gpt-4o");
    EXPECT_EQ(stored(prefkey::openaiModel), "gpt-4o");
}

// Each case names a field, its preference key and the default it falls back to.
TEST_F(SettingsWindowTest, AnEmptiedFieldTakesItsDefaultOnlyWhenEditingEnds) {
    struct Case {
        const char* field;
        const char* key;
        std::string defaultValue;
    };
    const std::vector<Case> cases{
        {"openAICustomModel", "velto.openaiModel", "gpt-4o-mini"},
        {"anthropicCustomModel", "velto.anthropicModel", "claude-3-5-sonnet-latest"},
        {"ollamaModel", "velto.ollamaModel", "llama3.2"},
        {"ollamaBaseURL", "velto.ollamaBaseURL", "http://127.0.0.1:11434"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto* field = find<QLineEdit>(c.field);
        clear(field);
        type(field, "mine");
        // A non-blank value is stored while it is typed, without Return.
        EXPECT_EQ(stored(c.key), "mine");

        // Cleared, and typed again: nothing jumps in while the field has the focus.
        clear(field);
        // A blank value is neither stored nor replaced while the field has focus: "  " stays shown
        // and "mine" stays stored.
        type(field, "  ");
        EXPECT_EQ(field->text(), "  ");
        EXPECT_EQ(stored(c.key), "mine");
        clear(field);
        type(field, "x");
        EXPECT_EQ(field->text(), "x");
        clear(field);

        // Return on the empty field ends the editing; only then does the default fill both the
        // field and the store.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text().toStdString(), c.defaultValue);
        EXPECT_EQ(stored(c.key), c.defaultValue);
    }

    // Leaving the field ends the editing too.
    auto* model = find<QLineEdit>("ollamaModel");
    clear(model);
    // Moving the focus to another field ends the editing just as Return does.
    find<QLineEdit>("ollamaBaseURL")->setFocus();
    EXPECT_EQ(model->text(), "llama3.2");
}

// A line that comes and goes under a field (a failure, "stored") has its room kept: Return in
// the OpenAI key field stores the key, and the Anthropic key field stays under the pointer
// (a click aimed at it would land on a label, and the next key be typed into the OpenAI one).
TEST_F(SettingsWindowTest, LinesThatComeAndGoMoveNoField) {
    // settleLayout runs the layout passes, so controlPlaces compares places that are final.
    SettingsWindow& window = open();
    settleLayout();

    // Every failure line of every tab, said in a line: nothing moves.
    auto* tabs = window.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        settleLayout();
        for (ErrorText* line : tabs->widget(tab)->findChildren<ErrorText*>()) {
            // Lines under a hidden parent (another tab, a collapsed group) and lines already shown
            // are skipped; only a line that would appear is tried.
            if (!line->parentWidget()->isVisible() || line->isVisible()) continue;
            const auto before = controlPlaces(window);
            // A non-empty text shows the line; the empty text below hides it again before the next
            // one.
            line->showText(QStringLiteral("It failed."));
            settleLayout();
            EXPECT_TRUE(line->isVisible()) << line->objectName().toStdString();
            EXPECT_EQ(controlPlaces(window), before) << "tab " << tab << ": " << line->objectName().toStdString();
            line->showText({});
            settleLayout();
        }
    }

    tabs->setCurrentIndex(0);
    settleLayout();
    auto* anthropic = find<QLineEdit>("anthropicKey");
    // The Anthropic field's place is recorded in window coordinates before the OpenAI key is
    // stored.
    const QPoint anthropicAt = anthropic->mapTo(&window, QPoint(0, 0));
    type(find<QLineEdit>("openAIKey"), "sk-999");
    QTest::keyClick(find<QLineEdit>("openAIKey"), Qt::Key_Return);
    // awaitKeyring waits for the state's keyring work to finish, so the status line is shown
    // before the layout settles.
    testing::awaitKeyring(*world_->state);
    settleLayout();
    ASSERT_TRUE(find<QLabel>("openAIKeyringStatus")->isVisible());
    EXPECT_EQ(anthropic->mapTo(&window, QPoint(0, 0)), anthropicAt);
}

// A one-line field holds 32,767 characters and Qt cuts the rest without a word: a key or an
// address pasted whole with something else would be kept cut. Such a paste is refused, by the
// keys and the context menu alike, with a tooltip that says why; one that fits goes in.
TEST_F(SettingsWindowTest, APasteAFieldCouldKeepOnlyCutIsRefusedWithATooltip) {
    // 40,000 pasted characters after the "abc" already typed give 40,003, more than the 32,767 a
    // line edit holds, so the paste is refused.
    open();
    const QString refused =
        QStringLiteral("Not pasted: the text would be 40,003 characters long, and a one-line field holds 32,767.");
    for (const char* name : {"openAIKey", "ollamaBaseURL", "openAICustomModel"}) {
        auto* field = find<QLineEdit>(name);
        clear(field);
        type(field, "abc");
        QApplication::clipboard()->setText(QString(40000, QLatin1Char('k')));
        // Any earlier tooltip is hidden, so the check below sees only the refusal's text.
        QToolTip::hideText();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), "abc") << name;
        EXPECT_EQ(QToolTip::text(), refused) << name;
        QToolTip::hideText();

        // The context-menu event is sent synchronously; the menu it opens is then the active
        // popup.
        QContextMenuEvent request(QContextMenuEvent::Mouse, field->rect().center(),
                                  field->mapToGlobal(field->rect().center()));
        QApplication::sendEvent(field, &request);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << name;
        const QList<QAction*> actions = menu->actions();
        // Only the start of the action text is matched, because the text may carry more after
        // "&Paste".
        const auto paste = std::find_if(actions.begin(), actions.end(), [](QAction* action) {
            return action->text().startsWith(QStringLiteral("&Paste"));
        });
        ASSERT_NE(paste, actions.end()) << name;
        (*paste)->trigger();
        menu->close();
        EXPECT_EQ(field->text(), "abc") << name;
        EXPECT_EQ(QToolTip::text(), refused) << name;

        // "-d" fits, so the paste goes in at the cursor after "abc".
        QApplication::clipboard()->setText(QStringLiteral("-d"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), "abc-d") << name;
    }
    QToolTip::hideText();
    // The OpenAI key field was the first in the loop and ended holding "abc-d", which the provider
    // settings now hold in memory.
    EXPECT_EQ(world_->state->providerSettings().openAIKey(), "abc-d");
}

// A write may raise the keyring's unlock prompt, which takes the keyboard: nothing is written
// while the key is typed, once when its editing ends.
TEST_F(SettingsWindowTest, AKeyIsStoredWhenItsEditingEndsAndABlankKeyRemovesIt) {
    // The test follows one key through four keyring calls: three saves, one each for Return, focus
    // leaving and the window closing, and then one removal.
    SettingsWindow& window = open();
    auto* key = find<QLineEdit>("openAIKey");
    auto* status = find<QLabel>("openAIKeyringStatus");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(status->isVisible());

    type(key, "sk-1");
    testing::awaitKeyring(*world_->state);
    // Typing changes only the key held in memory; the call log stays empty.
    EXPECT_EQ(world_->secrets->calls, std::vector<std::string>{});
    EXPECT_EQ(world_->state->providerSettings().openAIKey(), "sk-1");
    QTest::keyClick(key, Qt::Key_Return);
    testing::awaitKeyring(*world_->state);
    // The fake logs each call as the operation and the account, here "save openai_api_key".
    EXPECT_EQ(world_->secrets->calls, std::vector<std::string>{"save openai_api_key"});
    EXPECT_EQ(world_->secrets->item(keyringAccount::openAIKey), "sk-1");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "API key is stored in the keyring.");

    // Focus leaving the field ends the editing; so does the window closing while it has it.
    type(key, "2");
    find<QLineEdit>("anthropicKey")->setFocus();
    testing::awaitKeyring(*world_->state);
    EXPECT_EQ(world_->secrets->item(keyringAccount::openAIKey), "sk-12");
    type(key, "3");
    // Closing the window while the field still has focus ends the editing, so "3" is saved as
    // well.
    window.close();
    testing::awaitKeyring(*world_->state);
    EXPECT_EQ(world_->secrets->item(keyringAccount::openAIKey), "sk-123");
    EXPECT_EQ(world_->secrets->calls.size(), 3u);

    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    clear(key);
    // A key of one space counts as blank: Return removes the stored key, while the field keeps the
    // space.
    type(key, " ");
    QTest::keyClick(key, Qt::Key_Return);
    testing::awaitKeyring(*world_->state);
    EXPECT_FALSE(world_->secrets->item(keyringAccount::openAIKey).has_value());
    EXPECT_EQ(key->text(), " ");
    EXPECT_FALSE(status->isVisible());
    // Return again, with nothing typed since, writes nothing.
    QTest::keyClick(key, Qt::Key_Return);
    testing::awaitKeyring(*world_->state);
    // The fourth call is the removal; the second Return adds none, because nothing was typed
    // since.
    EXPECT_EQ(world_->secrets->calls.size(), 4u);
    // No key ever reaches the preferences file.
    EXPECT_EQ(world_->preferencesText().find("sk-"), std::string::npos);
}

// What the fields say of the keyring before anything is typed: "stored" only where a key
// is; a read the keyring did not answer (an unlock refused) and a desktop without any
// keyring each in words of their own, for the keys and the GitHub token alike.
TEST_F(SettingsWindowTest, TheKeyFieldsSayWhatTheKeyringsReadFound) {
    using Outcome = SecretLookup::Outcome;
    // Each case sets how the fake answers reads and gives the texts the error lines must hold; an
    // empty text means that line is hidden.
    struct Case {
        const char* name;
        std::optional<Outcome> readsAs;  // nothing: the items below are read as they are
        bool openAIStored;
        QString keyError;
        QString tokenError;
    };
    const QString unreadable = QStringLiteral("The API key could not be read from the keyring.");
    const QString noKeyring = QStringLiteral("No keyring is available: API keys cannot be stored.");
    const std::vector<Case> cases = {
        {"the OpenAI key stored, no other", std::nullopt, true, {}, {}},
        {"unlock refused", Outcome::unreadable, false, unreadable,
         QStringLiteral("The token could not be read from the keyring.")},
        {"no Secret Service", Outcome::noKeyring, false, noKeyring,
         QStringLiteral("No keyring is available: the token cannot be stored.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto keyring = std::make_shared<testing::FakeSecretStore>();
        // The OpenAI key is stored in every case, so only the read outcome decides what is shown.
        keyring->items[{"Velto", "openai_api_key"}] = "sk-stored";
        keyring->readsAs = c.readsAs;
        SettingsWindow& window = open({}, SettingsTab::ai, keyring);
        testing::awaitKeyring(*world_->state);

        EXPECT_EQ(find<QLineEdit>("openAIKey")->text(), c.openAIStored ? "sk-stored" : "");
        EXPECT_EQ(find<QLabel>("openAIKeyringStatus")->isVisible(), c.openAIStored);
        EXPECT_FALSE(find<QLabel>("anthropicKeyringStatus")->isVisible());
        for (const char* error : {"openAIKeyringError", "anthropicKeyringError"}) {
            // Once the stored key is read, its error line stays hidden and its status line shows
            // instead.
            if (c.openAIStored && std::string_view(error) == "openAIKeyringError") {
                EXPECT_FALSE(find<ErrorText>(error)->isVisible());
                continue;
            }
            EXPECT_EQ(find<ErrorText>(error)->isVisible(), !c.keyError.isEmpty()) << error;
            EXPECT_EQ(find<ErrorText>(error)->text(), c.keyError) << error;
        }
        // Index 2 is the sharing tab, where the GitHub token's error line is.
        window.tabs()->setCurrentIndex(2);
        auto* tokenError = find<ErrorText>("gitHubKeyringError");
        EXPECT_EQ(tokenError->isVisible(), !c.tokenError.isEmpty());
        EXPECT_EQ(tokenError->text(), c.tokenError);
        // Opening only reads, so the call log stays empty.
        EXPECT_EQ(world_->secrets->calls, std::vector<std::string>{});
    }

    // Without a keyring a save fails with the keyring's own words, which take the place of
    // the line; a keyring that comes later takes the key and the line goes.
    auto keyring = std::make_shared<testing::FakeSecretStore>();
    keyring->readsAs = Outcome::noKeyring;
    // failWith makes writes fail with this code and detail, shown as "Keyring error: <code>
    // (<detail>)".
    keyring->failWith = 2;
    keyring->failDetail = "The name org.freedesktop.secrets was not provided by any .service files";
    open({}, SettingsTab::ai, keyring);
    testing::awaitKeyring(*world_->state);
    auto* key = find<QLineEdit>("openAIKey");
    type(key, "sk-new");
    QTest::keyClick(key, Qt::Key_Return);
    testing::awaitKeyring(*world_->state);
    EXPECT_EQ(find<ErrorText>("openAIKeyringError")->text(),
              "Keyring error: 2 (The name org.freedesktop.secrets was not provided by any .service files)");
    // The Anthropic field was not written, so it keeps the no-keyring words.
    EXPECT_EQ(find<ErrorText>("anthropicKeyringError")->text(), noKeyring);
    keyring->failWith.reset();
    // "2" is typed after the "sk-new" still in the field, so the stored key is "sk-new2".
    type(key, "2");
    QTest::keyClick(key, Qt::Key_Return);
    testing::awaitKeyring(*world_->state);
    EXPECT_FALSE(find<ErrorText>("openAIKeyringError")->isVisible());
    EXPECT_TRUE(find<QLabel>("openAIKeyringStatus")->isVisible());
    EXPECT_EQ(keyring->item(keyringAccount::openAIKey), "sk-new2");
}

TEST_F(SettingsWindowTest, AKeyTheKeyringRefusedIsShownAsNotStoredUntilAWriteSucceeds) {
    SettingsWindow& window = open();
    // From here on, every keyring write fails with code 3.
    world_->secrets->failWith = 3;
    world_->secrets->failDetail = "collection is locked";
    const QString refusal = QStringLiteral("Keyring error: 3 (collection is locked)");

    type(find<QLineEdit>("anthropicKey"), "k");
    QTest::keyClick(find<QLineEdit>("anthropicKey"), Qt::Key_Return);
    testing::awaitKeyring(*world_->state);
    auto* error = find<ErrorText>("anthropicKeyringError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), refusal);
    // The refusal is shown both beside the field and as the state's shared error message.
    EXPECT_EQ(world_->state->errorMessage(), refusal.toStdString());
    EXPECT_FALSE(find<ErrorText>("openAIKeyringError")->isVisible());
    // The line that says keys are kept in the keyring gives way to the refusal.
    EXPECT_FALSE(find<QLabel>("anthropicKeyringStatus")->isVisible());
    // A load clears the shared error text; the key is still not stored, and still says so.
    world_->state->setErrorMessage(std::nullopt);
    EXPECT_TRUE(error->isVisible());

    // The same refusal for the GitHub token, while the key's is still the current error.
    world_->state->setErrorMessage(refusal.toStdString());
    window.tabs()->setCurrentIndex(2);
    type(find<QLineEdit>("gitHubToken"), "ghp_x");
    // Connecting first saves the token. The save is refused, so no request reaches GitHub, as the
    // request count of 0 shows.
    QTest::mouseClick(find<QPushButton>("gitHubConnect"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ErrorText>("gitHubKeyringError")->isVisible(); }, 5000));
    EXPECT_EQ(find<ErrorText>("gitHubKeyringError")->text(), refusal);
    EXPECT_EQ(world_->gitHubReplies->requestCount(), 0u);

    world_->secrets->failWith.reset();
    window.tabs()->setCurrentIndex(0);
    // The field still holds "k", so the write that now succeeds stores "k2" and hides the line.
    type(find<QLineEdit>("anthropicKey"), "2");
    QTest::keyClick(find<QLineEdit>("anthropicKey"), Qt::Key_Return);
    testing::awaitKeyring(*world_->state);
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(world_->secrets->item(keyringAccount::anthropicKey), "k2");
}

// A save that failed (a full disk, a file in the way) is shown beside its setting, as a
// refused key is, and the setting shows what is stored once its editing has ended.
TEST_F(SettingsWindowTest, ASaveThatFailedIsShownBesideItsSettingWhichShowsWhatIsStored) {
    // The settings file is replaced by a directory of the same name, so every save fails, and each
    // setting's own "saveFailure:<key>" line gives the reason.
    SettingsWindow& window = open(R"("velto.ollamaModel": "llama3.2", "velto.openPaletteKeyCode": 1)");
    const std::filesystem::path file = world_->config / "com.velto.app.json";
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    const std::string reason = "Cannot read the settings file '" + file.string() + "': Is a directory";
    const auto line = [this](const char* key) { return find<ErrorText>((std::string("saveFailure:") + key).c_str()); };

    auto* model = find<QLineEdit>("ollamaModel");
    EXPECT_FALSE(line("velto.ollamaModel")->isVisible());
    clear(model);
    type(model, "llama3.1");
    EXPECT_TRUE(line("velto.ollamaModel")->isVisible());
    EXPECT_EQ(line("velto.ollamaModel")->text().toStdString(), "Could not save velto.ollamaModel: " + reason);
    // While the typing goes on the field keeps "llama3.1"; Return ends the editing and the field
    // goes back to the stored "llama3.2".
    EXPECT_EQ(model->text(), "llama3.1") << "taken away while typed";
    QTest::keyClick(model, Qt::Key_Return);
    EXPECT_EQ(model->text(), "llama3.2");
    EXPECT_TRUE(line("velto.ollamaModel")->isVisible());
    EXPECT_FALSE(line("velto.ollamaBaseURL")->isVisible());

    auto* provider = find<QComboBox>("providerPicker");
    // Row 2 is chosen, but the save fails, so the picker does not keep the choice and shows
    // OpenAI.
    emit provider->activated(2);
    EXPECT_EQ(provider->currentText(), "OpenAI");
    EXPECT_TRUE(line("velto.provider")->isVisible());

    window.tabs()->setCurrentIndex(2);
    auto* secret = find<QGroupBox>("secretGistsSection")->findChild<QCheckBox*>();
    // The click lands 6 pixels in from the left, on the check box's indicator.
    QTest::mouseClick(secret, Qt::LeftButton, {}, QPoint(6, secret->height() / 2));
    EXPECT_TRUE(secret->isChecked());
    EXPECT_TRUE(line("velto.defaultSecretGists")->isVisible());

    window.tabs()->setCurrentIndex(3);
    const int updates = observe(notification::updateGlobalHotKey);
    find<DisclosureGroup>("shortcutsGroup")->setExpanded(true);
    auto* keys = find<QButtonGroup>("shortcutKey");
    // Button 49 is Space. The stored key code 1 stays checked, and no hot-key update is posted,
    // because the save failed.
    QTest::mouseClick(keys->button(49), Qt::LeftButton);
    EXPECT_EQ(keys->checkedId(), 1);
    EXPECT_EQ(posted(updates), 0);
    EXPECT_TRUE(line("velto.openPaletteKeyCode")->isVisible());

    // The chosen workspace is used, and the tab says it was not saved.
    window.tabs()->setCurrentIndex(1);
    // The workspace is changed through the state; its failed save is still shown on the workspace
    // tab.
    world_->state->setWorkspace(world_->workspace.path().string() + "/other");
    EXPECT_TRUE(line("velto.workspacePath")->isVisible());

    // A save that succeeds takes its line away.
    std::filesystem::remove(file);
    window.tabs()->setCurrentIndex(0);
    type(model, "x");
    EXPECT_FALSE(line("velto.ollamaModel")->isVisible());
    EXPECT_TRUE(line("velto.provider")->isVisible());
}

// Settings shows what the next run uses: the settings file as it is when the window opens,
// and as it changes while it is open; a field the person is typing in keeps what is typed,
// which the run uses too and which is stored once the typing ends.
TEST_F(SettingsWindowTest, SettingsShowsTheFileAsItOpensAndWhileItIsOpenButNotOverTheTyping) {
    // The window is built after the file was edited but before it is shown, so it shows the file
    // as it is when the window opens, not the state it was given.
    const char* three = R"("velto.provider": "ollama", "velto.ollamaModel": "model-three")";
    world_ = std::make_unique<testing::SettingsWorld>(scheduler_, three);
    world_->editPreferences(R"("velto.provider": "anthropic", "velto.ollamaModel": "model-four")");
    window_ = std::make_unique<SettingsWindow>(*world_->context);
    EXPECT_EQ(find<QLineEdit>("ollamaModel")->text(), "model-four");
    EXPECT_EQ(find<QComboBox>("providerPicker")->currentText(), "Anthropic");

    // Open, over a state that watches the file.
    window_.reset();
    // The 20 ms argument gives a state that watches the file, so the open window follows edits
    // made while it is open.
    world_ = std::make_unique<testing::SettingsWorld>(scheduler_, three, nullptr, 20ms);
    window_ = std::make_unique<SettingsWindow>(*world_->context);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto* model = find<QLineEdit>("ollamaModel");
    auto* address = find<QLineEdit>("ollamaBaseURL");
    world_->editPreferences(R"("velto.provider": "ollama", "velto.ollamaModel": "model-five")");
    // The wait allows up to 10 seconds for the edit to be seen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->text() == "model-five"; }, 10000)) << model->text().toStdString();

    clear(model);
    type(model, "llama-typ");
    world_->editPreferences(
        R"("velto.provider": "ollama", "velto.ollamaModel": "model-six", "velto.ollamaBaseURL": "http://127.0.0.1:9")");
    // The address changes from the file, while the field being typed in keeps "llama-typ".
    EXPECT_TRUE(QTest::qWaitFor([&] { return address->text() == "http://127.0.0.1:9"; }, 10000));
    // What the next run uses is read while the typing goes on: the typed model together with the
    // address from the file.
    const ProviderSettings run = runSheetContext(*world_->context).providerSettings();
    EXPECT_EQ(model->text(), "llama-typ") << "the typing was overwritten";
    EXPECT_TRUE(model->hasFocus());
    EXPECT_EQ(run.ollamaModel, "llama-typ");
    EXPECT_EQ(run.ollamaBaseURL, "http://127.0.0.1:9");
    // Moving focus ends the typing, so the typed model is stored next to the address from the
    // file.
    address->setFocus();
    EXPECT_EQ(stored(prefkey::ollamaModel), "llama-typ");
    EXPECT_EQ(stored(prefkey::ollamaBaseURL), "http://127.0.0.1:9");
}

TEST_F(SettingsWindowTest, ConnectWaitsForATokenThatIsNotBlank) {
    open({}, SettingsTab::sharing);
    auto* token = find<QLineEdit>("gitHubToken");
    auto* connect = find<QPushButton>("gitHubConnect");
    EXPECT_FALSE(connect->isEnabled());
    // Spaces and a tab only count as blank and leave Connect disabled; "ghp_1 ", with its trailing
    // space, enables it.
    type(token, "  \t ");
    EXPECT_FALSE(connect->isEnabled());
    type(token, "ghp_1 ");
    EXPECT_TRUE(connect->isEnabled());
    // Typing keeps the token in memory only.
    EXPECT_TRUE(world_->secrets->calls.empty());
}

TEST_F(SettingsWindowTest, ConnectingShowsTheLoginAsText) {
    open({}, SettingsTab::sharing);
    // The fake reply gives a login that holds markup.
    world_->gitHubReplies->reply(200, R"({"login":"<b>x</b>","id":1})");
    type(find<QLineEdit>("gitHubToken"), "ghp_1");
    QTest::mouseClick(find<QPushButton>("gitHubConnect"), Qt::LeftButton);
    auto* account = find<QLabel>("gitHubAccount");
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->isVisible(); }, 5000));
    // The label's plain reading shows the markup as typed, and its HTML holds it escaped inside
    // the bold.
    EXPECT_EQ(readable(account), "Connected as @<b>x</b>");
    EXPECT_TRUE(account->text().contains("<b>@&lt;b&gt;x&lt;/b&gt;</b>"));
    EXPECT_EQ(world_->secrets->item(keyringAccount::gitHubToken), "ghp_1");

    // Without a username the label says only "Connected".
    world_->state->sharing().setGithubUsername(std::nullopt);
    EXPECT_EQ(readable(account), "Connected");
}

TEST_F(SettingsWindowTest, ASharingSheetStaysUpWhileTheConnectionChangesAndItsCloseEndsTheRoute) {
    SettingsWindow& window = open({}, SettingsTab::sharing);
    world_->state->sharing().setIsGitHubConnected(true);
    EXPECT_TRUE(find<QPushButton>("viewMyGists")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("shareTribe")->isEnabled());  // no prompt has a tribe

    std::vector<SharingSheetRoute> asked;
    // The factory records each route it is asked for and gives a plain dialog that has the window
    // as parent.
    window.setSharingSheetFactory([&asked](SharingSheetRoute route, AppContext&, QWidget* parent) {
        asked.push_back(route);
        return new QDialog(parent);
    });
    QTest::mouseClick(find<QPushButton>("viewMyGists"), Qt::LeftButton);
    ASSERT_NE(window.sharingSheet(), nullptr);
    EXPECT_EQ(window.activeSharingSheet(), SharingSheetRoute::gistList);
    EXPECT_TRUE(window.sharingSheet()->isVisible());
    EXPECT_EQ(window.sharingSheet()->windowModality(), Qt::WindowModal);

    // The sheet stays up while the connection drops.
    world_->state->sharing().setIsGitHubConnected(false);
    EXPECT_TRUE(window.sharingSheet()->isVisible());

    // Rejecting the sheet clears the active route, so the next click asks the factory again; two
    // requests are recorded.
    window.sharingSheet()->reject();
    EXPECT_FALSE(window.activeSharingSheet().has_value());
    world_->state->sharing().setIsGitHubConnected(true);
    QTest::mouseClick(find<QPushButton>("viewMyGists"), Qt::LeftButton);
    EXPECT_EQ(asked, (std::vector<SharingSheetRoute>{SharingSheetRoute::gistList, SharingSheetRoute::gistList}));
}

// The secret-gists box is checked while nothing is stored. A change made through the state writes
// nothing; a click on the box writes the setting.
TEST_F(SettingsWindowTest, TheSharingSwitchesWriteOnlyWhenFlipped) {
    open({}, SettingsTab::sharing);
    const std::string before = world_->preferencesText();
    auto* secret = find<QGroupBox>("secretGistsSection")->findChild<QCheckBox*>();
    EXPECT_TRUE(secret->isChecked());  // on when nothing is stored
    world_->state->sharing().setDefaultSecretGists(false);  // a change that is not a person's
    EXPECT_EQ(world_->preferencesText(), before);
    QTest::mouseClick(secret, Qt::LeftButton, {}, QPoint(6, secret->height() / 2));  // on the box
    EXPECT_EQ(world_->state->preferences().store().boolean(prefkey::defaultSecretGists), true);
}

TEST_F(SettingsWindowTest, NeedHelpButtonsRouteTheSupportWindow) {
    struct Case {
        SettingsTab tab;
        const char* title;
        SupportRouteContext route;
    };
    const std::vector<Case> cases{
        {SettingsTab::ai, "Open AI Quick Fix", {SupportFlowStep::quickFix, SupportCategory::core, SupportSurface::app}},
        {SettingsTab::ai, "Open AI Diagnostics",
         {SupportFlowStep::diagnostics, SupportCategory::core, SupportSurface::app}},
        {SettingsTab::sharing, "Open Sharing Quick Fix",
         {SupportFlowStep::quickFix, SupportCategory::sharing, SupportSurface::app}},
        {SettingsTab::sharing, "Open Sharing Diagnostics",
         {SupportFlowStep::diagnostics, SupportCategory::sharing, SupportSurface::app}},
    };
    SettingsWindow& window = open();
    // Work that opening queued runs now, so that only the clicks' own posts are counted below.
    scheduler_.runDue();
    std::vector<std::string> opened;
    std::vector<std::optional<SupportRouteContext>> routed;
    world_->notifications.observe(notification::requestOpenSupportWindow, &observer_,
                                  [&](const UserInfo&) { opened.emplace_back("open"); });
    world_->notifications.observe(notification::requestSupportContext, &observer_,
                                  [&](const UserInfo& info) { routed.push_back(SupportRouteContext::fromUserInfo(&info)); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The case's tab value is used as a tab index, the same order as the tabs.
        window.tabs()->setCurrentIndex(static_cast<int>(c.tab));
        opened.clear();
        routed.clear();
        QTest::mouseClick(button(QString::fromLatin1(c.title)), Qt::LeftButton);
        // The open request is posted at once with the click.
        EXPECT_EQ(opened.size(), 1u);
        // The route context comes after 100 ms: nothing at 99 ms, one post after 1 ms more.
        scheduler_.advance(99ms);
        EXPECT_TRUE(routed.empty());
        scheduler_.advance(1ms);
        ASSERT_EQ(routed.size(), 1u);
        EXPECT_EQ(routed[0], c.route);
    }
}

TEST_F(SettingsWindowTest, TheLinksOpenTheirPagesAsWritten) {
    SettingsWindow& window = open();
    // Every button whose accessible role is Link is clicked; the URLs are sorted, so click order
    // does not matter.
    for (QAbstractButton* link : window.findChildren<QAbstractButton*>()) {
        if (QAccessible::queryAccessibleInterface(link)->role() == QAccessible::Link) link->click();
    }
    std::vector<std::string> opened = world_->services.fileOpener->urls;
    std::sort(opened.begin(), opened.end());
    const std::vector<std::string> expected{
        "https://docs.anthropic.com/en/docs/about-claude/models",
        "https://github.com/settings/tokens/new?scopes=gist&description=Velto%20Prompt%20Sharing",
        "https://ollama.com/download", "https://platform.openai.com/docs/models", "https://velto.app"};
    EXPECT_EQ(opened, expected);
}

// A page the opener could not open, at once or only after its grace (the browser is found
// missing seconds later), is said in red under its link until the link is pressed again.
TEST_F(SettingsWindowTest, APageTheOpenerCouldNotOpenIsSaidUnderItsLink) {
    open({}, SettingsTab::aboutAdvanced);
    // The failure line is named "openFailure:" followed by the page it opens.
    auto* line = find<ErrorText>("openFailure:https://velto.app");
    ASSERT_NE(line, nullptr);
    QAbstractButton* link = nullptr;
    for (QAbstractButton* candidate : window_->findChildren<QAbstractButton*>()) {
        if (candidate->text() == "Website") link = candidate;
    }
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(line->isVisible());
    auto& opener = *world_->services.fileOpener;
    opener.succeeds = false;
    // The opener fails at once in the first pass and only after its grace in the second; in both,
    // the line appears only after the click.
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "failed after the grace" : "failed at once");
        opener.failsLate = late;
        link->click();
        EXPECT_FALSE(line->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 5000));
        EXPECT_EQ(line->text(), "Could not open https://velto.app.");
    }
    // A click that succeeds hides the line, and it is still hidden 50 ms later, when a late
    // failure would have shown.
    opener.succeeds = true;
    link->click();
    EXPECT_FALSE(line->isVisible());
    QTest::qWait(50);
    EXPECT_FALSE(line->isVisible());
}

TEST_F(SettingsWindowTest, TheInstallStatusIsRedOnlyWhenItStartsWithTheFailure) {
    open({}, SettingsTab::workspace);
    auto* failure = find<ErrorText>("installFailure");
    auto* status = find<QLabel>("installStatus");
    // A status that starts with "Install failed:" shows in the red line. The second status has the
    // same words only further in, so it shows in the plain label instead.
    world_->state->setDefaultPromptInstallStatus("Install failed: workspace not set.");
    EXPECT_TRUE(failure->isVisible());
    EXPECT_FALSE(status->isVisible());
    world_->state->setDefaultPromptInstallStatus("Installed 0, skipped 1; see Install failed: earlier");
    EXPECT_FALSE(failure->isVisible());
    EXPECT_TRUE(status->isVisible());

    auto* install = find<QPushButton>("installDefaultPrompts");
    // While installing, the button reads "Installing..." and is disabled; it comes back once
    // installing ends.
    world_->state->setIsInstallingDefaultPrompts(true);
    EXPECT_EQ(install->text(), "Installing...");
    EXPECT_FALSE(install->isEnabled());
    world_->state->setIsInstallingDefaultPrompts(false);
    EXPECT_EQ(install->text(), "Install Default Prompts");
    EXPECT_TRUE(install->isEnabled());
}

TEST_F(SettingsWindowTest, AWorkspacePathWithMarkupShowsAsWritten) {
    open({}, SettingsTab::workspace);
    // The folder name holds tags and entities that must show as written, not as markup.
    const std::string folder = world_->workspace.path().string() + "/<img src='markup.png'> <h1>Big &amp; &File";
    world_->state->setWorkspace(folder);
    EXPECT_TRUE(testing::showsLiterally(*window_, folder));
}

TEST_F(SettingsWindowTest, ReindexWithNoPromptsLoadsTheWorkspaceFirst) {
    open({}, SettingsTab::workspace);
    world_->workspace.write("notes.velto.md", testing::validPromptfile);
    // The state holds no prompts, so Reindex must first load the workspace, where one prompt file
    // was just written.
    ASSERT_TRUE(world_->state->prompts().empty());
    QTest::mouseClick(find<QPushButton>("reindexDesktopSearch"), Qt::LeftButton);
    // Waits up to 5 seconds for loading to end before the prompts are counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world_->state->isLoading(); }, 5000));
    EXPECT_EQ(world_->state->prompts().size(), 1u);
    EXPECT_EQ(find<ElidedText>("workspacePath")->text().toStdString(), world_->workspace.path().string());
}

TEST_F(SettingsWindowTest, AStoredKeyNoSegmentOffersSelectsNone) {
    // No segment offers key code 10, so no button is checked and the shortcut label reads "?".
    open(R"("velto.openPaletteKeyCode": 10)", SettingsTab::aboutAdvanced);
    const int updates = observe(notification::updateGlobalHotKey);
    auto* keys = find<QButtonGroup>("shortcutKey");
    EXPECT_EQ(keys->checkedButton(), nullptr);
    EXPECT_EQ(find<QLabel>("currentShortcut")->text(), "Ctrl+Alt+Shift+?");

    auto* space = keys->button(49);
    find<DisclosureGroup>("shortcutsGroup")->setExpanded(true);
    // The group is expanded first, so the Space button can take the click.
    QTest::mouseClick(space, Qt::LeftButton);
    EXPECT_EQ(keys->checkedButton(), space);
    EXPECT_EQ(posted(updates), 1);
    // The click stores 49 and posts one hot-key update.
    EXPECT_EQ(world_->state->preferences().openPaletteKeyCode(), 49u);
    EXPECT_EQ(find<QLabel>("currentShortcut")->text(), "Ctrl+Alt+Shift+Space");
}

TEST_F(SettingsWindowTest, ResetStoresSAndAsksForTheHotKeyEvenWhenSIsStored) {
    // The stored code 1 is the same S that Reset stores, yet Reset still posts an update.
    SettingsWindow& window = open(R"("velto.openPaletteKeyCode": 1)", SettingsTab::aboutAdvanced);
    const int updates = observe(notification::updateGlobalHotKey);
    auto* group = find<DisclosureGroup>("shortcutsGroup");
    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(find<DisclosureGroup>("privacyGroup")->isExpanded());
    group->setExpanded(true);
    EXPECT_EQ(find<QButtonGroup>("shortcutKey")->checkedId(), 1);

    auto* reset = find<QPushButton>("resetShortcut");
    EXPECT_EQ(reset->text(), "Reset to Default (Ctrl+Alt+Shift+S)");
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(posted(updates), 1);
    EXPECT_EQ(world_->state->preferences().store().integer(prefkey::openPaletteKeyCode), 1);
    // Reset stores no modifiers key; the label below says Ctrl+Alt+Shift is always used.
    EXPECT_FALSE(world_->state->preferences().store().contains(prefkey::openPaletteModifiers));
    bool saysModifiers = false;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        saysModifiers |= label->text() == "The shortcut always uses Ctrl+Alt+Shift with the selected key.";
    }
    EXPECT_TRUE(saysModifiers);
}

TEST_F(SettingsWindowTest, WhereNoApplicationMayGrabKeysTheShortcutsSayHowToBindThePaletteCommand) {
    for (const bool wayland : {false, true}) {
        velto::testing::ScopedEnvironment environment;
        // WAYLAND_DISPLAY is set in one pass and cleared in the other, and XDG_SESSION_TYPE is
        // always cleared, so only the first variable decides.
        environment.assign("WAYLAND_DISPLAY", wayland ? std::optional<std::string>("wayland-0") : std::nullopt);
        environment.assign("XDG_SESSION_TYPE", std::nullopt);
        open({}, SettingsTab::aboutAdvanced);
        // The tests run on the offscreen platform, which grabs nothing either.
        EXPECT_EQ(window_->findChild<QLabel*>("waylandShortcutHelp") != nullptr, wayland);
    }
}

TEST_F(SettingsWindowTest, TheWheelOverTheAITabsDropDownsStoresNothingUntilOneHasTheFocus) {
    // The DesktopConventions filter on the application is what keeps the wheel from unfocused
    // drop-downs.
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    open();
    const std::string before = world_->preferencesText();
    const LLMProviderSelection provider = world_->state->providerSettings().providerSelection();
    const std::optional<std::string> openAIModel = world_->state->providerSettings().text(prefkey::openaiModel);
    const std::optional<std::string> anthropicModel =
        world_->state->providerSettings().text(prefkey::anthropicModel);
    find<QLineEdit>("ollamaModel")->setFocus();
    QWidget* focused = QApplication::focusWidget();

    for (const char* name : {"providerPicker", "openAIModelPicker", "anthropicModelPicker"}) {
        auto* picker = find<QComboBox>(name);
        const QString shown = picker->currentText();
        // Turns of -3 and then 2 end one step away, so any change that got through would show.
        testing::turnWheel(picker, -3);
        testing::turnWheel(picker, 2);
        EXPECT_EQ(picker->currentText(), shown) << name;
    }
    scheduler_.advance(1s);
    QApplication::processEvents();
    // The wheel moves no focus: the Ollama model field keeps it.
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(world_->preferencesText(), before);
    EXPECT_EQ(world_->state->providerSettings().providerSelection(), provider);
    EXPECT_EQ(world_->state->providerSettings().text(prefkey::openaiModel), openAIModel);
    EXPECT_EQ(world_->state->providerSettings().text(prefkey::anthropicModel), anthropicModel);

    // Given the focus, a drop-down takes the wheel as before.
    auto* picker = find<QComboBox>("providerPicker");
    // Given the focus by Tab, the provider picker takes a single turn, and the change is stored.
    picker->setFocus(Qt::TabFocusReason);
    testing::turnWheel(picker, -1);
    EXPECT_NE(world_->state->providerSettings().providerSelection(), provider);
    EXPECT_TRUE(stored(prefkey::provider).has_value());
}

TEST_F(SettingsWindowTest, EscapeAndCtrlWCloseTheWindow) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Each key is tried on a new window whose field has focus: the window closes and the file is
    // unchanged.
    for (const Case& c : {Case{"Escape", Qt::Key_Escape, Qt::NoModifier}, Case{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
        SettingsWindow& window = open();
        auto* field = find<QLineEdit>("ollamaModel");
        field->setFocus();
        const std::string before = world_->preferencesText();
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_FALSE(window.isVisible()) << c.name;
        EXPECT_EQ(world_->preferencesText(), before) << c.name;
    }

    // Escape that closes an open drop-down's list leaves the window up.
    SettingsWindow& window = open();
    auto* picker = find<QComboBox>("providerPicker");
    picker->setFocus();
    picker->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->view()->window()));
    // With its list open, Escape closes only the list, not the window.
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace velto::app
