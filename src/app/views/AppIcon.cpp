/*
 * Builds the application icon from an SVG file in the installed data folders (or the source tree
 * when VELTO_SOURCE_RESOURCES_DIR is defined), falling back to theme icons when no file gives a
 * usable image. drawAppIcon reads the first valid SVG and rasterises the window sizes up front;
 * appIconFrom wraps those bytes and images in AppIconEngine, which draws other sizes on demand and
 * caches each pixmap. drawAppIconAhead can run that drawing through startOnWorker, so the one-time
 * build in appIcon() only waits for the result; it must be called before the first appIcon() to
 * have any effect.
 */
#include "app/views/AppIcon.hpp"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "app/model/Background.hpp"
#include "veltokit/defaults/InstalledData.hpp"

namespace velto::app {

namespace fs = std::filesystem;

// Order is priority: drawAppIcon takes the first usable file, so the source-tree copy is only
// reached when no data folder has one.
std::vector<fs::path> appIconCandidates() {
    std::vector<fs::path> candidates;
    for (const fs::path& folder : installed::dataFolderCandidates()) {
        candidates.push_back(folder / "Icons" / "velto-icon.svg");
    }
#ifdef VELTO_SOURCE_RESOURCES_DIR
    candidates.push_back(fs::path(VELTO_SOURCE_RESOURCES_DIR) / "Icons" / "velto-icon.svg");
#endif
    return candidates;
}

namespace {

// The sizes a window hands the desktop for a scalable icon.
constexpr int windowSizes[] = {16, 32, 64, 128};

// Fits the SVG's own size inside `asked` while keeping its aspect ratio, so the image may be
// smaller than asked: a 100x50 default asked at 32x32 gives 32x16. An empty default size or an
// empty request gives a null image.
QImage draw(QSvgRenderer& renderer, const QSize& asked) {
    QSize size = renderer.defaultSize();
    size.scale(asked, Qt::KeepAspectRatio);
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Draws from the SVG; the window sizes come drawn ahead.
class AppIconEngine final : public QIconEngine {
public:
    AppIconEngine(QByteArray svg, std::map<int, QImage> drawn) : svg_(std::move(svg)), drawn_(std::move(drawn)) {}

    // The cache key ignores the state. Pre-drawn images serve only square requests of a pre-drawn
    // width: 32x32 uses one, 32x16 is rendered. Modes other than Normal and Active, such as
    // Disabled, are restyled with the application palette.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const auto key = std::make_tuple(size.width(), size.height(), int(mode));
        if (const auto found = pixmaps_.find(key); found != pixmaps_.end()) return found->second;
        QImage image;
        if (const auto ahead = drawn_.find(size.width()); ahead != drawn_.end() && size.width() == size.height()) {
            image = ahead->second;
        } else {
            image = draw(renderer(), size);
        }
        QPixmap pixmap = QPixmap::fromImage(image);
        if (mode != QIcon::Normal && mode != QIcon::Active && !pixmap.isNull()) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        }
        pixmaps_.emplace(key, pixmap);
        return pixmap;
    }

    // Asks for device pixels and paints at logical size: a 16x16 rect at ratio 2 takes the
    // pre-drawn 32x32 and shows it 16x16, centred because a non-square SVG leaves gaps.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap shown = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        shown.setDevicePixelRatio(ratio);
        const QSizeF logical = QSizeF(shown.size()) / ratio;
        const QPointF corner(rect.x() + (rect.width() - logical.width()) / 2, rect.y() + (rect.height() - logical.height()) / 2);
        painter->drawPixmap(corner, shown);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        QSize actual = renderer().defaultSize();
        actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    // Only the bytes and pre-drawn images carry over; the copy builds its own renderer and pixmap
    // cache as needed.
    QIconEngine* clone() const override { return new AppIconEngine(svg_, drawn_); }
    QString key() const override { return QStringLiteral("velto-app-icon"); }
    bool isNull() override { return svg_.isEmpty(); }

private:
    // Built on first need, so a pixmap request served from pre-drawn images never parses the SVG.
    QSvgRenderer& renderer() {
        if (!renderer_) renderer_ = std::make_unique<QSvgRenderer>(svg_);
        return *renderer_;
    }

    QByteArray svg_;
    std::map<int, QImage> drawn_;
    std::unique_ptr<QSvgRenderer> renderer_;
    std::map<std::tuple<int, int, int>, QPixmap> pixmaps_;
};

std::optional<std::shared_future<AppIconDrawing>>& drawingAhead() {
    static std::optional<std::shared_future<AppIconDrawing>> ahead;
    return ahead;
}

}  // namespace

// Skips a path that is not a regular file, cannot be opened or is not a valid SVG. With no usable
// path it returns an empty drawing, which appIconFrom turns into the theme icon; the error_code
// keeps the file check from throwing.
AppIconDrawing drawAppIcon(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        QFile file(QString::fromStdString(candidate.string()));
        if (!file.open(QIODevice::ReadOnly)) continue;
        AppIconDrawing drawing{file.readAll(), {}};
        QSvgRenderer renderer(drawing.svg);
        // A file that is not an image moves on to the next place.
        if (!renderer.isValid() || renderer.defaultSize().isEmpty()) continue;
        for (const int size : windowSizes) drawing.drawn.emplace(size, draw(renderer, QSize(size, size)));
        return drawing;
    }
    return {};
}

QIcon appIconFrom(AppIconDrawing drawing) {
    if (drawing.svg.isEmpty()) {
        return QIcon::fromTheme(QStringLiteral("com.velto.app"), QIcon::fromTheme(QStringLiteral("media-record")));
    }
    return QIcon(new AppIconEngine(std::move(drawing.svg), std::move(drawing.drawn)));
}

QIcon loadAppIcon(const std::vector<fs::path>& candidates) { return appIconFrom(drawAppIcon(candidates)); }

void drawAppIconAhead() {
    // Only the first call starts the work.
    if (drawingAhead()) return;
    drawingAhead() = startOnWorker([] { return drawAppIcon(appIconCandidates()); });
}

const QIcon& appIcon() {
    static const QIcon icon = [] {
        const auto& ahead = drawingAhead();
        // get() waits for the worker when drawing was started ahead; otherwise the drawing runs
        // here. The result is built once, so drawAppIconAhead after this point changes nothing.
        return appIconFrom(ahead ? ahead->get() : drawAppIcon(appIconCandidates()));
    }();
    return icon;
}

}  // namespace velto::app
