#include "app/views/ViewBasics.hpp"

#include <QLabel>
#include <QTextDocument>

namespace velto::app {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString literalText(const QString& text) {
    // Qt shows the text as rich text exactly when it might be: only then does it need escaping.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QString literalWindowTitle(QString text) {
    // "[*]" marks where the modified flag goes; doubled, it stands for itself.
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor secondaryText(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.6); }

QColor errorRed(const QPalette& palette) {
    return isDark(palette) ? QColor(0xff, 0x7b, 0x63) : QColor(0xc0, 0x1c, 0x28);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // Setting an equal palette would send a change event for nothing (and loop in a handler).
    if (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::Text) == colour) return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

}  // namespace velto::app
