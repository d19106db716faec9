/*
 * Maps each Symbol to an icon-theme name and a built-in SVG drawing, and hands both with the tint
 * to symbolIcon. The drawing is there for when the theme has no icon of that name. The switch in
 * drawing has one case per enumerator, so every value used in the code gets a pair. Some theme
 * names are shared: copy and copyFilled, and globe and browser, look alike whenever the theme
 * supplies the icon.
 */
#include "app/views/sharing/SharingSymbol.hpp"

#include <QString>

#include <string_view>

#include "app/views/SymbolIcon.hpp"

namespace velto::app::sharing {

namespace {

// One symbol's two sources: the freedesktop-style theme name tried first, and the fallback SVG
// markup.
struct SymbolDrawing {
    // A string literal, converted as Latin-1 in symbol.
    const char* themeName;
    // The markup fragment yielded by svgDrawing, which takes it as a template argument, so each
    // drawing is fixed at compile time.
    std::string_view svg;
};

// Shared outline attributes: black, 2 units wide, round ends and joins. Shapes without a fill
// attribute get SVG's default black fill, so every drawing is in one colour, and the tint comes
// from symbolIcon's argument.
#define VELTO_STROKE \
    "fill=\"none\" stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\""

// Drawings for when the icon theme has no symbol of that name.
SymbolDrawing drawing(Symbol symbol) {
    // Each case returns directly. Coordinates in every drawing fall between 0 and 24, and wrench
    // and gear set their own stroke widths instead of the macro.
    switch (symbol) {
        case Symbol::share:
            return {"emblem-shared-symbolic",
                    svgDrawing<"<path d=\"M12 2 L7 7 H10.8 V15 H13.2 V7 H17 Z\"/>"
                               "<path " VELTO_STROKE " d=\"M8 10 H6 V21 H18 V10 H16\"/>">};
        case Symbol::copy:
            return {"edit-copy-symbolic",
                    svgDrawing<"<path " VELTO_STROKE
                               " d=\"M8 6 V4 A2 2 0 0 1 10 2 H19 A2 2 0 0 1 21 4 V15 A2 2 0 0 1 19 17 H17\"/>"
                               "<rect " VELTO_STROKE " x=\"3\" y=\"7\" width=\"13\" height=\"15\" rx=\"2\"/>">};
        case Symbol::copyFilled:
            return {"edit-copy-symbolic",
                    svgDrawing<"<path " VELTO_STROKE
                               " d=\"M8 6 V4 A2 2 0 0 1 10 2 H19 A2 2 0 0 1 21 4 V15 A2 2 0 0 1 19 17 H17\"/>"
                               "<rect x=\"2\" y=\"6\" width=\"15\" height=\"17\" rx=\"2.5\"/>">};
        case Symbol::link:
            return {"insert-link-symbolic",
                    svgDrawing<"<path " VELTO_STROKE
                               " d=\"M10 14 A4 4 0 0 1 10 8.3 L13 5.3 A4 4 0 0 1 18.7 11 L17.2 12.5\"/>"
                               "<path " VELTO_STROKE
                               " d=\"M14 10 A4 4 0 0 1 14 15.7 L11 18.7 A4 4 0 0 1 5.3 13 L6.8 11.5\"/>">};
        case Symbol::forwardCircle:
            return {"go-next-symbolic",
                    svgDrawing<"<circle " VELTO_STROKE " cx=\"12\" cy=\"12\" r=\"10\"/>"
                               "<path " VELTO_STROKE " d=\"M10.5 7.5 L15 12 L10.5 16.5\"/>">};
        // An SVG arc whose start and end points coincide is not drawn, so the outer circle ends at
        // 12.01 and the inner one at 11.99. With evenodd, the inner subpath cuts a hole out of the
        // outer one.
        case Symbol::lifepreserver:
            return {"help-faq-symbolic",
                    svgDrawing<"<path fill-rule=\"evenodd\" d=\"M12 1.5 A10.5 10.5 0 1 0 12.01 1.5 "
                               "Z M12 6 A6 6 0 1 1 11.99 6 Z\"/>">};
        case Symbol::wrench:
            return {"preferences-other-symbolic",
                    svgDrawing<"<path fill=\"none\" stroke=\"black\" stroke-width=\"3.2\" stroke-linecap=\"round\" "
                               "d=\"M4 20 L12.5 11.5\"/>"
                               "<path fill=\"none\" stroke=\"black\" stroke-width=\"2.5\" d=\"M12.5 11.5 A5 5 0 1 1 19 "
                               "5.2 L16 8 L16.5 9.5 L18 10 L20.8 7.1 A5 5 0 0 1 12.5 11.5\"/>">};
        case Symbol::lock:
            return {"changes-prevent-symbolic",
                    svgDrawing<"<path " VELTO_STROKE " d=\"M8 10 V7 A4 4 0 0 1 16 7 V10\"/>"
                               "<rect x=\"5\" y=\"10\" width=\"14\" height=\"11\" rx=\"2\"/>">};
        case Symbol::globe:
            return {"web-browser-symbolic",
                    svgDrawing<"<circle " VELTO_STROKE " cx=\"12\" cy=\"12\" r=\"10\"/>"
                               "<ellipse " VELTO_STROKE " cx=\"12\" cy=\"12\" rx=\"4\" ry=\"10\"/>"
                               "<path " VELTO_STROKE " d=\"M2 12 H22 M4 7 H20 M4 17 H20\"/>">};
        case Symbol::gear:
            return {"emblem-system-symbolic",
                    svgDrawing<"<circle fill=\"none\" stroke=\"black\" stroke-width=\"3\" cx=\"12\" cy=\"12\" r=\"6\"/>"
                               "<path fill=\"none\" stroke=\"black\" stroke-width=\"3.2\" d=\"M12 1.5 V6 M12 18 V22.5 "
                               "M1.5 12 H6 M18 12 H22.5 M4.6 4.6 L7.8 7.8 M16.2 16.2 L19.4 19.4 M4.6 19.4 L7.8 16.2 "
                               "M16.2 7.8 L19.4 4.6\"/>">};
        case Symbol::personAdd:
            return {"contact-new-symbolic",
                    svgDrawing<"<circle cx=\"9\" cy=\"7\" r=\"4\"/>"
                               "<path d=\"M1.5 21 A7.5 7 0 0 1 16.5 21 Z\"/>"
                               "<path " VELTO_STROKE " d=\"M19.5 8 V14 M16.5 11 H22.5\"/>">};
        case Symbol::reload:
            return {"view-refresh-symbolic",
                    svgDrawing<"<path " VELTO_STROKE " d=\"M20 12 A8 8 0 1 1 17.66 6.34\"/>"
                               "<path d=\"M21.5 2.5 V10 H14 Z\"/>">};
        case Symbol::browser:
            return {"web-browser-symbolic",
                    svgDrawing<"<circle " VELTO_STROKE " cx=\"12\" cy=\"12\" r=\"10\"/>"
                               "<path d=\"M16.5 7.5 L13.4 13.4 L7.5 16.5 L10.6 10.6 Z\"/>">};
        case Symbol::trash:
            return {"user-trash-symbolic",
                    svgDrawing<"<path " VELTO_STROKE " d=\"M3 6 H21 M9 6 V3.5 H15 V6\"/>"
                               "<path " VELTO_STROKE " d=\"M5.5 6 L6.7 21 H17.3 L18.5 6\"/>"
                               "<path " VELTO_STROKE " d=\"M10 10 V17 M14 10 V17\"/>">};
        // evenodd makes the two small rectangles cut holes in the triangle instead of filling over
        // it.
        case Symbol::warning:
            return {"dialog-warning-symbolic",
                    svgDrawing<"<path fill-rule=\"evenodd\" d=\"M12 1.5 L23.5 22 H0.5 Z M10.8 8.5 H13.2 V15.5 H10.8 Z "
                               "M10.8 17.2 H13.2 V19.6 H10.8 Z\"/>">};
        case Symbol::documentSearch:
            return {"edit-find-symbolic",
                    svgDrawing<"<path " VELTO_STROKE
                               " d=\"M13 22 H5 A1.5 1.5 0 0 1 3.5 20.5 V3.5 A1.5 1.5 0 0 1 5 2 H13 L18.5 7.5 V10\"/>"
                               "<path " VELTO_STROKE " d=\"M7 8 H11 M7 12 H10\"/>"
                               "<circle " VELTO_STROKE " cx=\"15.5\" cy=\"15.5\" r=\"3.5\"/>"
                               "<path " VELTO_STROKE " d=\"M18 18 L21.5 21.5\"/>">};
        case Symbol::people:
            return {
                "system-users-symbolic",
                svgDrawing<"<circle cx=\"12\" cy=\"7\" r=\"3.5\"/><path d=\"M5.5 20 A6.5 6.5 0 0 1 18.5 20 Z\"/>"
                           "<circle cx=\"4.5\" cy=\"9.5\" r=\"2.5\"/>"
                           "<path d=\"M0 19 A4.5 4.5 0 0 1 7 15.5 L5.5 19 Z\"/>"
                           "<circle cx=\"19.5\" cy=\"9.5\" r=\"2.5\"/>"
                           "<path d=\"M24 19 A4.5 4.5 0 0 0 17 15.5 L18.5 19 Z\"/>">};
        // As with the warning symbol, evenodd turns the inner rectangles into holes in the
        // outline.
        case Symbol::shield:
            return {"security-low-symbolic",
                    svgDrawing<"<path fill-rule=\"evenodd\" d=\"M12 1.5 L21 5 V11 C21 16.5 17 20.5 12 22.5 C7 20.5 3 "
                               "16.5 3 11 V5 Z "
                               "M10.9 6.5 H13.1 V13.5 H10.9 Z M10.9 15.3 H13.1 V17.5 H10.9 Z\"/>">};
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return {"", svgDrawing<"">};
}

#undef VELTO_STROKE

}  // namespace

// Resolves the drawing first, then lets symbolIcon choose between the theme icon and the drawing.
QIcon symbol(Symbol which, const QColor& tint) {
    const SymbolDrawing found = drawing(which);
    return symbolIcon(QString::fromLatin1(found.themeName), found.svg, tint);
}

}  // namespace velto::app::sharing
