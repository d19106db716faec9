#pragma once

// The small symbols of the run sheet and the new-prompt sheet. They are Velto's own
// drawings, never the icon theme's, painted in the sheet's colours so that they read on a
// light and on a dark window.

#include <string_view>

namespace velto::app::sheet {

enum class Symbol {
    asterisk,             // "Required"
    asteriskCircle,       // a missing required input
    exclamationCircle,    // any other input issue, a blocking reason
    exclamationTriangle,  // an error
    sparkles,             // creating with a model
    document,             // the template
    documents,            // a copy of the output
};

// The SVG drawing of `symbol`, for SymbolIcon.
std::string_view symbolDrawing(Symbol symbol);

}  // namespace velto::app::sheet
