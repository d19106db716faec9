#include "app/views/WindowPlacement.hpp"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <vector>

#include "app/model/palette/PalettePlacement.hpp"

namespace velto::app {

namespace {

QMargins frameMargins(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

struct ExpectedFrame {
    QMargins margins;
    bool guessed = false;
};

// The frame the window manager will put around `window`. Before it is shown the window has
// none yet: another framed window of the application tells, else it is guessed at about two
// lines of title (and may be none: an X server without a window manager frames nothing).
ExpectedFrame expectedFrame(const QWidget* window) {
    if (const QMargins own = frameMargins(window); !own.isNull()) return {own};
    // Platforms without a window manager know their frame from the start.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return {};
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->windowType() == Qt::Popup) continue;
        if (const QMargins known = frameMargins(other); !known.isNull()) return {known};
    }
    const int title = 2 * QFontMetrics(QApplication::font()).height();
    return {{1, title, 1, 1}, true};
}

}  // namespace

QScreen* pointerScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> frames;
    std::optional<std::size_t> primary;
    for (QScreen* screen : screens) {
        if (screen == QGuiApplication::primaryScreen()) primary = frames.size();
        frames.push_back(screen->geometry());
    }
    const auto chosen = screenForPalette(frames, QCursor::pos(), primary);
    return chosen ? screens[static_cast<qsizetype>(*chosen)] : nullptr;
}

void placeOnPointerScreen(QWidget* window) {
    QScreen* screen = pointerScreen();
    if (!screen || !window) return;
    const QRect available = screen->availableGeometry();
    // A sheet opens over its window, as long as that window is on this screen.
    std::optional<QRect> centreOn;
    if (const QWidget* parent = window->parentWidget()) {
        const QWidget* owner = parent->window();
        if (owner->isVisible() && available.intersects(owner->frameGeometry())) centreOn = owner->frameGeometry();
    }
    const QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    const ExpectedFrame frame = expectedFrame(window);
    const WindowFit fit = fitWindow(available, size, window->minimumSize(), frame.margins, centreOn);
    if (fit.minimum != window->minimumSize()) window->setMinimumSize(fit.minimum);
    if (fit.size != window->size()) window->resize(fit.size);
    // A guessed frame makes room, but the window is centred as it is: where no frame comes
    // it is not pushed off the centre.
    window->move(frame.guessed ? keptInside(available, fit.size.grownBy(frame.margins),
                                            centredOn(centreOn.value_or(available), fit.size))
                               : fit.origin);
}

}  // namespace velto::app
