#include "app/views/WindowPlacement.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>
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

// At a fractional scale (150 %) Qt rounds the frame and the window's edges to whole logical
// pixels, each on its own: a pixel more on every side keeps an edge that rounds outwards on
// the screen.
QMargins withRoundingRoom(QMargins margins, const QScreen* screen) {
    const qreal ratio = screen->devicePixelRatio();
    if (ratio == std::floor(ratio)) return margins;
    return margins + QMargins(1, 1, 1, 1);
}

struct ExpectedFrame {
    QMargins margins;
    bool guessed = false;
};

// The frame the window manager will put around `window`. Before it is shown the window has
// none yet: another framed window of the application tells, else it is guessed, on the large
// side, at two lines of title and half a line elsewhere (and may be none: an X server without
// a window manager frames nothing). FrameCorrection puts the window right once the real
// frame is known.
ExpectedFrame expectedFrame(const QWidget* window) {
    if (const QMargins own = frameMargins(window); !own.isNull()) return {own};
    // Platforms without a window manager know their frame from the start.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return {};
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->windowType() == Qt::Popup) continue;
        if (const QMargins known = frameMargins(other); !known.isNull()) return {known};
    }
    const int line = QFontMetrics(QApplication::font()).height();
    return {{line / 2, 2 * line, line / 2, line / 2}, true};
}

// Puts the outer corner of `window`'s frame at `origin`. Until the window manager has framed
// a window Qt does not know its frame, and QWidget::move() would put the window's inside
// there, its title bar above it: such a window is asked for a place frame and all, which
// the window manager then gives it whatever its frame.
void moveFrameTo(QWidget* window, QPoint origin) {
    QWindow* handle = window->windowHandle();
    if (handle && frameMargins(window).isNull()) {
        handle->setFramePosition(origin);
    } else {
        window->move(origin);
    }
}

// Watches a window placed with an expected frame until the window manager's real frame is
// known (it is, by the time the window is first exposed or moved), then makes the window fit
// the screen with that frame where it did not, keeping it as near its place as it can.
class FrameCorrection final : public QObject {
public:
    static constexpr const char* name = "veltoFrameCorrection";

    explicit FrameCorrection(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
        if (QWindow* handle = window->windowHandle()) {
            handle_ = handle;
            handle->installEventFilter(this);
        }
    }

    ~FrameCorrection() override {
        if (window_) window_->removeEventFilter(this);
        if (handle_) handle_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Expose:
            case QEvent::Move:
            case QEvent::Resize:
                if (watched == window_ || watched == handle_) correctOnceFramed();
                break;
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void correctOnceFramed() {
        if (!window_ || !window_->isVisible()) return;
        const QMargins real = frameMargins(window_);
        if (real.isNull()) return;
        QWidget* window = window_;
        // Done: the resize and move below come back here and find nothing to do.
        window_->removeEventFilter(this);
        if (handle_) handle_->removeEventFilter(this);
        window_ = nullptr;
        deleteLater();
        QScreen* screen = window->screen();
        if (!screen) return;
        const QRect available = screen->availableGeometry();
        const QMargins frame = withRoundingRoom(real, screen);
        if (available.contains(window->geometry().marginsAdded(frame))) return;
        const WindowFit fit = fitWindow(available, window->size(), window->minimumSize(), frame);
        if (fit.minimum != window->minimumSize()) window->setMinimumSize(fit.minimum);
        if (fit.size != window->size()) window->resize(fit.size);
        const QPoint corner = window->geometry().topLeft() - QPoint(frame.left(), frame.top());
        window->move(keptInside(available, fit.size.grownBy(frame), corner) + QPoint(frame.left() - real.left(), frame.top() - real.top()));
    }

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
};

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
    const bool framed = !frameMargins(window).isNull();
    const QMargins margins = withRoundingRoom(frame.margins, screen);
    const WindowFit fit = fitWindow(available, size, window->minimumSize(), margins, centreOn);
    if (fit.minimum != window->minimumSize()) window->setMinimumSize(fit.minimum);
    if (fit.size != window->size()) window->resize(fit.size);
    // A guessed frame makes room, but the window is centred as it is: where no frame comes
    // it is not pushed off the centre.
    moveFrameTo(window, frame.guessed ? keptInside(available, fit.size.grownBy(margins),
                                                   centredOn(centreOn.value_or(available), fit.size))
                                      : fit.origin);
    if (!framed && !frame.margins.isNull() &&
        !window->findChild<QObject*>(QLatin1String(FrameCorrection::name), Qt::FindDirectChildrenOnly)) {
        new FrameCorrection(window);
    }
}

}  // namespace velto::app
