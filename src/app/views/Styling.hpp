#pragma once

// The two styling helpers the views share. Each is the plain Qt form of a look that has no
// Linux counterpart, following the desktop's light or dark palette.

class QPushButton;
class QWidget;

namespace velto::app {

// A rounded panel behind the widget's contents, in the palette's alternate base colour with
// a thin mid-tone border, repainted from the current palette whenever it paints.
void veltoGlassEffect(QWidget* widget, int cornerRadius);

// The primary look: the button filled with its palette's highlight colour, kept in step
// when the palette changes (a switch between light and dark).
void veltoGlassProminentButtonStyle(QPushButton* button);

}  // namespace velto::app
