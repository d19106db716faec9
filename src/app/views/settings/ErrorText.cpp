#include "app/views/settings/ErrorText.hpp"

#include <QEvent>

#include "app/views/ViewBasics.hpp"

namespace velto::app {

ErrorText::ErrorText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    recolour();
    hide();
}

void ErrorText::showText(const QString& text) {
    setText(text);
    setVisible(!text.isEmpty());
}

void ErrorText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) recolour();
}

void ErrorText::recolour() {
    QPalette own = palette();
    const QColor red = errorRed(own);
    if (own.color(QPalette::WindowText) == red) return;  // setting it again would loop
    own.setColor(QPalette::WindowText, red);
    setPalette(own);
}

}  // namespace velto::app
