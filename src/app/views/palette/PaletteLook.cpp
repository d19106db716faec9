#include "app/views/palette/PaletteLook.hpp"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <optional>
#include <map>
#include <tuple>

namespace velto::app::palettelook {

namespace {

QFont sized(const QFont& base, double delta, double minimum) {
    QFont font = base;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(std::max(minimum, base.pointSizeF() + delta));
    } else if (base.pixelSize() > 0) {
        font.setPixelSize(std::max(static_cast<int>(minimum * 4 / 3), base.pixelSize() + static_cast<int>(delta * 4 / 3)));
    }
    return font;
}

}  // namespace

QFont titleFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

QFont calloutFont(const QFont& base) { return sized(base, -0.5, 8); }

QFont captionFont(const QFont& base) { return sized(base, -1.5, 7.5); }

QFont badgeFont(const QFont& base) {
    QFont font = sized(base, -2, 7);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont headlineFont(const QFont& base) {
    QFont font = sized(base, 1, 9);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subheadlineFont(const QFont& base) { return sized(base, -0.5, 8); }

namespace {

// Line drawings on a 24-unit grid, for when the icon theme has no such icon: the palette's
// few symbols, in one colour.
void drawSymbol(QPainter& painter, std::string_view name, const QColor& colour) {
    QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == "media-playback-start") {
        painter.setBrush(colour);
        painter.drawPolygon(QPolygonF({QPointF(7, 4.5), QPointF(19.5, 12), QPointF(7, 19.5)}));
    } else if (name == "edit-copy") {
        painter.drawRoundedRect(QRectF(8.5, 8.5, 11, 12), 2, 2);
        painter.drawPolyline(QPolygonF({QPointF(15.5, 5.5), QPointF(15.5, 4.5), QPointF(5.5, 4.5), QPointF(4.5, 5.5),
                                        QPointF(4.5, 15.5), QPointF(5.5, 16.5)}));
    } else if (name == "document-edit") {
        painter.drawPolygon(QPolygonF({QPointF(5, 19), QPointF(6, 15), QPointF(16, 5), QPointF(19, 8), QPointF(9, 18)}));
        painter.drawLine(QPointF(14, 7), QPointF(17, 10));
    } else if (name == "list-add") {
        painter.drawLine(QPointF(12, 5), QPointF(12, 19));
        painter.drawLine(QPointF(5, 12), QPointF(19, 12));
    } else if (name == "view-refresh") {
        painter.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 280 * 16);
        painter.setBrush(colour);
        painter.drawPolygon(QPolygonF({QPointF(14.5, 3), QPointF(19.5, 6), QPointF(14, 9.5)}));
    } else if (name == "preferences-system") {
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            painter.save();
            painter.translate(12, 12);
            painter.rotate(45.0 * i);
            painter.drawLine(QPointF(0, -5.5), QPointF(0, -8.5));
            painter.restore();
        }
        painter.drawEllipse(QPointF(12, 12), 6, 6);
    } else if (name == "help-browser") {
        painter.drawEllipse(QPointF(12, 12), 8, 8);
        painter.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        for (int i = 0; i < 4; ++i) {
            painter.save();
            painter.translate(12, 12);
            painter.rotate(45.0 + 90.0 * i);
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -8));
            painter.restore();
        }
    } else if (name == "open-menu") {
        for (const double y : {7.0, 12.0, 17.0}) painter.drawLine(QPointF(5, y), QPointF(19, y));
    } else if (name == "edit-find") {
        painter.drawEllipse(QPointF(10.5, 10.5), 5.5, 5.5);
        painter.drawLine(QPointF(14.5, 14.5), QPointF(19.5, 19.5));
    } else if (name == "folder") {
        painter.drawPolygon(QPolygonF({QPointF(3.5, 6), QPointF(9, 6), QPointF(11, 8), QPointF(20.5, 8),
                                       QPointF(20.5, 18.5), QPointF(3.5, 18.5)}));
    } else if (name == "dialog-warning") {
        painter.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21, 19.5), QPointF(3, 19.5)}));
        painter.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(12, 17), 0.6, 0.6);
    } else if (name == "text-x-generic") {
        painter.drawPolygon(QPolygonF({QPointF(6, 3.5), QPointF(14, 3.5), QPointF(18.5, 8), QPointF(18.5, 20.5),
                                       QPointF(6, 20.5)}));
        for (const double y : {11.0, 14.0, 17.0}) painter.drawLine(QPointF(9, y), QPointF(15.5, y));
    } else if (name == "starred") {
        painter.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(14.6, 9), QPointF(20.5, 9.6), QPointF(16, 13.6),
                                       QPointF(17.3, 19.5), QPointF(12, 16.5), QPointF(6.7, 19.5), QPointF(8, 13.6),
                                       QPointF(3.5, 9.6), QPointF(9.4, 9)}));
    } else if (name == "document-send") {
        painter.drawPolyline(QPolygonF({QPointF(8, 10), QPointF(5.5, 10), QPointF(5.5, 20), QPointF(18.5, 20),
                                        QPointF(18.5, 10), QPointF(16, 10)}));
        painter.drawLine(QPointF(12, 14.5), QPointF(12, 3.5));
        painter.drawPolyline(QPolygonF({QPointF(8.5, 7), QPointF(12, 3.5), QPointF(15.5, 7)}));
    }
}

bool hasSymbol(std::string_view name) {
    for (const std::string_view known : {"media-playback-start", "edit-copy", "document-edit", "list-add", "view-refresh",
                                         "preferences-system", "help-browser", "open-menu", "edit-find", "folder",
                                         "dialog-warning", "text-x-generic", "document-send", "starred"}) {
        if (known == name) return true;
    }
    return false;
}

// The sizes each icon is drawn at, in both of its colours.
constexpr int drawnSizes[] = {16, 22, 24, 32, 48, 64};

// Adds one size of an icon, drawn in `colour` and, for a disabled button, faded as its text is.
template <class Draw>
void addDrawnSize(QIcon& icon, const Draw& draw, int size, const QColor& colour) {
    const QPixmap normal = draw(size, colour);
    if (normal.isNull()) return;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(draw(size, withOpacity(colour, 0.35)), QIcon::Disabled);
}

// An icon whose sizes are drawn the first time one is asked for: a window's first frame
// needs one size of each icon, not all of them. What it gives for a size is what the icon
// holding every drawn size gives: it draws the size that icon would pick (the smallest at
// least as large as asked, else the largest), or, at a scale other than the one it was
// made for, every size.
class DrawnIconEngine final : public QIconEngine {
public:
    // `draw` makes one size in one colour; `drawnSize` tells, without drawing, the size in
    // pixels that it makes (empty when there is none).
    using Draw = std::function<QPixmap(int size, const QColor& ink)>;
    using DrawnSize = std::function<QSize(int size)>;

    DrawnIconEngine(Draw draw, const DrawnSize& drawnSize, QColor colour)
        : draw_(std::make_shared<Draw>(std::move(draw))), colour_(std::move(colour)) {
        for (const int size : drawnSizes) sizes_.push_back({size, drawnSize(size), false});
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        prepare(size, scale);
        return drawn_.pixmap(scale > 1.0 ? size / scale : size, scale, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        prepare(size, 1.0);
        return drawn_.actualSize(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        const qreal scale = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (state != QIcon::Off || (mode != QIcon::Normal && mode != QIcon::Disabled)) return sizes;
        for (const Size& size : sizes_) {
            if (!size.pixels.isEmpty() && !sizes.contains(size.pixels)) sizes.push_back(size.pixels);
        }
        return sizes;
    }

    QIconEngine* clone() const override { return new DrawnIconEngine(*this); }

private:
    struct Size {
        int nominal;
        QSize pixels;
        bool drawn;
    };

    void prepare(const QSize& asked, qreal scale) {
        if (scale != 1.0) {
            for (Size& size : sizes_) drawSize(size);
            return;
        }
        const auto area = [](const QSize& size) { return qint64(size.width()) * size.height(); };
        const Size* best = nullptr;
        for (const Size& size : sizes_) {
            if (size.pixels.isEmpty()) continue;
            if (!best) {
                best = &size;
                continue;
            }
            const qint64 a = area(best->pixels);
            const qint64 b = area(size.pixels);
            const qint64 wanted = area(asked);
            const qint64 chosen = std::min(a, b) >= wanted ? std::min(a, b) : std::max(a, b);
            if (chosen == b) best = &size;
        }
        if (!best) return;
        // Sizes that come out alike are one entry of the icon: the last drawn one.
        const QSize pixels = best->pixels;
        for (Size& size : sizes_) {
            if (size.pixels == pixels) drawSize(size);
        }
    }

    void drawSize(Size& size) {
        if (size.drawn) return;
        size.drawn = true;
        addDrawnSize(drawn_, *draw_, size.nominal, colour_);
    }

    std::shared_ptr<Draw> draw_;
    QColor colour_;
    std::vector<Size> sizes_;
    QIcon drawn_;
};

}  // namespace

QIcon icon(std::string_view name, QStyle::StandardPixmap fallback, const QColor& colour, const QWidget* widget) {
    const QString themeName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QIcon themed = QIcon::fromTheme(themeName + QStringLiteral("-symbolic"));
    if (themed.isNull()) themed = QIcon::fromTheme(themeName);
    const qreal ratio = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
    if (themed.isNull() && !hasSymbol(name)) {
        const QStyle* style = widget ? widget->style() : QApplication::style();
        return style->standardIcon(fallback, nullptr, widget);
    }
    // Every palette opened draws the same icons: drawn once, they are shared. Icons drawn
    // anew each time would each leave their pixmaps in Qt's pixmap cache. Never freed: a
    // static map would destroy its pixmaps after the application object, which Qt forbids.
    static auto* const drawn = new std::map<std::tuple<QString, QString, QRgb, qreal>, QIcon>;
    const auto key = std::make_tuple(themeName, QIcon::themeName(), colour.rgba(), ratio);
    if (const auto found = drawn->find(key); found != drawn->end()) return found->second;
    const auto draw = [themed, name = std::string(name), ratio](int size, const QColor& ink) {
        QPixmap pixmap;
        if (!themed.isNull()) {
            // Theme icons are drawn for one background; their shape is kept and filled with
            // this palette's colour.
            pixmap = themed.pixmap(QSize(size, size), ratio);
            if (pixmap.isNull()) return pixmap;
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), ink);
        } else {
            pixmap = QPixmap(QSize(size, size) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(size / 24.0, size / 24.0);
            drawSymbol(painter, name, ink);
        }
        return pixmap;
    };
    const auto drawnSize = [&themed, ratio](int size) {
        if (themed.isNull()) return QSize(size, size) * ratio;
        return themed.actualSize(QSize(size, size));
    };
    QIcon result;
    if (ratio == 1.0 && qApp->devicePixelRatio() <= 1.0) {
        result = QIcon(new DrawnIconEngine(draw, drawnSize, colour));
    } else {
        for (const int size : drawnSizes) addDrawnSize(result, draw, size, colour);
    }
    drawn->emplace(key, result);
    return result;
}

namespace {

// The relative luminance of an opaque sRGB colour.
double luminance(const QColor& colour) {
    const auto linear = [](float channel) {
        return channel <= 0.04045F ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

constexpr double readableContrast = 4.5;

}  // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor over(const QColor& top, const QColor& bottom) {
    const float alpha = top.alphaF();
    const auto mix = [alpha](float upper, float lower) { return upper * alpha + lower * (1 - alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

QColor badgeFill(PromptBadgeKind kind) {
    const RgbColour tint = badgeBackgroundColour(kind);
    return withOpacity(QColor(tint.red, tint.green, tint.blue), badgeBackgroundOpacity);
}

QColor badgeLetterInk(PromptBadgeKind kind, const QColor& backdrop) {
    const RgbColour own = badgeLetterColour(kind);
    const QColor letter(own.red, own.green, own.blue);
    const QColor behind = over(badgeFill(kind), backdrop);
    if (contrastRatio(letter, behind) >= readableContrast) return letter;
    // The hue and saturation stay; the lightness moves, towards black or towards white,
    // whichever reads sooner.
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    letter.getHslF(&hue, &saturation, &lightness);
    std::optional<QColor> best;
    float bestDistance = 2;
    for (const float direction : {-1.0F, 1.0F}) {
        for (float step = 0.005F; step <= 1; step += 0.005F) {
            const float candidate = lightness + direction * step;
            if (candidate < 0 || candidate > 1) break;
            const QColor shade = QColor::fromHslF(hue, saturation, candidate).toRgb();
            if (contrastRatio(shade, behind) < readableContrast) continue;
            if (step < bestDistance) {
                best = shade;
                bestDistance = step;
            }
            break;
        }
    }
    // Black or white always reads on one of them.
    if (!best) return luminance(behind) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    return *best;
}

}  // namespace velto::app::palettelook
