#include "app/views/SheetSymbol.hpp"

#include "app/views/SymbolIcon.hpp"

namespace velto::app::sheet {

// Each drawing's strokes suit the size the sheets show it at (the asterisk 9 pixels, the
// circles 12, the triangle 13 and 15, the others 16): 1.2 pixels at the smaller sizes, an
// eleventh of the size at the larger.
std::string_view symbolDrawing(Symbol symbol) {
    switch (symbol) {
        case Symbol::asterisk:
            return svgDrawing<R"(<path fill="none" stroke="black" stroke-width="3.52" stroke-linecap="round" )"
                              R"(d="M12 3.36 L12 20.64"/>)"
                              R"(<path fill="none" stroke="black" stroke-width="3.52" stroke-linecap="round" )"
                              R"(d="M19.4825 7.68 L4.5175 16.32"/>)"
                              R"(<path fill="none" stroke="black" stroke-width="3.52" stroke-linecap="round" )"
                              R"(d="M19.4825 16.32 L4.5175 7.68"/>)">;
        case Symbol::asteriskCircle:
            return svgDrawing<R"(<circle fill="none" stroke="black" stroke-width="2.4" cx="12" cy="12" r="9.84"/>)"
                              R"(<path fill="none" stroke="black" stroke-width="2.4" stroke-linecap="round" )"
                              R"(d="M12 6.72 L12 17.28"/>)"
                              R"(<path fill="none" stroke="black" stroke-width="2.4" stroke-linecap="round" )"
                              R"(d="M16.5726 9.36 L7.4274 14.64"/>)"
                              R"(<path fill="none" stroke="black" stroke-width="2.4" stroke-linecap="round" )"
                              R"(d="M16.5726 14.64 L7.4274 9.36"/>)">;
        case Symbol::exclamationCircle:
            return svgDrawing<R"(<circle fill="none" stroke="black" stroke-width="2.4" cx="12" cy="12" r="9.84"/>)"
                              R"(<path fill="none" stroke="black" stroke-width="2.4" stroke-linecap="round" )"
                              R"(d="M12 5.76 L12 12.9984"/>)"
                              R"(<circle cx="12" cy="17.04" r="1.488"/>)">;
        case Symbol::exclamationTriangle:
            // A filled triangle with the mark cut out of it, then its outline, which rounds
            // its corners.
            return svgDrawing<R"(<path fill-rule="evenodd" d="M12 1.44 L23.52 22.08 L0.48 22.08 Z )"
                              R"(M10.9091 8.16 A1.0909 1.0909 0 0 1 13.0909 8.16 L13.0909 15.12 )"
                              R"(A1.0909 1.0909 0 0 1 10.9091 15.12 Z )"
                              R"(M10.6473 19.0691 A1.3527 1.3527 0 0 1 13.3527 19.0691 )"
                              R"(A1.3527 1.3527 0 0 1 10.6473 19.0691 Z"/>)"
                              R"(<path fill="none" stroke="black" stroke-width="1.7455" stroke-linejoin="round" )"
                              R"(d="M12 1.44 L23.52 22.08 L0.48 22.08 Z"/>)">;
        case Symbol::sparkles:
            // Two four-pointed stars, a large one and a small one above it to the right.
            return svgDrawing<R"(<path d="M8.64 4.8 Q11.0592 11.712 17.28 14.4 Q11.0592 17.088 8.64 24 )"
                              R"(Q6.2208 17.088 0 14.4 Q6.2208 11.712 8.64 4.8 Z )"
                              R"(M19.44 0 Q20.7168 3.6288 24 5.04 Q20.7168 6.4512 19.44 10.08 )"
                              R"(Q18.1632 6.4512 14.88 5.04 Q18.1632 3.6288 19.44 0 Z"/>)">;
        case Symbol::document:
            // A page with a folded corner and three lines of text.
            return svgDrawing<R"(<path fill="none" stroke="black" stroke-width="2.1818" stroke-linecap="round" )"
                              R"(stroke-linejoin="round" d="M4.9309 2.0509 L14.1207 2.0509 L19.0691 6.9993 )"
                              R"(L19.0691 21.9491 L4.9309 21.9491 Z )"
                              R"(M8.2909 11.0051 L15.7091 11.0051 M8.2909 14.3878 L15.7091 14.3878 )"
                              R"(M8.2909 17.7705 L15.7091 17.7705"/>)">;
        case Symbol::documents:
            // Two cards, the front one hiding a corner of the one behind, whose corners are
            // cut in two facets.
            return svgDrawing<R"(<path fill="none" stroke="black" stroke-width="2.1818" stroke-linejoin="round" )"
                              R"(d="M3.0109 3.4909 L3.4327 2.4727 L4.4509 2.0509 L13.9078 2.0509 L14.926 2.4727 )"
                              R"(L15.3478 3.4909 L15.3478 7.2244 L10.4204 7.2244 L9.4021 7.6462 L8.9804 8.6644 )"
                              R"(L8.9804 16.7756 L4.4509 16.7756 L3.4327 16.3538 L3.0109 15.3356 Z"/>)"
                              R"(<rect fill="none" stroke="black" stroke-width="2.1818" x="8.9804" y="7.2244" )"
                              R"(width="12.3369" height="14.7247" rx="1.44"/>)">;
    }
    return svgDrawing<"">;
}

}  // namespace velto::app::sheet
