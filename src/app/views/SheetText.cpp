/*
 * Derives the sheets' type sizes from a base font, each a fixed step from its size with a floor,
 * and fades label text to a secondary colour. A faded label gets a filter object as its child,
 * which rewrites the label's window-text colour from its parent's palette at 0.6 opacity, and does
 * so again on each palette or parent change.
 */
#include "app/views/SheetText.hpp"

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "app/views/ViewBasics.hpp"

namespace velto::app::sheet {

namespace {

// Steps a point-sized font in points, while a pixel-sized one takes the step and floor at 4/3
// pixels a point: 13 px with captionFont's -1.5 and 7.5 gives max(10, 11) = 11 px. A font with
// neither size only gets the weight.
QFont sized(const QFont& base, double delta, double minimum, QFont::Weight weight) {
    QFont font = base;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(std::max(minimum, base.pointSizeF() + delta));
    } else if (base.pixelSize() > 0) {
        font.setPixelSize(std::max(static_cast<int>(std::lround(minimum * 4 / 3)),
                                   base.pixelSize() + static_cast<int>(std::lround(delta * 4 / 3))));
    }
    font.setWeight(weight);
    return font;
}

// Keeps a label's text in the secondary colour of the palette it would have otherwise:
// its parent's (or the application's), again whenever that palette changes.
class SecondaryText final : public QObject {
public:
    explicit SecondaryText(QWidget* widget) : QObject(widget) { apply(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
            apply(static_cast<QWidget*>(watched));
        }
        // Returning false lets the label handle the change itself too.
        return false;
    }

private:
    // Reads the colour from the parent's palette rather than from the label's own, already faded
    // one, so repeated calls never fade it further.
    static void apply(QWidget* widget) {
        const QWidget* parent = widget->parentWidget();
        const QPalette natural = parent ? parent->palette() : QApplication::palette(widget);
        QPalette palette = widget->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::WindowText, withOpacity(natural.color(group, QPalette::WindowText), 0.6));
        }
        // Setting an equal palette sends no further change, so this settles.
        if (palette != widget->palette()) widget->setPalette(palette);
    }
};

}  // namespace

QFont headlineFont(const QFont& base) { return sized(base, 1, 9, QFont::DemiBold); }

QFont subheadlineFont(const QFont& base, QFont::Weight weight) { return sized(base, -0.5, 8, weight); }

QFont captionFont(const QFont& base, QFont::Weight weight) { return sized(base, -1.5, 7.5, weight); }

QFont caption2Font(const QFont& base, QFont::Weight weight) { return sized(base, -2, 7, weight); }

void makeSecondary(QWidget* label) { label->installEventFilter(new SecondaryText(label)); }

QLabel* label(const QString& text, const QFont& font, bool isSecondary, QWidget* parent) {
    auto* result = plainLabel(text, parent);
    result->setFont(font);
    if (isSecondary) makeSecondary(result);
    return result;
}

}  // namespace velto::app::sheet
