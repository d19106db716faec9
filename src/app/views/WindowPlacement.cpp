#include "app/views/WindowPlacement.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "app/model/palette/PalettePlacement.hpp"

namespace velto::app {

namespace {

FrameExtentsReader frameExtentsReader = nullptr;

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

int lineHeight() { return QFontMetrics(QApplication::font()).height(); }

// A frame as Qt reports it, when it can be a window manager's on `screen`.
std::optional<QMargins> believable(const QMargins& frame, const QScreen* screen) {
    if (frame.isNull() || !believableFrame(frame, screen->availableGeometry(), lineHeight())) return std::nullopt;
    return frame;
}

// On the large side: two lines of title and half a line elsewhere.
ExpectedFrame guessedFrame() {
    const int line = lineHeight();
    return {{line / 2, 2 * line, line / 2, line / 2}, true};
}

// The frame the window manager will put around `window` on `screen`. Before it is shown the
// window has none yet: another framed window of the application's own tells, else it is
// guessed (and may be none: an X server without a window manager frames nothing). Never a
// tray icon's or a pop-up's: Qt reports the panel that holds an icon as its frame. A frame
// no window manager would draw is not believed either. FrameCorrection puts the window right
// once the real frame is known.
ExpectedFrame expectedFrame(const QWidget* window, const QScreen* screen) {
    if (const auto own = believable(frameMargins(window), screen)) return {*own};
    // Platforms without a window manager know their frame from the start.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return {};
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || !isFramedWindow(other)) continue;
        if (const auto known = believable(frameMargins(other), screen)) return {*known};
    }
    return guessedFrame();
}

QPoint topLeft(const QMargins& margins) { return {margins.left(), margins.top()}; }

// Watches a window placed with an expected frame until the window manager's real frame is
// known, then makes the window fit the screen with that frame where it did not, as near its
// place as it can. Qt learns of the frame without telling the window: it is looked for as
// the window is exposed, moved or resized, and for a while after it is first exposed.
class FrameCorrection final : public QObject {
public:
    static constexpr const char* name = "veltoFrameCorrection";

    explicit FrameCorrection(QWidget* window) : QObject(window), window_(window), handle_(window->windowHandle()) {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
        handle_->installEventFilter(this);
        again_.setSingleShot(true);
        again_.setInterval(lookInterval);
        connect(&again_, &QTimer::timeout, this, [this] {
            ++looks_;
            correctOnceFramed();
        });
    }

    ~FrameCorrection() override {
        if (window_) window_->removeEventFilter(this);
        if (handle_) handle_->removeEventFilter(this);
    }

    FrameCorrection(const FrameCorrection&) = delete;
    FrameCorrection& operator=(const FrameCorrection&) = delete;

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
    // Looked for this long after the window is first exposed; without a window manager no
    // frame ever comes.
    static constexpr std::chrono::milliseconds lookInterval{100};
    static constexpr int mostLooks = 30;

    void correctOnceFramed() {
        if (!window_ || !handle_ || !window_->isVisible() || !handle_->isExposed()) return;
        QScreen* screen = window_->screen();
        if (!screen) return;
        QMargins real = frameMargins(window_);
        std::optional<QMargins> known = believable(real, screen);
        // Qt works the frame out once, and when it does so while the window manager is still
        // framing the window it keeps a frame none draws (0,0,-479,-475 for a window 480x475
        // in a frame not yet sized): the window manager's own word is read instead.
        if (!known && frameExtentsReader) {
            if (const auto extents = frameExtentsReader(window_)) {
                real = *extents;
                known = believable(real, screen);
            }
        }
        if (!known) {
            if (looks_ < mostLooks) {
                if (!again_.isActive()) again_.start();
                return;
            }
            if (real.isNull()) {
                stop();
                return;
            }
            // A frame no window manager draws (one Qt made up from what holds the window) is
            // not fitted to: the guess stands in for it.
            known = guessedFrame().margins;
        }
        QWidget* window = window_;
        // Done: the change below comes back here and finds nothing to do.
        stop();
        const QRect available = screen->availableGeometry();
        const QMargins frame = withRoundingRoom(*known, screen);
        const QRect inside = window->geometry();
        if (available.contains(inside.marginsAdded(frame))) return;
        const WindowFit fit =
            fitWindow(available, inside.size(), window->minimumSize(), frame, std::nullopt, screen->devicePixelRatio());
        if (fit.minimum != window->minimumSize()) window->setMinimumSize(fit.minimum);
        const QPoint corner = keptInside(available, fit.size.grownBy(frame), inside.topLeft() - topLeft(frame));
        window->setGeometry(QRect(corner + topLeft(frame), fit.size));
    }

    void stop() {
        again_.stop();
        if (window_) window_->removeEventFilter(this);
        if (handle_) handle_->removeEventFilter(this);
        window_ = nullptr;
        deleteLater();
    }

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    QTimer again_;
    int looks_ = 0;
};

}  // namespace

void setFrameExtentsReader(FrameExtentsReader reader) { frameExtentsReader = reader; }

bool isFramedWindow(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool && type != Qt::Sheet) return false;
    return !(widget->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint));
}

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
    const ExpectedFrame frame = expectedFrame(window, screen);
    const bool framed = !frameMargins(window).isNull();
    const QMargins margins = withRoundingRoom(frame.margins, screen);
    const WindowFit fit = fitWindow(available, size, window->minimumSize(), margins, centreOn, screen->devicePixelRatio());
    if (fit.minimum != window->minimumSize()) window->setMinimumSize(fit.minimum);
    QPoint corner = fit.origin;
    // A guessed frame makes room, but the window is centred as it is: where no frame comes
    // it is not pushed off the centre.
    if (frame.guessed) {
        corner = keptInside(available, fit.size.grownBy(margins),
                            centredOn(centreOn.value_or(available), fit.size) - topLeft(margins));
    }
    // Placed by its inside: until the window manager has framed a window Qt does not know its
    // frame, and move() would put the window's inside where its frame belongs, the title bar
    // above it.
    window->setGeometry(QRect(corner + topLeft(margins), fit.size));
    // The frame was only expected: it is checked once known. A window not made yet is placed
    // again as it is shown, and checked then.
    const bool watched =
        window->findChild<QObject*>(QLatin1String(FrameCorrection::name), Qt::FindDirectChildrenOnly) != nullptr;
    if (!framed && !frame.margins.isNull() && window->windowHandle() && !watched) new FrameCorrection(window);
}

}  // namespace velto::app
