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

QString abbreviatedText(const QString& text) {
    // Each character takes one or two UTF-16 units: a start of twice the limit and one more
    // holds more characters than the limit, so the cut and its "…" come out as for the whole.
    constexpr auto start = static_cast<qsizetype>(2 * echoCharacterLimit + 2);
    if (text.size() <= static_cast<qsizetype>(echoCharacterLimit)) return text;
    return qtext(text::abbreviated(QStringView(text).first(std::min(text.size(), start)).toUtf8().toStdString(),
                                   echoCharacterLimit));
}

QString oneLineText(const QString& text, Qt::TextElideMode mode) {
    if (mode == Qt::ElideNone || text.size() <= oneLineCharacterLimit) return text;
    // A cut between the two halves of a surrogate pair moves to keep the pair whole.
    const auto head = [&text](qsizetype length) {
        if (text.at(length - 1).isHighSurrogate()) --length;
        return text.first(length);
    };
    const auto tail = [&text](qsizetype length) {
        if (text.at(text.size() - length).isLowSurrogate()) --length;
        return text.last(length);
    };
    switch (mode) {
        case Qt::ElideLeft: return tail(oneLineCharacterLimit);
        case Qt::ElideMiddle: return head(oneLineCharacterLimit / 2) + tail(oneLineCharacterLimit / 2);
        default: return head(oneLineCharacterLimit);
    }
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
