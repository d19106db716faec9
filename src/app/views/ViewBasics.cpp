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
    return oneLineOutsideText(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

namespace {

bool mayNeedEscape(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || text::isDirectionControl(c);
}

// How `c` is shown: as written (an empty string) or in the command line's notation ("\\n",
// "\\x1B", "\\u{202E}").
QString escapeOf(char16_t c, ShownEscapes escapes) {
    if (!mayNeedEscape(c)) return {};
    if (escapes == ShownEscapes::manyLines && (c == u'\n' || c == u'\t')) return {};
    // Every such character lies in the Basic Multilingual Plane: one UTF-16 unit.
    return qtext(text::terminalSafe(QString(QChar(c)).toStdString()));
}

}  // namespace

QString shownOutsideText(QStringView text, ShownEscapes escapes, qsizetype lineLimit) {
    const auto crlf = [&](qsizetype i) {
        return escapes == ShownEscapes::manyLines && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
    };
    {
        bool asWritten = true;
        qsizetype column = 0;
        for (qsizetype i = 0; i < text.size() && asWritten; ++i) {
            const char16_t c = text[i].unicode();
            if (!escapeOf(c, escapes).isEmpty() || crlf(i)) asWritten = false;
            column = c == u'\n' ? 0 : column + 1;
            if (lineLimit > 0 && column > lineLimit) asWritten = false;
        }
        if (asWritten) return text.toString();
    }
    QString result;
    result.reserve(text.size() + text.size() / 64 + 16);
    qsizetype column = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool endsLine = c == u'\n' || crlf(i);
        // A long line goes on in a line of its own: after a space near the limit, else at it,
        // never between the halves of a surrogate pair.
        if (lineLimit > 0 && !endsLine && !QChar::isLowSurrogate(c) &&
            (column >= lineLimit || (column >= lineLimit - lineLimit / 8 && i > 0 && text[i - 1] == u' '))) {
            result += QLatin1Char('\n');
            column = 0;
        }
        if (crlf(i)) {
            result += QLatin1Char('\n');
            ++i;
            column = 0;
            continue;
        }
        if (const QString escape = escapeOf(c, escapes); !escape.isEmpty()) {
            result += escape;
            column += escape.size();
            continue;
        }
        result += QChar(c);
        column = c == u'\n' ? 0 : column + 1;
    }
    return result;
}

QString manyLinesEscape(char16_t c) { return escapeOf(c, ShownEscapes::manyLines); }

QString outsideText(const QString& text) {
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return mayNeedEscape(c.unicode()); })) return text;
    return shownOutsideText(text, ShownEscapes::manyLines);
}

QString oneLineOutsideText(const QString& text) {
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return mayNeedEscape(c.unicode()); })) return text;
    return shownOutsideText(text, ShownEscapes::oneLine);
}

QString accessibleText(const QString& text) { return oneLineOutsideText(abbreviatedText(text)); }

QString wrappedOutsideText(const QString& text) {
    if (text.size() <= oneLineCharacterLimit) return outsideText(text);
    const QString ellipsis = QStringLiteral("…");
    QString kept;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0) end = text.size();
        if (from > 0) kept += QLatin1Char('\n');
        const QString line = oneLineText(text.sliced(from, end - from));
        kept += line;
        if (line.size() < end - from) kept += ellipsis;
        if (kept.size() >= wrappedCharacterLimit && end < text.size()) {
            kept += QLatin1Char('\n') + ellipsis;
            break;
        }
        from = end + 1;
    }
    return outsideText(kept);
}

QString abbreviatedText(const QString& text, std::size_t limit) {
    // Each character takes one or two UTF-16 units: a start of twice the limit and one more
    // holds more characters than the limit, so the cut and its "…" come out as for the whole.
    const auto start = static_cast<qsizetype>(2 * limit + 2);
    if (text.size() <= static_cast<qsizetype>(limit)) return text;
    return qtext(text::abbreviated(QStringView(text).first(std::min(text.size(), start)).toUtf8().toStdString(), limit));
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
