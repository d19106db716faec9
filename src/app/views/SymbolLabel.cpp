/*
 * Paints a sheet symbol as a fixed-size square widget, drawing it anew at each paint in the chosen
 * colour, or else in the palette's secondary text colour.
 */
#include "app/views/SymbolLabel.hpp"

#include <QPainter>

#include <algorithm>

#include "app/views/SymbolIcon.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app::sheet {

SymbolLabel::SymbolLabel(Symbol symbol, int size, QWidget* parent) : QWidget(parent), symbol_(symbol), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(Symbol symbol) {
    // An unchanged symbol skips the repaint.
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void SymbolLabel::setColour(std::optional<QColor> colour) {
    colour_ = std::move(colour);
    update();
}

QSize SymbolLabel::sizeHint() const { return {size_, size_}; }

void SymbolLabel::paintEvent(QPaintEvent*) {
    // Draws the largest square the widget holds, centred: for example, 40x30 gives side 30, drawn
    // at (5, 0).
    const int side = std::min(width(), height());
    const QPixmap drawn = drawnSymbol(symbolDrawing(symbol_), side, devicePixelRatioF(),
                                      colour_.value_or(secondaryText(palette())));
    QPainter painter(this);
    painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), drawn);
}

}  // namespace velto::app::sheet
