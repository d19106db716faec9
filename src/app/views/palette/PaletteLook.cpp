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
#include <utility>

#include "app/views/SymbolIcon.hpp"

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

// Drawings on a 24-unit grid for when the icon theme has no such icon: the palette's few
// symbols.
#define VELTO_LINE \
    "fill=\"none\" stroke=\"black\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\""
#define VELTO_SOLID "stroke=\"black\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\""

constexpr std::pair<std::string_view, std::string_view> drawings[] = {
    {"media-playback-start", svgDrawing<"<path " VELTO_SOLID " d=\"M7 4.5 L19.5 12 L7 19.5 Z\"/>">},
    {"edit-copy", svgDrawing<"<rect " VELTO_LINE " x=\"8.5\" y=\"8.5\" width=\"11\" height=\"12\" rx=\"2\"/>"
                             "<path " VELTO_LINE " d=\"M15.5 5.5 L15.5 4.5 L5.5 4.5 L4.5 5.5 L4.5 15.5 L5.5 16.5\"/>">},
    {"document-edit", svgDrawing<"<path " VELTO_LINE " d=\"M5 19 L6 15 L16 5 L19 8 L9 18 Z\"/>"
                                 "<path " VELTO_LINE " d=\"M14 7 L17 10\"/>">},
    {"list-add", svgDrawing<"<path " VELTO_LINE " d=\"M12 5 L12 19\"/><path " VELTO_LINE " d=\"M5 12 L19 12\"/>">},
    {"view-refresh",
     svgDrawing<"<path " VELTO_LINE " d=\"M15.5008 5.937 C14.471 5.3411 13.2754 5 12 5 C8.134 5 5 8.134 5 12 "
                "C5 15.866 8.134 19 12 19 C15.0245 19 17.6009 17.0819 18.5793 14.3958\"/>"
                "<path " VELTO_SOLID " d=\"M14.5 3 L19.5 6 L14 9.5 Z\"/>">},
    {"preferences-system",
     svgDrawing<"<circle " VELTO_LINE " cx=\"12\" cy=\"12\" r=\"3\"/>"
                "<path " VELTO_LINE " d=\"M12 6.5 L12 3.5 M15.8891 8.1109 L18.0104 5.9896 M17.5 12 L20.5 12 "
                "M15.8891 15.8891 L18.0104 18.0104 M12 17.5 L12 20.5 M8.1109 15.8891 L5.9896 18.0104 "
                "M6.5 12 L3.5 12 M8.1109 8.1109 L5.9896 5.9896\"/>"
                "<circle " VELTO_LINE " cx=\"12\" cy=\"12\" r=\"6\"/>">},
    {"help-browser",
     svgDrawing<"<circle " VELTO_LINE " cx=\"12\" cy=\"12\" r=\"8\"/>"
                "<circle " VELTO_LINE " cx=\"12\" cy=\"12\" r=\"3.5\"/>"
                "<path " VELTO_LINE " d=\"M14.4749 9.5251 L17.6569 6.3431 M14.4749 14.4749 L17.6569 17.6569 "
                "M9.5251 14.4749 L6.3431 17.6569 M9.5251 9.5251 L6.3431 6.3431\"/>">},
    {"open-menu", svgDrawing<"<path " VELTO_LINE " d=\"M5 7 L19 7 M5 12 L19 12 M5 17 L19 17\"/>">},
    {"edit-find", svgDrawing<"<circle " VELTO_LINE " cx=\"10.5\" cy=\"10.5\" r=\"5.5\"/>"
                             "<path " VELTO_LINE " d=\"M14.5 14.5 L19.5 19.5\"/>">},
    {"folder", svgDrawing<"<path " VELTO_LINE " d=\"M3.5 6 L9 6 L11 8 L20.5 8 L20.5 18.5 L3.5 18.5 Z\"/>">},
    {"dialog-warning", svgDrawing<"<path " VELTO_LINE " d=\"M12 3.5 L21 19.5 L3 19.5 Z\"/>"
                                  "<path " VELTO_LINE " d=\"M12 9.5 L12 14\"/>"
                                  "<circle " VELTO_SOLID " cx=\"12\" cy=\"17\" r=\"0.6\"/>">},
    {"text-x-generic", svgDrawing<"<path " VELTO_LINE " d=\"M6 3.5 L14 3.5 L18.5 8 L18.5 20.5 L6 20.5 Z\"/>"
                                  "<path " VELTO_LINE " d=\"M9 11 L15.5 11 M9 14 L15.5 14 M9 17 L15.5 17\"/>">},
    {"starred", svgDrawing<"<path " VELTO_LINE " d=\"M12 3.5 L14.6 9 L20.5 9.6 L16 13.6 L17.3 19.5 L12 16.5 "
                           "L6.7 19.5 L8 13.6 L3.5 9.6 L9.4 9 Z\"/>">},
    {"document-send", svgDrawing<"<path " VELTO_LINE " d=\"M8 10 L5.5 10 L5.5 20 L18.5 20 L18.5 10 L16 10\"/>"
                                 "<path " VELTO_LINE " d=\"M12 14.5 L12 3.5\"/>"
                                 "<path " VELTO_LINE " d=\"M8.5 7 L12 3.5 L15.5 7\"/>">},
};

#undef VELTO_SOLID
#undef VELTO_LINE

// Velto's drawing of the icon `name`; empty when there is none.
std::string_view drawingOf(std::string_view name) {
    for (const auto& [known, svg] : drawings) {
        if (known == name) return svg;
    }
    return {};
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
    const std::string_view drawing = drawingOf(name);
    if (themed.isNull() && drawing.empty()) {
        const QStyle* style = widget ? widget->style() : QApplication::style();
        return style->standardIcon(fallback, nullptr, widget);
    }
    // Every palette opened draws the same icons: drawn once, they are shared. Icons drawn
    // anew each time would each leave their pixmaps in Qt's pixmap cache. Never freed: a
    // static map would destroy its pixmaps after the application object, which Qt forbids.
    static auto* const drawn = new std::map<std::tuple<QString, QString, QRgb, qreal>, QIcon>;
    const auto key = std::make_tuple(themeName, QIcon::themeName(), colour.rgba(), ratio);
    if (const auto found = drawn->find(key); found != drawn->end()) return found->second;
    const auto draw = [themed, drawing, ratio](int size, const QColor& ink) {
        // Theme icons are drawn for one background; their shape is kept and filled with this
        // palette's colour.
        if (!themed.isNull()) return tinted(themed.pixmap(QSize(size, size), ratio), ink);
        return drawnSymbol(drawing, size, ratio, ink);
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
