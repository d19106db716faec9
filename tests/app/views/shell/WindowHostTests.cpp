#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "app/views/DesktopConventions.hpp"
#include "app/views/WindowActivation.hpp"
#include "app/views/shell/AppCommands.hpp"
#include "support/RecordingPalette.hpp"
#include "app/views/shell/WindowHost.hpp"
#include "support/ShellFakes.hpp"

namespace velto::app {
namespace {

using testing::ShellState;

struct HostFixture : ::testing::Test {
    ShellState shell;
    AppContext context = shell.context();
    WindowHost host{context};
    AppCommands commands{context, [] {}};
    int built = 0;
    std::vector<QWidget*> prepared;

    HostFixture() {
        host.setFactory(windowid::palette, [this](AppContext& c) {
            ++built;
            return testing::makeRecordingPalette(c, commands);
        });
        host.setWindowPreparer([this](QWidget* window) { prepared.push_back(window); });
    }

    QStringList requestsShown() {
        QStringList lines;
        auto* list = host.window(windowid::palette)->findChild<QListWidget*>(QStringLiteral("requests"));
        for (int row = 0; list && row < list->count(); ++row) lines << list->item(row)->text();
        return lines;
    }
};

TEST_F(HostFixture, OneWindowPerIdBuiltAgainAfterItIsClosed) {
    host.openWindow(windowid::palette);
    QPointer<QWidget> first = host.window(windowid::palette);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), QStringLiteral("palette"));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Velto"));
    EXPECT_EQ(first->size(), QSize(600, 400));
    EXPECT_TRUE(first->isVisible());
    host.openWindow(windowid::palette);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(prepared, std::vector<QWidget*>{first.data()});

    first->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(host.window(windowid::palette), nullptr);
    host.openWindow(windowid::palette);
    EXPECT_EQ(built, 2);

    // No factory, no window.
    host.openWindow(windowid::support);
    EXPECT_EQ(host.window(windowid::support), nullptr);
}

TEST_F(HostFixture, ARequestForAWindowNotYetShownWaitsForItInOrder) {
    host.postToWindow(windowid::palette, notification::requestRunPrompt, {{"promptId", std::string("a")}});
    host.postToWindow(windowid::palette, notification::requestRunPrompt, {{"promptId", std::string("b")}});
    host.openWindow(windowid::palette);
    EXPECT_EQ(requestsShown(), (QStringList{"velto.requestRunPrompt a", "velto.requestRunPrompt b"}));

    // Shown: at once, and only once.
    host.postToWindow(windowid::palette, notification::requestRunPrompt, {{"promptId", std::string("c")}});
    host.openWindow(windowid::palette);
    EXPECT_EQ(requestsShown().size(), 3);
}

// Built ahead (the start builds the palette before it shows it), a window is prepared
// once, stays hidden and keeps its requests until it is opened; opening shows that window.
TEST_F(HostFixture, AWindowBuiltAheadShowsWhenOpenedWithTheRequestsKeptForIt) {
    host.prepareWindow(windowid::palette);
    QPointer<QWidget> built = host.window(windowid::palette);
    ASSERT_TRUE(built);
    EXPECT_FALSE(built->isVisible());
    EXPECT_EQ(prepared, std::vector<QWidget*>{built.data()});
    host.postToWindow(windowid::palette, notification::requestRunPrompt, {{"promptId", std::string("a")}});
    EXPECT_TRUE(requestsShown().isEmpty());

    host.prepareWindow(windowid::palette);
    host.openWindow(windowid::palette);
    EXPECT_EQ(host.window(windowid::palette), built.data());
    EXPECT_EQ(this->built, 1);
    EXPECT_TRUE(built->isVisible());
    EXPECT_EQ(requestsShown(), QStringList{"velto.requestRunPrompt a"});

    // No factory, nothing built.
    host.prepareWindow(windowid::support);
    EXPECT_EQ(host.window(windowid::support), nullptr);
}

TEST_F(HostFixture, APaletteObservesOnlyWhileItExists) {
    host.openWindow(windowid::palette);
    QPointer<QWidget> palette = host.window(windowid::palette);
    shell.notifications.post("velto.requestNewPrompt");
    auto* sheet = palette->findChild<QDialog*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New Prompt"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());

    palette->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(palette.isNull());
    // Nobody answers, nothing breaks; a new palette starts with no history.
    shell.notifications.post("velto.requestRunSelectedPrompt");
    host.openWindow(windowid::palette);
    EXPECT_TRUE(requestsShown().isEmpty());
}

TEST_F(HostFixture, CtrlWClosesAHostedWindowWhichOpensAfreshAfterwards) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    host.openWindow(windowid::palette);
    QPointer<QWidget> first = host.window(windowid::palette);
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    QWidget* focus = first->focusWidget() ? first->focusWidget() : first.data();
    QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(host.window(windowid::palette), nullptr);

    // A letter with Ctrl other than W is the window's own.
    host.openWindow(windowid::palette);
    QPointer<QWidget> second = host.window(windowid::palette);
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    QTest::keyClick(second, Qt::Key_E, Qt::ControlModifier);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second.isNull());
    EXPECT_EQ(built, 2);
}


// A window asked for again comes to the desktop in use with every sheet over it, even one that
// Qt takes for active, and the platform gives the keyboard to the sheet in front; where the
// platform cannot ask, Qt's activation stands in.
TEST(RaiseAndActivate, TheWindowAndItsSheetsComeToTheDesktopInUseAndTheFrontOneGetsTheKeyboard) {
    std::vector<const QWidget*> brought;
    std::vector<const QWidget*> activated;
    bool platformActivates = true;
    setWindowActivation({.bringToCurrentDesktop = [&](const QWidget* window) { brought.push_back(window); },
                         .activate =
                             [&](const QWidget* window) {
                                 activated.push_back(window);
                                 return platformActivates;
                             }});
    struct Restore {
        ~Restore() { setWindowActivation({}); }
    } restore;

    QWidget palette;
    palette.show();
    auto* sheet = new QDialog(&palette);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    auto* inner = new QDialog(sheet);
    inner->setWindowModality(Qt::WindowModal);
    inner->show();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    raiseAndActivate(&palette);
    EXPECT_EQ(brought, (std::vector<const QWidget*>{&palette, sheet, inner}));
    EXPECT_EQ(activated, std::vector<const QWidget*>{inner});

    platformActivates = false;
    raiseAndActivate(&palette);
    EXPECT_TRUE(QTest::qWaitForWindowActive(inner)) << "Qt's activation did not stand in";
    // Qt may still take a window for active that lost the keyboard a moment ago: the
    // platform, which asks the window manager, is asked again.
    brought.clear();
    activated.clear();
    raiseAndActivate(&palette);
    EXPECT_EQ(brought.size(), 3u) << "a window with the keyboard stayed where it was";
    EXPECT_EQ(activated, std::vector<const QWidget*>{inner});
}

}  // namespace
}  // namespace velto::app
