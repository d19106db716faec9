/*
 * Draws a row of flat checkable buttons inside one rounded outline. Each added segment joins a
 * QButtonGroup, which is exclusive by default, so at most one is checked. Callers learn of choices
 * through group()'s idClicked, with the id given to addSegment.
 */
#include "app/views/newprompt/SegmentedControl.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "app/views/AccessibleNames.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app::sheet {

namespace {

// One choice of a SegmentedControl.
class Segment final : public QPushButton {
public:
    Segment(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setCheckable(true);
        setAutoDefault(false);
        setFlat(true);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The one-line text extent plus 20 wide and 10 high of padding. The Expanding policy lets the
    // segments share the control's width.
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(20, 10); }

protected:
    // Replaces the style's button drawing. A checked segment is filled with the highlight colour
    // and a hovered one with text colour at 8 %. Focus adds an inset outline, paler on the checked
    // fill so it shows against it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        const QColor text = palette().color(QPalette::WindowText);
        painter.setPen(Qt::NoPen);
        if (isChecked()) {
            // The Active colour group keeps the chosen segment's accent when the window is
            // inactive.
            painter.setBrush(palette().color(QPalette::Active, QPalette::Highlight));
            painter.drawRoundedRect(box, 4, 4);
        } else if (underMouse()) {
            painter.setBrush(withOpacity(text, 0.08));
            painter.drawRoundedRect(box, 4, 4);
        }
        if (hasFocus()) {
            painter.setPen(QPen(isChecked() ? withOpacity(palette().color(QPalette::HighlightedText), 0.7)
                                            : palette().color(QPalette::Highlight),
                                1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        }
        painter.setPen(isChecked() ? palette().color(QPalette::Active, QPalette::HighlightedText) : text);
        painter.drawText(rect(), Qt::AlignCenter, this->text());
    }
};

}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

QAbstractButton* SegmentedControl::addSegment(const QString& text, int id) {
    auto* segment = new Segment(text, this);
    exposeAsChoice(segment);
    group_->addButton(segment, id);
    layout()->addWidget(segment);
    return segment;
}

// Paints only the outline and faint fill behind all segments; each segment's 2-pixel inset leaves
// this showing around it.
void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    painter.setPen(QPen(withOpacity(text, 0.18), 1));
    painter.setBrush(withOpacity(text, 0.05));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace velto::app::sheet
