/*
 * Checks the shell's small platform helpers one at a time. It covers how stored hot-key codes and
 * modifier bits become X11 keysyms and masks, and the fallback hot key used off xcb. It also
 * covers which bus method each launch request reaches, the UTF-8 byte count of bus text, and
 * whether the help text matches the Intents adaptor's meta-object. The last checks are the taskbar
 * switch between tool and normal windows, and the app icon loader measured against Qt's own SVG
 * icon. Each test builds its own objects, and only the hot-key fallback depends on the running
 * platform.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMetaMethod>
#include <QWidget>

#include <string>
#include <vector>

#include "app/model/integration/LaunchRequest.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/platform/AppBus.hpp"
#include "app/platform/IntentsAdaptor.hpp"
#include "app/platform/WindowTaskbar.hpp"
#include "app/platform/X11GlobalHotKey.hpp"
#include "app/views/AppIcon.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

TEST(X11HotKey, StoredKeysAndModifiersBecomeKeysymsAndXMasks) {
    EXPECT_EQ(hotKeyKeysym(hotkey::defaultKeyCode), 0x73u);  // s
    EXPECT_EQ(hotKeyKeysym(3), 0x66u);                       // f
    EXPECT_EQ(hotKeyKeysym(49), 0x20u);                      // space
    EXPECT_EQ(hotKeyKeysym(24), 0x3du);                      // equal
    EXPECT_EQ(hotKeyKeysym(29), 0x30u);                      // 0
    // Stored codes that have no keysym give nullopt rather than some value.
    EXPECT_EQ(hotKeyKeysym(10), std::nullopt);
    EXPECT_EQ(hotKeyKeysym(36), std::nullopt);

    // Caps lock adds no X mask, so meta with caps lock reduces to mod4 alone and caps lock on its
    // own to zero.
    EXPECT_EQ(x11Modifiers(hotkey::defaultModifiers), x11mask::control | x11mask::mod1 | x11mask::shift);
    EXPECT_EQ(x11Modifiers(hotkey::metaBit | hotkey::capsLockBit), x11mask::mod4);
    EXPECT_EQ(x11Modifiers(hotkey::capsLockBit), 0);
}

TEST(X11HotKey, OffX11NothingIsGrabbedAndNothingComplains) {
    // Stops at once under xcb, since everything below is about the non-X11 path.
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const auto hotKey = makeGlobalHotKey();
    EXPECT_NE(dynamic_cast<NoGlobalHotKey*>(hotKey.get()), nullptr);
    // Only the returned status is checked, so an empty callback is enough.
    EXPECT_EQ(hotKey->registerHotKey(hotkey::defaultKeyCode, hotkey::defaultModifiers, [] {}), HotKeyStatus::notHeld);
}

TEST(AppBus, EachLaunchRequestReachesItsMethod) {
    // LaunchAction::none is forwarded to the same method as an explicit openPalette request.
    EXPECT_EQ(forwardedCall({LaunchAction::none, {}}).method, QStringLiteral("OpenPalette"));
    EXPECT_EQ(forwardedCall({LaunchAction::openPalette, {}}).method, QStringLiteral("OpenPalette"));
    EXPECT_EQ(forwardedCall({LaunchAction::newPrompt, {}}).method, QStringLiteral("NewPrompt"));
    EXPECT_EQ(forwardedCall({LaunchAction::reloadPrompts, {}}).method, QStringLiteral("ReloadPrompts"));
    // Only openPrompt carries its id as the argument; a request without one, such as newPrompt
    // below, forwards nullopt.
    const ForwardedCall open = forwardedCall({LaunchAction::openPrompt, "p-1"});
    EXPECT_EQ(open.method, QStringLiteral("OpenPrompt"));
    EXPECT_EQ(open.argument, QStringLiteral("p-1"));
    EXPECT_EQ(forwardedCall({LaunchAction::newPrompt, {}}).argument, std::nullopt);
}

// What a call carries is counted as the bus carries it, UTF-8, without making it.
TEST(AppBus, TextIsCountedInUtf8Bytes) {
    // Each case pairs a string with its UTF-8 length: é takes two bytes (3 + 2 = 5), the euro sign
    // three, and the supplementary-plane character four, plus four for " owl", giving 8.
    const struct {
        QString text;
        qsizetype bytes;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QString::fromUtf8("caf\u00e9"), 5},
        {QString::fromUtf8("\u20ac"), 3},
        {QString::fromUtf8("\U0001F989 owl"), 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8Length(c.text), c.bytes) << c.text.toStdString();
        // Ties utf8Length to Qt's own encoder, so the two must agree on every case.
        EXPECT_EQ(utf8Length(c.text), c.text.toUtf8().size()) << c.text.toStdString();
    }
}

// velto-app --help names the methods of com.velto.app.Intents by hand: exactly the adaptor's,
// in its order.
TEST(IntentsAdaptor, TheHelpNamesEveryMethodOfTheInterface) {
    // Collects the adaptor's own public, non-constructor method names in declaration order,
    // starting at methodOffset so inherited methods are left out.
    std::vector<std::string> methods;
    const QMetaObject& adaptor = IntentsAdaptor::staticMetaObject;
    for (int i = adaptor.methodOffset(); i < adaptor.methodCount(); ++i) {
        const QMetaMethod method = adaptor.method(i);
        if (method.access() != QMetaMethod::Public || method.methodType() == QMetaMethod::Constructor) continue;
        // A slot with default arguments comes once per form.
        const std::string name = method.name().toStdString();
        // Only consecutive repeats are dropped, because Qt places the extra forms a default
        // argument creates next to each other.
        if (methods.empty() || methods.back() != name) methods.push_back(name);
    }
    ASSERT_FALSE(methods.empty());

    const std::string help = launchHelpText();
    const std::string opening = "interface com.velto.app.Intents (";
    const std::size_t start = help.find(opening);
    ASSERT_NE(start, std::string::npos) << help;
    const std::size_t end = help.find(')', start);
    ASSERT_NE(end, std::string::npos) << help;
    std::vector<std::string> listed;
    std::string name;
    // A trailing comma flushes the last name, and spaces and newlines are skipped, so a list
    // wrapped as "A, B,\n C" yields {A, B, C}.
    for (const char c : help.substr(start + opening.size(), end - start - opening.size()) + ",") {
        if (c == ',') {
            listed.push_back(name);
            name.clear();
        } else if (c != ' ' && c != '\n') {
            name += c;
        }
    }
    // Comparing the vectors checks both which names appear and their order.
    EXPECT_EQ(listed, methods);
}

TEST(WindowTaskbar, WindowsLeaveAndJoinTheTaskbarAndStayShown) {
    WindowTaskbar taskbar;
    QWidget shown;
    QWidget later;
    // Adoption while the taskbar is off turns the widget into a Qt::Tool window.
    taskbar.adopt(&shown);
    EXPECT_EQ(shown.windowType(), Qt::Tool);
    shown.show();
    const QPoint where(40, 30);
    shown.move(where);

    // Changing a widget's window type hides it in Qt, so the checks confirm the shown window is
    // visible again and at the same position.
    EXPECT_TRUE(taskbar.apply(true));
    EXPECT_EQ(shown.windowType(), Qt::Window);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.pos(), where);
    // A window adopted after the switch takes the current type, but adoption does not show it.
    taskbar.adopt(&later);
    EXPECT_EQ(later.windowType(), Qt::Window);
    EXPECT_FALSE(later.isVisible());

    // Switching back converts every adopted window, hidden or shown.
    EXPECT_TRUE(taskbar.apply(false));
    EXPECT_EQ(shown.windowType(), Qt::Tool);
    EXPECT_EQ(later.windowType(), Qt::Tool);
    EXPECT_TRUE(shown.isVisible());
}

TEST(AppIcon, TheFirstReadableFileElseTheTheme) {
    velto::testing::TempDir folder;
    const auto broken = folder.write("broken.svg", "not an image");
    const auto good = folder.write("velto-icon.svg",
                                   R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8" height="8"/></svg>)");
    // Candidates are tried in order: the missing file and the unparsable one are passed over
    // before the valid SVG is used.
    EXPECT_FALSE(loadAppIcon({folder / "missing.svg", broken, good}).isNull());
    // The bundled icon is found from the build tree.
    EXPECT_FALSE(loadAppIcon(appIconCandidates()).isNull());
    // With no file at all the theme decides; nothing fails.
    (void)loadAppIcon({folder / "missing.svg", broken});
}

// Drawn ahead or when asked, each size and mode is what Qt's own SVG icon gives.
TEST(AppIcon, EverySizeAsTheSvgIconDrawsIt) {
    velto::testing::TempDir folder;
    const auto square = folder.write("square.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8">)"
                                                   R"(<circle cx="4" cy="4" r="3" fill="#4338CA"/></svg>)");
    // The non-square viewBox makes the aspect handling match Qt's as well as the drawing.
    const auto wide = folder.write("wide.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 8">)"
                                               R"(<rect x="1" y="1" width="14" height="6" fill="#7C6CF6"/></svg>)");
    const AppIconDrawing drawing = drawAppIcon({square});
    EXPECT_FALSE(drawing.svg.isEmpty());
    // Four pixmaps are rendered ahead, so of the six sizes below at least two must be drawn on
    // demand.
    EXPECT_EQ(drawing.drawn.size(), 4u);
    for (const auto& file : {square, wide}) {
        const QIcon ours = loadAppIcon({file});
        const QIcon qts(QString::fromStdString(file.string()));
        for (const int size : {16, 22, 32, 48, 64, 128}) {
            // Disabled mode is included so the greyed rendering must match Qt's too.
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                const QImage expected = qts.pixmap(QSize(size, size), mode).toImage();
                EXPECT_EQ(ours.pixmap(QSize(size, size), mode).toImage(), expected)
                    << file.filename() << " at " << size << " in mode " << mode;
                // actualSize must report the same size as the pixmap Qt produced for that request.
                EXPECT_EQ(ours.actualSize(QSize(size, size)), expected.size());
            }
        }
    }
}

}  // namespace
}  // namespace velto::app
