#pragma once

// Small symbols of the run sheet and the new-prompt sheet, painted in the widget's own colours
// so that they read on a light and on a dark window and need no icon theme.

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <optional>

namespace velto::app::sheetparts {

enum class Symbol {
    asterisk,             // "Required"
    asteriskCircle,       // a missing required input
    exclamationCircle,    // any other input issue, a blocking reason
    exclamationTriangle,  // an error
    sparkles,             // creating with a model
    document,             // the template
    documents,            // a copy of the output
};

// The symbol drawn in `colour`, `size` device-independent pixels square.
QIcon symbolIcon(Symbol symbol, const QColor& colour, int size = 16);

// A symbol in a label's place: painted at every paint in the given colour, or else in the
// palette's secondary colour.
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

}  // namespace velto::app::sheetparts
