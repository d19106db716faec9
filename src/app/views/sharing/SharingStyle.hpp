#pragma once

// The colours and text sizes of the share menu, the gist list and the tribe share sheet,
// taken from the current palette and font.

#include <QColor>
#include <QFont>
#include <QPalette>

#include <string_view>

class QLabel;
class QWidget;

namespace velto::app::sharing {

// Orange and blue that read on the window's background, light or dark.
QColor orangeColour(const QPalette& palette);
QColor blueColour(const QPalette& palette);

enum class TextStyle { largeTitle, title3, headline, body, callout, caption };
// `base` scaled to the style (relative to body text), with its weight.
QFont styledFont(const QFont& base, TextStyle style);
// A plain-text label in `style`, scaled to `parent`'s font.
QLabel* styledLabel(const QString& text, TextStyle style, QWidget* parent);

// The size of the symbol above a sheet's empty or finished state.
inline constexpr int largeSymbolSize = 40;

// A label whose `code` spans (between backticks) are set in the monospaced font.
QLabel* inlineCodeLabel(std::string_view text, QWidget* parent = nullptr);

}  // namespace velto::app::sharing
