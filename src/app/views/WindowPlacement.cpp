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
#include <cstdlib>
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

// The frame around a window the window manager has framed: its own word where it is read
// (whole device pixels, the same wherever the window lies), else Qt's, whose edges are each
// rounded to logical pixels at 150 % (a pixel more or less as the window moves, which would
// centre it a pixel apart each time).
std::optional<QMargins> knownFrame(const QWidget* window, const QScreen* screen) {
    if (frameExtentsReader) {
        if (const auto extents = frameExtentsReader(window)) {
            if (const auto told = believable(*extents, screen)) return told;
        }
    }
    return believable(frameMargins(window), screen);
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
    if (const auto own = knownFrame(window, screen)) return {*own};
    // Platforms without a window manager know their frame from the start.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return {};
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || !isFramedWindow(other)) continue;
        if (const auto known = knownFrame(other, screen)) return {*known};
    }
    return guessedFrame();
}

QPoint topLeft(const QMargins& margins) { return {margins.left(), margins.top()}; }

// What `window` is centred on within `available`: the window it belongs to (a sheet's), as
// long as that window is on this screen; else the area itself (nothing).
std::optional<QRect> centreFor(const QWidget* window, const QRect& available) {
    if (const QWidget* parent = window->parentWidget()) {
        const QWidget* owner = parent->window();
        if (owner->isVisible() && available.intersects(owner->frameGeometry())) return owner->frameGeometry();
    }
    return std::nullopt;
}

// Whether a window still lies where it was put: the window manager and Qt's rounding to
// device pixels (at 150 %) may move it a pixel, a person dragging it moves it more.
bool stillAt(const QRect& now, const QRect& placed) {
    constexpr int rounding = 2;
    return std::abs(now.x() - placed.x()) <= rounding && std::abs(now.y() - placed.y()) <= rounding &&
           std::abs(now.width() - placed.width()) <= rounding && std::abs(now.height() - placed.height()) <= rounding;
}

// Watches a window placed with an expected frame until the window manager's real frame is
// known. A window still where it was placed is then placed again with that frame, so that it
// ends where it goes whenever it is placed, whichever of the frame and the placing came
// first; one moved since is made to fit the screen with that frame where it did not, as near
// its place as it can. Qt learns of the frame without telling the window: it is looked for as
// the window is exposed, moved or resized, and for a while after it is first exposed.
class FrameCorrection final : public QObject {
public:
    static constexpr const char* name = "veltoFrameCorrection";

    // The window's inside as it was last placed.
    void placedAt(const QRect& inside) { placed_ = inside; }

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
    // Looked for on a clock this long after the window is first exposed, then only as it is
    // moved, resized or exposed; without a window manager no frame ever comes.
    static constexpr std::chrono::milliseconds lookInterval{100};
    static constexpr int mostLooks = 30;

    void correctOnceFramed() {
        if (!window_ || !handle_ || !window_->isVisible() || !handle_->isExposed()) return;
        QScreen* screen = window_->screen();
        if (!screen) return;
        // Qt works the frame out once, and when it does so while the window manager is still
        // framing the window it keeps a frame none draws (0,0,-479,-475 for a window 480x475
        // in a frame not yet sized): the window manager's own word comes first.
        std::optional<QMargins> known = knownFrame(window_, screen);
        const std::optional<QMargins> told = frameExtentsReader ? frameExtentsReader(window_) : std::nullopt;
        const QMargins real = told.value_or(frameMargins(window_));
        bool guessed = false;
        if (!known) {
            if (looks_ < mostLooks) {
                if (!again_.isActive()) again_.start();
                return;
            }
            // No frame yet: none may ever come (no window manager), or it comes late on a
            // loaded machine, as the window is moved or exposed once more.
            if (real.isNull()) return;
            // A frame no window manager draws (one Qt made up from what holds the window) is
            // not fitted to: the guess stands in for it.
            known = guessedFrame().margins;
            guessed = true;
        }
        QWidget* window = window_;
        const std::optional<QRect> placed = placed_;
        // Done: the change below comes back here and finds nothing to do.
        stop();
        const QRect available = screen->availableGeometry();
        const QMargins frame = withRoundingRoom(*known, screen);
        const QRect inside = window->geometry();
        if (!guessed && placed && stillAt(inside, *placed)) {
            const WindowFit fit = fitWindow(available, inside.size(), window->minimumSize(), frame,
                                            centreFor(window, available), screen->devicePixelRatio());
            if (fit.minimum != window->minimumSize()) window->setMinimumSize(fit.minimum);
            const QRect target(fit.origin + topLeft(frame), fit.size);
            if (target != inside) window->setGeometry(target);
            return;
        }
        if (available.contains(inside.marginsAdded(frame))) return;
        const WindowFit fit =
            fitWindow(available, inside.size(), window->minimumSize(), frame, std::nullopt, screen->devicePixelRatio());
        if (fit.minimum != window->minimumSize()) window->setMinimumSize(fit.minimum);
        const QPoint corner = keptInside(available, fit.size.grownBy(frame), inside.topLeft() - topLeft(frame));
        window->setGeometry(QRect(corner + topLeft(frame), fit.size));
    }

    void stop() {
        // A window placed again from now on is watched anew.
        setObjectName(QString());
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
    std::optional<QRect> placed_;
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
    const std::optional<QRect> centreOn = centreFor(window, available);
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
    // again as it is shown, and checked then. Placed again while it is watched, it is placed
    // again from there once its frame is known.
    auto* watched = static_cast<FrameCorrection*>(
        window->findChild<QObject*>(QLatin1String(FrameCorrection::name), Qt::FindDirectChildrenOnly));
    if (!watched && !framed && !frame.margins.isNull() && window->windowHandle()) watched = new FrameCorrection(window);
    if (watched) watched->placedAt(window->geometry());
}

}  // namespace velto::app
