#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace velto::app::palette {

// A warning across the window: a warning icon and its text on a faint red band, on one line,
// or on two when it does not fit (broken at a space), the second cut with an ellipsis when
// the rest does not fit either. A warning of several lines shows its first on the first line
// and the others after it on the second, each cut where it does not fit. The text,
// abbreviated past echoCharacterLimit characters, or the detail given with it, is its
// accessible name and tooltip.
class WarningBanner final : public QWidget {
public:
    explicit WarningBanner(QWidget* parent);
    // `detail`, when given, is what the tooltip and a screen reader say in place of the text.
    void setText(const QString& text, const QString& detail = {});
    // A warning of these lines; a line break inside one of them starts no line of its own.
    void setLines(const QStringList& lines, const QString& detail = {});
    // The lines as shown, one under the other.
    QString text() const { return lines_.join(QLatin1Char('\n')); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines shown at this width of the banner.
    QStringList shownLines(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the text goes in a banner this wide.
    int textWidth(int width) const;

    QStringList lines_;
    int lineCount_ = 1;
};

}  // namespace velto::app::palette
