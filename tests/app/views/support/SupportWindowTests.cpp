/*
 * Drives a SupportWindow built over a SupportWindowWorld and a ManualScheduler through what a user
 * sees. The tests cover the opening step and workspace prefill, Ctrl+Shift digit shortcuts across
 * keyboard layouts, and routes that arrive as notifications. They also cover the primary button
 * during a support pack run, literal display of a path containing markup, and closing a window
 * mid-run. The rest check status colouring under light and dark palettes and closing with Escape
 * or Ctrl+W. The fixture finds widgets by title, label text, parent type or child index, so its
 * helpers depend on how the window lays out its children. Delayed route follow-ups only happen
 * when the scheduler is advanced by hand. Support pack work finishes on the background pool and is
 * awaited with spinUntil.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/model/Background.hpp"
#include "app/model/Routing.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/support/SupportWindow.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ShownText.hpp"
#include "support/SupportWindowWorld.hpp"

namespace velto::app {
namespace {

using testing::ManualScheduler;
using testing::SupportWindowWorld;

class SupportWindowTest : public ::testing::Test {
protected:
    // The world takes the scheduler and the window takes the world's context and options, so each
    // must already exist.
    SupportWindowTest() : world(scheduler), window(world.context, world.harness.options) {}

    // The first with this title, in the order the window made them.
    QPushButton* buttonNamed(const char* title) { return testing::buttonTitled(window, title); }
    QGroupBox* section(const char* title) { return testing::sectionTitled(window, title); }
    // Takes the first tool button that carries a menu as the step switcher.
    QToolButton* stepMenu() {
        for (QToolButton* each : window.findChildren<QToolButton*>()) {
            if (each->menu() != nullptr) return each;
        }
        return nullptr;
    }
    QPushButton* primary() {
        // The toolbar's button: the only push button that is a child of the tool bar.
        for (QPushButton* each : window.findChildren<QPushButton*>()) {
            // Matches only push buttons whose direct parent is the tool bar.
            if (each->parentWidget()->inherits("QToolBar")) return each;
        }
        return nullptr;
    }
    QLabel* labelWithText(const char* text) {
        for (QLabel* each : window.findChildren<QLabel*>()) {
            // Compares the whole label text exactly and returns null when no label matches.
            if (each->text() == QString::fromUtf8(text)) return each;
        }
        return nullptr;
    }
    // The field of a form row.
    QLineEdit* fieldAfterLabel(const char* label) { return qobject_cast<QLineEdit*>(labelWithText(label)->buddy()); }
    QGroupBox* statusSection() { return section("Status"); }
    // Index 1 skips the status group's first widget child (its icon, see the QLabel lookup further
    // down) and relies on the order the section creates its children.
    QWidget* statusText() { return statusSection()->findChildren<QWidget*>().at(1); }

    // Declared in this order on purpose: members are built in declaration order, and reordering
    // them would hand the constructor unbuilt members.
    ManualScheduler scheduler;
    SupportWindowWorld world;
    SupportWindow window;
};

TEST_F(SupportWindowTest, StartsAtTheQuickFixForTheCoreAppAndPrefillsTheWorkspaceWhenShown) {
    EXPECT_EQ(window.windowTitle(), "Support");
    EXPECT_EQ(window.minimumSize(), QSize(500, 600));
    EXPECT_EQ(window.size(), QSize(600, 700));
    EXPECT_EQ(stepMenu()->text(), "Quick Fix");
    EXPECT_EQ(stepMenu()->toolTip(), "Switch flow step (Ctrl+Shift+1/2/3)");
    EXPECT_TRUE(section("Quick Fix")->isVisibleTo(&window));
    EXPECT_FALSE(section("Diagnostics Commands")->isVisibleTo(&window));
    EXPECT_FALSE(statusSection()->isVisibleTo(&window));
    // The path field stays empty until the window is shown, and showing fills it from the world's
    // workspace.
    EXPECT_EQ(fieldAfterLabel("Workspace path")->text(), "");

    window.show();
    EXPECT_EQ(fieldAfterLabel("Workspace path")->text(), QString::fromStdString(world.workspace.string()));

    // A path the user blanked out takes the application's next workspace; a typed one stays.
    QLineEdit* path = fieldAfterLabel("Workspace path");
    // Two spaces count as blank, so the field follows the next workspace the state reports; typed
    // text is kept instead and also becomes the model's workspacePath.
    path->selectAll();
    QTest::keyClicks(path, QStringLiteral("  "));
    const auto other = world.harness.dir / "other";
    world.state.setWorkspace(other.string());
    EXPECT_EQ(path->text(), QString::fromStdString(other.string()));
    path->selectAll();
    QTest::keyClicks(path, QStringLiteral("~/typed"));
    world.state.setWorkspace((world.harness.dir / "third").string());
    EXPECT_EQ(path->text(), "~/typed");
    EXPECT_EQ(window.model().supportCase().workspacePath, "~/typed");
}

TEST_F(SupportWindowTest, CtrlShiftDigitsSwitchStepsOnEveryLayout) {
    window.show();
    QWidget* summary = fieldAfterLabel("Issue summary");
    // Builds the key event by hand so a scan code and text can be supplied, which QTest::keyClick
    // does not allow.
    const auto press = [&](QWidget* target, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
                           const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

    // Through QTest, as a layout with digits on the shifted level sends them.
    QTest::keyClick(&window, Qt::Key_2, ctrlShift);
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::diagnostics);
    EXPECT_EQ(stepMenu()->text(), "Diagnostics");
    EXPECT_TRUE(section("Diagnostics Commands")->isVisibleTo(&window));
    QTest::keyClick(&window, Qt::Key_3, ctrlShift);
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::escalation);

    // A US layout: Shift+1 types "!", a synthetic event has no scan code. The field with the
    // focus does not get it as typing.
    summary->setFocus();
    // Key_Exclam without a scan code must still select step 1, and the focused field must not take
    // the "!" as typing.
    QTest::keyClick(summary, Qt::Key_Exclam, ctrlShift);
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::quickFix);
    EXPECT_EQ(qobject_cast<QLineEdit*>(summary)->text(), "");

    struct Case {
        const char* layout;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        QString text;
        SupportFlowStep expected;
    };
    // Cases run in order, so an ignored key is expected to leave the previous step. The UK case
    // keeps quickFix from the US Shift+1 case, and the last three keep the diagnostics set by the
    // French case. The scan code decides the digit: "@" with 11 is step 2, "@" with 48 is not a
    // digit.
    const Case cases[] = {
        {"US Shift+2 from X11", Qt::Key_At, ctrlShift, 11, QStringLiteral("@"), SupportFlowStep::diagnostics},
        {"German Shift+3", Qt::Key_section, ctrlShift, 12, QStringLiteral("§"), SupportFlowStep::escalation},
        {"US Shift+1 from X11", Qt::Key_Exclam, ctrlShift, 10, QStringLiteral("!"), SupportFlowStep::quickFix},
        {"UK Shift+' is not a digit", Qt::Key_At, ctrlShift, 48, QStringLiteral("@"), SupportFlowStep::quickFix},
        {"French 2 key", Qt::Key_2, ctrlShift, 11, QStringLiteral("2"), SupportFlowStep::diagnostics},
        {"without Shift", Qt::Key_3, Qt::ControlModifier, 12, QStringLiteral("3"), SupportFlowStep::diagnostics},
        {"with Alt too", Qt::Key_3, ctrlShift | Qt::AltModifier, 12, QString(), SupportFlowStep::diagnostics},
        {"keypad", Qt::Key_3, ctrlShift | Qt::KeypadModifier, 89, QString(), SupportFlowStep::diagnostics},
    };
    for (const Case& each : cases) {
        press(summary, each.key, each.modifiers, each.scanCode, each.text);
        EXPECT_EQ(window.model().flowStep(), each.expected) << each.layout;
    }

    // The step menu shows the keys with their Linux names and switches too.
    const QList<QAction*> items = stepMenu()->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Quick Fix\tCtrl+Shift+1");
    EXPECT_EQ(items[2]->text(), "Escalation\tCtrl+Shift+3");
    items[2]->trigger();
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::escalation);
}

TEST_F(SupportWindowTest, ARouteSwitchesTheOpenWindowInPlaceAndOnlyWhileItIsShown) {
    window.show();
    QTest::keyClicks(fieldAfterLabel("Issue summary"), QStringLiteral("Index stale"));

    // The route goes through the scheduler, so nothing changes until followUpDelay has been
    // advanced.
    dispatchSupportRoute(world.notifications, scheduler,
                         {SupportFlowStep::escalation, SupportCategory::sharing, SupportSurface::raycast});
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::quickFix);  // not before the delay
    scheduler.advance(followUpDelay);
    EXPECT_EQ(stepMenu()->text(), "Escalation");
    EXPECT_TRUE(section("Issue Details")->isVisibleTo(&window));
    // The router's two pickers come in order: category first, then surface.
    const auto pickers = section("Smart Router")->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 2);
    EXPECT_EQ(pickers[0]->currentText(), "Sharing");
    EXPECT_EQ(pickers[1]->currentText(), "Raycast");
    EXPECT_NE(labelWithText("Sharing / Raycast Bridge"), nullptr);
    // Nothing else changes and nothing runs.
    EXPECT_EQ(fieldAfterLabel("Issue summary")->text(), "Index stale");
    EXPECT_FALSE(statusSection()->isVisibleTo(&window));

    // A step that names no step changes nothing.
    world.notifications.post(notification::requestSupportContext,
                             {{"support.step", std::string("Diagnostics")}, {"support.category", std::string("data")}});
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::escalation);
    EXPECT_EQ(window.model().category(), SupportCategory::sharing);

    // Hidden, the window does not listen; shown again, it does.
    const UserInfo dataOnCLI =
        SupportRouteContext{SupportFlowStep::diagnostics, SupportCategory::data, SupportSurface::cli}.userInfo();
    // The post made while hidden is not applied, which is why the same context is posted again
    // after showing.
    window.hide();
    world.notifications.post(notification::requestSupportContext, dataOnCLI);
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::escalation);
    window.show();
    world.notifications.post(notification::requestSupportContext, dataOnCLI);
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::diagnostics);
    EXPECT_EQ(pickers[0]->currentText(), "Data");
    EXPECT_EQ(pickers[1]->currentText(), "CLI");
}

TEST_F(SupportWindowTest, ThePrimaryButtonFollowsTheStepAndASupportPackInProgress) {
    window.show();
    QPushButton* button = primary();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Run Quick Fix");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Run the selected quick-fix action");

    // Ctrl+Shift+3 selects escalation, whose primary action builds the casefile preview.
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(button->text(), "Generate Casefile");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Build a support casefile preview");
    QTest::mouseClick(button, Qt::LeftButton);
    PlainTextField* casefile = nullptr;
    // The preview is taken to be the read-only PlainTextField; if there were several, the last one
    // found wins.
    for (PlainTextField* each : window.findChildren<PlainTextField*>()) {
        if (each->isReadOnly()) casefile = each;
    }
    ASSERT_NE(casefile, nullptr);
    // The preview opens with a front-matter block naming the default category core and surface
    // app.
    EXPECT_TRUE(casefile->text().startsWith("---\ncategory: core\nsurface: app\n"));
    EXPECT_TRUE(statusSection()->isVisibleTo(&window));

    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(button->text(), "Generate Support Pack");
    EXPECT_EQ(button->toolTip(), "Generate a support bundle for escalation");
    QPushButton* sectionButton = section("Support Pack")->findChild<QPushButton*>();
    ASSERT_NE(sectionButton, nullptr);
    EXPECT_EQ(sectionButton->text(), "Generate Support Pack");
    EXPECT_FALSE(buttonNamed("Share Support Pack")->isVisibleTo(&window));

    // The click starts the pack. Its result returns through the event loop, so right afterwards
    // both buttons show the running text and are disabled.
    QTest::mouseClick(button, Qt::LeftButton);
    // The doctor's result comes back through the event loop: until then the pack is running.
    EXPECT_EQ(button->text(), "Generating Support Pack...");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(sectionButton->text(), "Generating Support Pack...");
    EXPECT_FALSE(sectionButton->isEnabled());
    // Switching away and back shows that the running state is kept by the model and restored with
    // the step.
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(button->text(), "Run Quick Fix");
    EXPECT_TRUE(button->isEnabled());
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(button->text(), "Generating Support Pack...");
    EXPECT_FALSE(button->isEnabled());

    // spinUntil pumps events until the model stops generating; a false result fails the test.
    ASSERT_TRUE(testing::spinUntil([&] { return !window.model().isGeneratingSupportPack(); }));
    EXPECT_EQ(button->text(), "Generate Support Pack");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(sectionButton->isEnabled());
    EXPECT_TRUE(buttonNamed("Share Support Pack")->isVisibleTo(&window));
    // Once the pack is done, the share button is visible and the model holds the pack's path.
    ASSERT_TRUE(window.model().generatedSupportPackPath());
}

TEST_F(SupportWindowTest, ASupportPackPathWithMarkupShowsAsWritten) {
    // The folder name contains tags and an entity, so any rich-text display would render or decode
    // them instead of showing them.
    const std::filesystem::path folder = world.harness.dir / "<img src='markup.png'> <h1>Big &amp; &File";
    std::filesystem::create_directories(folder);
    world.state.setWorkspace(folder.string());
    window.show();
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::mouseClick(primary(), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return !window.model().isGeneratingSupportPack(); }));
    const auto pack = window.model().generatedSupportPackPath();
    ASSERT_TRUE(pack);
    // The entity is still "&amp;" inside the pack path, so the path was not unescaped on its way
    // into the model.
    ASSERT_NE(pack->find("<h1>Big &amp; &File"), std::string::npos) << *pack;
    EXPECT_TRUE(testing::showsLiterally(window, *pack));
}

TEST_F(SupportWindowTest, AWindowClosedWhileASupportPackRunsIsGoneSafely) {
    // Deleted on close, so its teardown can happen while the pack is still running on a worker.
    auto* second = new SupportWindow(world.context, world.harness.options);
    second->setAttribute(Qt::WA_DeleteOnClose);
    second->show();
    QTest::keyClick(second, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    const QPointer<SupportWindow> watched(second);
    second->model().generateSupportPack();
    second->close();
    // The QPointer becomes null once the deferred delete has run.
    ASSERT_TRUE(testing::spinUntil([&] { return watched.isNull(); }));
    // The doctor finishes on its worker; its result has nowhere to go.
    velto::app::backgroundPool()->waitForDone();
    QCoreApplication::processEvents();
    // The window that stays still takes routes; the closed one stopped listening.
    world.notifications.post(notification::requestSupportContext,
                             SupportRouteContext{SupportFlowStep::escalation}.userInfo());
    // The fixture's window has not been shown in this test, so it ignores the route until it is.
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::quickFix);
    window.show();
    world.notifications.post(notification::requestSupportContext,
                             SupportRouteContext{SupportFlowStep::escalation}.userInfo());
    EXPECT_EQ(window.model().flowStep(), SupportFlowStep::escalation);
}

TEST_F(SupportWindowTest, TheStatusTurnsRedWhenSomethingFailedAndFollowsTheDarkPalette) {
    window.show();
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    // A colour counts as red when its red channel beats both green and blue by more than 60: (200,
    // 40, 40) qualifies, (200, 150, 40) does not.
    const auto isRed = [](const QColor& colour) {
        return colour.red() > colour.green() + 60 && colour.red() > colour.blue() + 60;
    };
    // The status section's first label is its icon, whose accessible name tells Information from
    // Warning.
    QLabel* icon = statusSection()->findChild<QLabel*>();

    QTest::mouseClick(buttonNamed("Generate Casefile"), Qt::LeftButton);
    ASSERT_TRUE(statusSection()->isVisibleTo(&window));
    EXPECT_FALSE(isRed(statusText()->palette().color(QPalette::WindowText)));
    EXPECT_EQ(icon->accessibleName(), "Information");

    // A folder that does not exist: the save fails.
    QLineEdit* path = fieldAfterLabel("Workspace path");
    path->selectAll();
    // A path under the temporary directory that was never created, so saving the casefile there
    // fails.
    QTest::keyClicks(path, QString::fromStdString((world.harness.dir / "missing").string()));
    QTest::mouseClick(buttonNamed("Save Casefile to Workspace"), Qt::LeftButton);
    // The save completes asynchronously, so the test waits up to 10000 ms for the failure status.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return window.model().supportStatus() && window.model().supportStatus()->starts_with("Casefile save failed: ");
    }, 10000));
    // The status text exposes the whole status string as its accessible name.
    EXPECT_EQ(statusText()->accessibleName(), QString::fromStdString(*window.model().supportStatus()));
    const QColor lightRed = statusText()->palette().color(QPalette::WindowText);
    EXPECT_TRUE(isRed(lightRed)) << lightRed.name().toStdString();
    EXPECT_EQ(icon->accessibleName(), "Warning");

    // A dark palette: the red lightens to stay readable, the secondary text follows.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1c));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    // The dark palette is applied app-wide and restored before any assertion, so a failing check
    // cannot leave it dark for later tests.
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();  // the window hears of it in a later turn
    const QColor darkRed = statusText()->palette().color(QPalette::WindowText);
    // Index 1 picks the guidance section's second label, the secondary text, and relies on child
    // order.
    QWidget* guidance = section("Flow Guidance")->findChildren<QLabel*>().at(1);
    const QColor secondary = guidance->palette().color(QPalette::WindowText);
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isRed(darkRed)) << darkRed.name().toStdString();
    // The red must be lighter under the dark palette than under the light one, and the secondary
    // text must lie above 128, the middle of the 0 to 255 lightness range.
    EXPECT_GT(darkRed.lightness(), lightRed.lightness());
    EXPECT_GT(secondary.lightness(), 128) << secondary.name().toStdString();

    // Back to a status without "failed".
    QTest::mouseClick(buttonNamed("Generate Casefile"), Qt::LeftButton);
    // A fresh casefile replaces the failed status, and the text colour stops being red.
    EXPECT_FALSE(isRed(statusText()->palette().color(QPalette::WindowText)));
}

TEST_F(SupportWindowTest, EscapeAndCtrlWCloseTheWindowFromItsFields) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Each key is tried from every visible field kind at the first step. Each field gets focus and
    // then the key, and the window must hide; before the next field it is shown and activated
    // again.
    for (const Case& c : {Case{"Escape", Qt::Key_Escape, Qt::NoModifier}, Case{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
        // Every kind of field the window shows at its first step.
        std::vector<QWidget*> fields;
        window.show();
        // The field list is gathered after showing, because isVisible is false for every child of
        // a hidden window.
        for (QWidget* each : window.findChildren<QWidget*>()) {
            if (each->isVisible() && (qobject_cast<QLineEdit*>(each) || qobject_cast<PlainTextField*>(each) ||
                                      qobject_cast<QComboBox*>(each))) {
                fields.push_back(each);
            }
        }
        ASSERT_FALSE(fields.empty());
        for (QWidget* field : fields) {
            window.show();
            QApplication::setActiveWindow(&window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            field->setFocus();
            QTest::keyClick(field, c.key, c.modifiers);
            EXPECT_FALSE(window.isVisible()) << c.name << " in " << field->metaObject()->className();
        }
    }
}

}  // namespace
}  // namespace velto::app
