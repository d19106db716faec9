#pragma once

// Monochrome symbols that follow the palette the way text does: the icon theme's symbolic
// icon when the theme has one, else a drawing shipped with Velto, recoloured in the tint.
// Velto's drawings are SVG documents on a 24-unit grid whose painted parts make the shape;
// their colour does not matter. `svgDrawing` makes one of them from its shapes.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace velto::app {

namespace drawingtext {

// A string literal as a template argument.
template <std::size_t size>
struct Literal {
    consteval Literal(const char (&text)[size]) { std::copy_n(text, size, chars.begin()); }
    std::array<char, size> chars{};
};

inline constexpr std::string_view opening = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)";
inline constexpr std::string_view closing = "</svg>";

template <Literal shapes>
inline constexpr auto document = [] {
    constexpr std::size_t length = shapes.chars.size() - 1;  // without the terminating null
    std::array<char, opening.size() + length + closing.size()> text{};
    auto end = std::copy(opening.begin(), opening.end(), text.begin());
    end = std::copy_n(shapes.chars.begin(), length, end);
    std::copy(closing.begin(), closing.end(), end);
    return text;
}();

}  // namespace drawingtext

// The SVG document of a drawing on the 24-unit grid made of `shapes` (SVG elements), put
// together when compiling: svgDrawing<"<circle cx=\"12\" cy=\"12\" r=\"4\"/>">.
template <drawingtext::Literal shapes>
inline constexpr std::string_view svgDrawing{drawingtext::document<shapes>.data(),
                                             drawingtext::document<shapes>.size()};

// `themeName` from the icon theme, else the drawing `fallbackSvg`, painted in `tint`.
QIcon symbolIcon(const QString& themeName, std::string_view fallbackSvg, const QColor& tint);

// The drawing `svg` alone, whatever the icon theme holds, painted in `tint`, `size`
// device-independent pixels square, for normal and double-density screens.
QIcon symbolIcon(std::string_view svg, const QColor& tint, int size);

// The drawing `svg` in `tint`, `size` device-independent pixels square, for a screen with
// `ratio` device pixels to one of those.
QPixmap drawnSymbol(std::string_view svg, int size, qreal ratio, const QColor& tint);

// `shape` with its coverage kept and its colour taken from `tint`.
QPixmap tinted(QPixmap shape, const QColor& tint);

}  // namespace velto::app
