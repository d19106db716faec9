#pragma once

// A sheet symbol in a label's place, in the window's own colours.

#include <QColor>
#include <QWidget>

#include <optional>

#include "app/views/SheetSymbol.hpp"

namespace velto::app::sheet {

// Shows `symbol`, `size` pixels square, drawn at every paint in the given colour, or else
// in the palette's secondary colour, and sharp at the screen's density.
class SymbolLabel final : public QWidget {
public:
    SymbolLabel(Symbol symbol, int size, QWidget* parent = nullptr);
    void setSymbol(Symbol symbol);
    void setColour(std::optional<QColor> colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    int size_;
    std::optional<QColor> colour_;
};

}  // namespace velto::app::sheet
