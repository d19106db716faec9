// Paste from a clipboard nobody owns, on a real X server (inside run-in-session): the owner of
// the selection (xclip here, any application on a desktop) has gone, so the selection offers
// no format at all. Every kind of text field the application makes takes Ctrl+V, Shift+Insert,
// the middle button and the context menu's Paste there without a change and without a crash,
// in-process field by field, and in the built velto-app on the new-prompt and run sheets.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/views/PlainTextField.hpp"
#include "app/views/newprompt/NewPromptSheet.hpp"
#include "app/views/run/RunSheet.hpp"
#include "app/views/support/SupportWindow.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/InputDefinitions.hpp"
#include "support/ManualScheduler.hpp"
#include "support/SampleDocument.hpp"
#include "support/SheetFixture.hpp"
#include "support/SupportWindowWorld.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::pressIn;
using testing::typeIn;
using testing::waitUntil;
using testing::windowShown;
using velto::testing::BackgroundProcess;
using velto::testing::input;

std::string onPath(const std::string& program) {
    std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
    }
    return program;
}

// Found before any case narrows PATH (the support window's world empties it).
const std::string xclip = onPath("xclip");

velto::testing::ProcessOptions sessionOptions() {
    velto::testing::ProcessOptions options;
    options.inheritEnvironment = true;
    options.timeout = 20s;
    return options;
}

// Leaves the X selection `selection` ("clipboard" or "primary") without an owner: xclip takes
// it (from whoever held it, this process too) and ends. `serve` keeps the event loop of this
// process turning meanwhile, so that it can hand over a selection it owns.
void leaveWithoutOwner(const std::string& selection, const std::function<void()>& serve = [] {}) {
    BackgroundProcess owner(xclip, {"-verbose", "-selection", selection}, sessionOptions());
    bool owns = false;
    for (int i = 0; i < 200 && !owns; ++i) {
        serve();
        owns = owner.waitForError("Waiting for selection requests", 50ms);
    }
    ASSERT_TRUE(owns) << "xclip did not take the " << selection << ": " << owner.err();
    owner.signal(SIGTERM);
    ASSERT_TRUE(owner.waitForExit(10s).has_value());
    ASSERT_NE(velto::testing::runProcess(xclip, {"-o", "-selection", selection, "-t", "TARGETS"}, sessionOptions())
                  .exitStatus,
              0)
        << "the " << selection << " still has an owner";
}

void leaveBothWithoutOwner() {
    const auto serve = [] { QApplication::processEvents(); };
    leaveWithoutOwner("clipboard", serve);
    leaveWithoutOwner("primary", serve);
    // Qt learns that it lost what it owned.
    QApplication::processEvents();
    // What Qt's paste reads: a selection that offers nothing.
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData(mode);
        ASSERT_TRUE(offered == nullptr || offered->formats().isEmpty()) << offered->formats().join(' ').toStdString();
    }
}

// The keys and clicks below go straight to each field: the window need only be on screen.
void activate(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

// Every way a person pastes into `field`, the text it held before left as it was.
template <class Field>
void pasteEveryWay(Field* field, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    const auto text = [field] {
        if constexpr (std::is_same_v<Field, QLineEdit>) {
            return field->text();
        } else {
            return field->text();
        }
    };
    field->setFocus(Qt::OtherFocusReason);
    const QString before = text();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
    QWidget* surface = field;
    if constexpr (!std::is_same_v<Field, QLineEdit>) surface = field->viewport();
    // Sent as such: a text field leaves the press to others and pastes on the release.
    const QPointF middle = QRectF(surface->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, middle, surface->mapToGlobal(middle), Qt::MiddleButton,
                          type == QEvent::MouseButtonPress ? Qt::MiddleButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &click);
    }
    // The context menu's Paste is off, and its slot does nothing.
    std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QStringLiteral("edit-paste")) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    field->paste();
    EXPECT_EQ(text(), before);
}

// Every text field of `window`: the multi-line ones are all the guarded kind.
void pasteIntoEveryField(QWidget* window) {
    activate(window);
    leaveBothWithoutOwner();
    const auto multiLine = window->findChildren<PlainTextField*>();
    ASSERT_FALSE(multiLine.isEmpty());
    for (PlainTextField* field : multiLine) {
        pasteEveryWay(field, field->accessibleName());
    }
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (field->isVisible()) pasteEveryWay(field, field->accessibleName());
    }
}

TEST(PasteWithoutOwner, XOffersNoFormatAndTheGuardedFieldTakesThatSafely) {
    PlainTextField field;
    field.setText(QStringLiteral("kept"));
    activate(&field);
    leaveBothWithoutOwner();
    // What the guard stands on: Qt gets an offer without formats, not nothing.
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(offered, nullptr);
    EXPECT_TRUE(offered->formats().isEmpty());
    pasteEveryWay(&field, QStringLiteral("PlainTextField"));
    EXPECT_EQ(field.text(), "kept");
}

TEST(PasteWithoutOwner, TheRunSheetsFieldsTakeItSafely) {
    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    PromptDocument prompt = velto::testing::sampleDocument(
        "{{story}} {{count}} {{name}}", {{"story", input(InputType::text)},
                                         {"count", input(InputType::number)},
                                         {"name", input(InputType::string)}});
    auto* sheet = new RunSheet(context, std::move(prompt));
    const QPointer<RunSheet> alive(sheet);
    pasteIntoEveryField(sheet);
    ASSERT_TRUE(alive);
    delete sheet;
}

TEST(PasteWithoutOwner, TheNewPromptSheetsFieldsTakeItSafely) {
    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    auto* sheet = new NewPromptSheet(context);
    const QPointer<NewPromptSheet> alive(sheet);
    pasteIntoEveryField(sheet);
    ASSERT_TRUE(alive);
    delete sheet;
}

TEST(PasteWithoutOwner, TheSupportWindowsFieldsTakeItSafely) {
    testing::ManualScheduler scheduler;
    testing::SupportWindowWorld world(scheduler);
    SupportWindow window(world.context, world.harness.options);
    pasteIntoEveryField(&window);
}

// The built velto-app, on its seeded default workspace, as a person meets the fault.
TEST(PasteWithoutOwner, VeltoAppKeepsRunningThroughPastesIntoItsSheets) {
    velto::testing::TempDir root;
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    // The sheets are asked for by a second velto-app, through the bus.
    ASSERT_TRUE(testing::awaitAppOnBus(app)) << app.err();

    // The new-prompt sheet opens on its paste area.
    const std::string newPrompt = "^New Prompt$";
    velto::testing::TempDir other;
    EXPECT_EQ(velto::testing::runProcess(VELTO_APP_BINARY, {"--new-prompt"}, testing::desktopAppOptions(other))
                  .exitStatus,
              0);
    ASSERT_TRUE(waitUntil([&] { return windowShown(newPrompt); })) << app.err();
    leaveWithoutOwner("clipboard");
    pressIn(newPrompt, "ctrl+v shift+Insert");
    typeIn(newPrompt, "still here");
    // Gone either way, closed or with the crashed process: which one, the process tells.
    pressIn(newPrompt, "Escape");
    ASSERT_TRUE(waitUntil([&] { return !windowShown(newPrompt); }));
    ASSERT_FALSE(app.waitForExit(1s).has_value()) << app.err();

    // The run sheet of "Name brainstorm": Shift+Tab from the first input wraps to its text input.
    const std::string runSheet = "^Name brainstorm$";
    EXPECT_EQ(velto::testing::runProcess(VELTO_APP_BINARY, {"--open-prompt", "C36969DA-F226-4D40-9884-36BA37CBF67D"},
                                         testing::desktopAppOptions(other))
                  .exitStatus,
              0);
    ASSERT_TRUE(waitUntil([&] { return windowShown(runSheet); })) << app.err();
    pressIn(runSheet, "shift+Tab");
    leaveWithoutOwner("clipboard");
    pressIn(runSheet, "ctrl+v shift+Insert");
    typeIn(runSheet, "a tool");
    pressIn(runSheet, "Escape");
    ASSERT_TRUE(waitUntil([&] { return !windowShown(runSheet); }));
    ASSERT_FALSE(app.waitForExit(1s).has_value()) << app.err();

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

}  // namespace
}  // namespace velto::app
