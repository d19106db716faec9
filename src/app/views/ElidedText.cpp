#include "app/views/ElidedText.hpp"

#include <QPainter>

#include <algorithm>

#include "app/views/ViewBasics.hpp"

namespace velto::app {

ElidedText::ElidedText(const QString& text, QWidget* parent, Qt::TextElideMode mode) : QWidget(parent), mode_(mode) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setText(text);
}

void ElidedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    shown_ = oneLineOutsideText(oneLineText(text, mode_));
    setAccessibleName(accessibleText(text));
    setToolTip(literalText(accessibleText(text)));
    updateGeometry();
    update();
}

QString ElidedText::shownText() const { return fontMetrics().elidedText(shown_, mode_, width()); }

QSize ElidedText::sizeHint() const { return fontMetrics().size(Qt::TextSingleLine, shown_); }

QSize ElidedText::minimumSizeHint() const {
    // Cut in the middle, a text keeps a letter on each side of the ellipsis; cut at the end,
    // room for a few letters, or the whole text when it is shorter.
    const int width = mode_ == Qt::ElideMiddle
                          ? fontMetrics().horizontalAdvance(QStringLiteral("M…M"))
                          : std::min(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, sizeHint().width());
    return {width, sizeHint().height()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

}  // namespace velto::app
