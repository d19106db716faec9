// The wheel over a closed drop-down or a spin box: it changes the value only once the person
// has chosen that control (a click, Tab, a key typed in it), never because the program gave it
// the focus; otherwise the page around it scrolls. A window that closes with the keyboard
// gives it back to the window that had it before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>

#include "app/views/DesktopConventions.hpp"
#include "support/DeviceInput.hpp"

namespace velto::app {
namespace {

class WheelGuard : public ::testing::Test {
protected:
    WheelGuard() {
        qApp->installEventFilter(&conventions_);
        auto* layout = new QVBoxLayout(window_.get());
        combo = new QComboBox(window_.get());
        combo->addItems({"users", "internal", "partners"});
        spin = new QSpinBox(window_.get());
        spin->setRange(0, 10);
        field = new QLineEdit(window_.get());
        layout->addWidget(combo);
        layout->addWidget(spin);
        layout->addWidget(field);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    // Takes the focus away to the plain field, then hands it to `control` for `reason`.
    static void focusFor(QWidget* control, QWidget* elsewhere, Qt::FocusReason reason) {
        elsewhere->setFocus(Qt::OtherFocusReason);
        control->setFocus(reason);
        ASSERT_EQ(QApplication::focusWidget(), control);
    }

    DesktopConventions conventions_;
    std::unique_ptr<QWidget> window_ = std::make_unique<QWidget>();
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;
    QLineEdit* field = nullptr;
};

TEST_F(WheelGuard, OnlyTheFocusAPersonGaveLetsTheWheelChangeTheValue) {
    struct Case {
        const char* name;
        Qt::FocusReason reason;
        bool takesWheel;
    };
    for (const Case& c : {Case{"a click", Qt::MouseFocusReason, true}, Case{"Tab", Qt::TabFocusReason, true},
                          Case{"Shift+Tab", Qt::BacktabFocusReason, true},
                          Case{"a mnemonic", Qt::ShortcutFocusReason, true},
                          Case{"the program", Qt::OtherFocusReason, false},
                          Case{"the window's activation", Qt::ActiveWindowFocusReason, false},
                          Case{"a closing pop-up", Qt::PopupFocusReason, false}}) {
        combo->setCurrentIndex(0);
        spin->setValue(5);
        focusFor(combo, field, c.reason);
        testing::turnWheel(combo, -1);
        EXPECT_EQ(combo->currentIndex(), c.takesWheel ? 1 : 0) << "drop-down focused by " << c.name;
        focusFor(spin, field, c.reason);
        testing::turnWheel(spin, 1);
        EXPECT_EQ(spin->value(), c.takesWheel ? 6 : 5) << "spin box focused by " << c.name;
    }
}

TEST_F(WheelGuard, TypingInOrClickingAControlTheProgramFocusedArmsIt) {
    focusFor(spin, field, Qt::OtherFocusReason);
    spin->setValue(5);
    testing::turnWheel(spin, 1);
    ASSERT_EQ(spin->value(), 5);
    // A window's shortcut that reaches it is no choice of the control.
    QTest::keyClick(spin, Qt::Key_Return, Qt::ControlModifier);
    testing::turnWheel(spin, 1);
    EXPECT_EQ(spin->value(), 5);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->value(), 6);
    testing::turnWheel(spin, 1);
    EXPECT_EQ(spin->value(), 7);

    focusFor(spin, field, Qt::OtherFocusReason);
    QTest::mouseClick(spin->findChild<QLineEdit*>(), Qt::LeftButton);
    testing::turnWheel(spin, 1);
    EXPECT_EQ(spin->value(), 8);

    // Leaving for another control and being handed the focus back disarms it again.
    focusFor(spin, field, Qt::OtherFocusReason);
    testing::turnWheel(spin, 1);
    EXPECT_EQ(spin->value(), 8);
}

// The palette, and a window of the application's that belongs to no shown window (Settings
// as a tool window, a plain window); closed from the keyboard as a person does.
TEST(KeyboardHandBack, AWindowClosedWithTheKeyboardGivesItToTheWindowThatHadItBefore) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    for (const Qt::WindowType type : {Qt::Tool, Qt::Window}) {
        SCOPED_TRACE(type == Qt::Tool ? "a tool window" : "a normal window");
        QWidget palette;
        palette.setWindowTitle(QStringLiteral("Velto"));
        palette.resize(300, 200);
        auto* search = new QLineEdit(&palette);
        palette.show();
        palette.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&palette));
        search->setFocus();

        auto* secondary = new QWidget(nullptr, type);
        secondary->setAttribute(Qt::WA_DeleteOnClose);
        secondary->resize(200, 100);
        closeOnEscape(secondary);
        secondary->show();
        secondary->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(secondary));
        QTest::keyClick(secondary, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &palette; }, 5000))
            << "active: " << (QApplication::activeWindow() ? "another window" : "none");
        EXPECT_EQ(QApplication::focusWidget(), search);
    }
}

// A window closed while another application has the keyboard leaves it there.
TEST(KeyboardHandBack, AWindowClosedWithoutTheKeyboardTakesNone) {
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    QWidget palette;
    palette.resize(300, 200);
    palette.show();
    palette.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&palette));
    QWidget secondary(nullptr, Qt::Tool);
    secondary.resize(200, 100);
    secondary.show();
    secondary.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&secondary));
    // The person went to another application.
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, 5000));
    secondary.close();
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}

}  // namespace
}  // namespace velto::app
