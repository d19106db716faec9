#include "app/views/ViewBasics.hpp"

#include <QLabel>
#include <QTextDocument>

#include <algorithm>

#include "veltokit/foundation/Text.hpp"

namespace velto::app {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(outsideText(text));
    return label;
}

QString literalText(const QString& text) {
    const QString shown = outsideText(text);
    // Qt shows the text as rich text exactly when it might be: only then does it need escaping.
    return Qt::mightBeRichText(shown) ? Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal) : shown;
}

QString literalWindowTitle(QString text) {
    // "[*]" marks where the modified flag goes; doubled, it stands for itself.
    return outsideText(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QString outsideText(const QString& text) {
    // Every direction control lies in the Basic Multilingual Plane: one UTF-16 unit each.
    const auto isControl = [](QChar c) { return text::isDirectionControl(c.unicode()); };
    if (std::none_of(text.begin(), text.end(), isControl)) return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (isControl(c)) {
            // The notation of the command line's escapes.
            shown += QStringLiteral("\\u{") + QString::number(c.unicode(), 16).toUpper() + QLatin1Char('}');
        } else {
            shown += c;
        }
    }
    return shown;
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
