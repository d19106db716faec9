#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QScopeGuard>

#include <algorithm>
#include <string>

#include "app/views/SheetSymbol.hpp"
#include "app/views/SymbolIcon.hpp"

namespace velto::app {
namespace {

// A square in the middle of the grid, in colours the tint must replace.
constexpr std::string_view square =
    svgDrawing<"<rect x=\"6\" y=\"6\" width=\"12\" height=\"12\" fill=\"red\" stroke=\"lime\" stroke-width=\"2\"/>">;

// Every painted pixel of `pixmap` is `tint`, rounding of premultiplied channels aside, and
// some are painted (nearly) fully.
void expectTintAlone(const QPixmap& pixmap, const QColor& tint, const std::string& where) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            strongest = std::max(strongest, colour.alpha());
            if (colour.alpha() < 32) continue;
            EXPECT_NEAR(colour.red(), tint.red(), 8) << where << " at " << x << "," << y;
            EXPECT_NEAR(colour.green(), tint.green(), 8) << where << " at " << x << "," << y;
            EXPECT_NEAR(colour.blue(), tint.blue(), 8) << where << " at " << x << "," << y;
            EXPECT_LE(colour.alpha(), tint.alpha()) << where << " at " << x << "," << y;
        }
    }
    EXPECT_GE(strongest, tint.alpha() * 9 / 10) << where;
}

TEST(SymbolIcon, ADrawingIsItsShapesInAnSvgDocumentOnTheGrid) {
    EXPECT_EQ(svgDrawing<"<circle cx=\"12\" cy=\"12\" r=\"4\"/>">,
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><circle cx=\"12\" cy=\"12\" "
              "r=\"4\"/></svg>");
    EXPECT_EQ(svgDrawing<"">, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"></svg>");
}

// Velto's drawings come out in the tint alone, at the size and density asked for, and an
// icon without a theme's counterpart holds exactly those drawings.
TEST(SymbolIcon, DrawsTheShapeInTheTintAtEverySizeAndDensity) {
    const QColor tint(30, 90, 200, 153);
    for (const qreal ratio : {1.0, 2.0}) {
        for (const int size : {16, 24, 48}) {
            const QPixmap pixmap = drawnSymbol(square, size, ratio, tint);
            EXPECT_EQ(pixmap.size(), QSize(size, size) * ratio);
            EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
            const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            const int side = image.width();
            EXPECT_EQ(image.pixelColor(side / 2, side / 2), tint) << size << " " << ratio;
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size << " " << ratio;
            expectTintAlone(pixmap, tint, std::to_string(size) + " px, ratio " + QString::number(ratio).toStdString());
        }
    }

    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("velto-test-no-such-theme"));
    const auto restore = qScopeGuard([&theme] { QIcon::setThemeName(theme); });
    const QIcon icon = symbolIcon(QStringLiteral("velto-test-no-such-icon"), square, tint);
    for (const int size : {16, 24, 32, 48}) {
        EXPECT_EQ(icon.pixmap(size, size).toImage(), drawnSymbol(square, size, 1.0, tint).toImage()) << size;
    }

    // A drawing alone, for normal and double-density screens.
    const QIcon drawn = symbolIcon(square, tint, 16);
    for (const qreal ratio : {1.0, 2.0}) {
        EXPECT_EQ(drawn.pixmap(QSize(16, 16), ratio).toImage(), drawnSymbol(square, 16, ratio, tint).toImage())
            << ratio;
    }
}

// Each sheet symbol at the sizes the sheets show it at, on screens of one, one and a half
// and two device pixels to a pixel.
TEST(SymbolIcon, EverySheetSymbolDrawsInTheTintAloneWhereTheSheetsShowIt) {
    using sheet::Symbol;
    struct Shown {
        Symbol symbol;
        int size;
    };
    const Shown shown[] = {{Symbol::asterisk, 9},  {Symbol::asteriskCircle, 12},      {Symbol::exclamationCircle, 12},
                           {Symbol::exclamationTriangle, 13}, {Symbol::exclamationTriangle, 15},
                           {Symbol::sparkles, 16}, {Symbol::document, 16},           {Symbol::documents, 16}};
    const QColor tint(190, 30, 40, 153);
    for (const auto& [symbol, size] : shown) {
        for (const qreal ratio : {1.0, 1.5, 2.0}) {
            const QPixmap pixmap = drawnSymbol(sheet::symbolDrawing(symbol), size, ratio, tint);
            const std::string where = "symbol " + std::to_string(static_cast<int>(symbol)) + " at " +
                                      std::to_string(size) + " px, ratio " + QString::number(ratio).toStdString();
            EXPECT_EQ(pixmap.size(), QSize(size, size) * ratio) << where;
            expectTintAlone(pixmap, tint, where);
        }
    }
}

}  // namespace
}  // namespace velto::app
