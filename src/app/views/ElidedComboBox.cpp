#include "app/views/ElidedComboBox.hpp"

#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "app/views/ViewBasics.hpp"

namespace velto::app {

namespace {

// The value as a tool tip shows it: as one line shows it, in lines short enough to read,
// its start only when it is very long.
QString choiceToolTip(const QString& value) {
    const QString kept = abbreviatedText(value, ElidedComboBox::choiceToolTipLimit);
    return literalText(shownOutsideText(kept, ShownEscapes::oneLine, ElidedComboBox::choiceToolTipLineLength));
}

}  // namespace

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {
    // As wide as a short value, whatever the items: the layout gives it the rest.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int index) { setToolTip(index < 0 ? QString() : itemData(index, Qt::ToolTipRole).toString()); });
}

void ElidedComboBox::addChoice(const QString& value) {
    addItem(oneLineOutsideText(oneLineText(value)), value);
    setItemData(count() - 1, choiceToolTip(value), Qt::ToolTipRole);
    if (count() - 1 == currentIndex()) setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
}

QRect ElidedComboBox::textRect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws the label one pixel in from each side of the field.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).adjusted(1, 0, -1, 0);
}

QString ElidedComboBox::shownText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, textRect().width());
}

void ElidedComboBox::paintEvent(QPaintEvent*) {
    // As QComboBox paints itself, with the label cut to the field rather than clipped.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace velto::app
