/*
 * Colours and fonts that follow the current palette and base font, and labels built from them,
 * including a rich-text label for backtick code spans.
 */
#include "app/views/sharing/SharingStyle.hpp"

#include <QLabel>

#include <algorithm>

#include "app/views/ViewBasics.hpp"

namespace velto::app::sharing {

namespace {

// Escaped so that text between backticks stays literal inside the generated rich text.
QString htmlEscaped(std::string_view text) { return qtext(text).toHtmlEscaped(); }

}  // namespace

QColor orangeColour(const QPalette& palette) {
    // isDark picks the brighter variant, so the colour keeps its contrast on a dark background.
    return isDark(palette) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc9, 0x5f, 0x00);
}

QColor blueColour(const QPalette& palette) {
    return isDark(palette) ? QColor(0x40, 0x9c, 0xff) : QColor(0x00, 0x6a, 0xd6);
}

QFont styledFont(const QFont& base, TextStyle style) {
    QFont font = base;
    // A font sized in pixels reports a point size of -1, so such a font is treated as 10 points.
    const qreal body = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
        // Sizes are ratios to a 13-point body: a 10-point body gives largeTitle 20 and title3
        // about 11.5.
        case TextStyle::largeTitle: font.setPointSizeF(body * 26.0 / 13.0); break;
        case TextStyle::title3: font.setPointSizeF(body * 15.0 / 13.0); break;
        case TextStyle::headline:
            font.setPointSizeF(body);
            font.setWeight(QFont::DemiBold);
            break;
        case TextStyle::body: break;
        case TextStyle::callout: font.setPointSizeF(body * 12.0 / 13.0); break;
        // Captions never go below 7 points: an 8-point body gives 6.15, which is raised to 7.
        case TextStyle::caption: font.setPointSizeF(std::max(7.0, body * 10.0 / 13.0)); break;
    }
    return font;
}

QLabel* styledLabel(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setFont(styledFont(parent->font(), style));
    return label;
}

QLabel* inlineCodeLabel(std::string_view text, QWidget* parent) {
    // Backticks mark code, as in the Markdown the texts are written in.
    QString html;
    bool code = false;
    std::size_t start = 0;
    // Running to size() inclusive flushes the last piece. Each backtick toggles code, so "a `b` c"
    // becomes "a <code>b</code> c". After an unmatched backtick, the rest of the text is set as
    // code.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '`') continue;
        const QString piece = htmlEscaped(text.substr(start, i - start));
        html += code ? QStringLiteral("<code>%1</code>").arg(piece) : piece;
        code = !code;
        start = i + 1;
    }
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    return label;
}

}  // namespace velto::app::sharing
