#pragma once

#include <QString>
#include <QWidget>

namespace velto::app::palette {

// A warning across the window: a warning icon and one line of text on a faint red band, the
// text cut with an ellipsis when it does not fit. The text, abbreviated past
// echoCharacterLimit characters, is its accessible name and tooltip.
class WarningBanner final : public QWidget {
public:
    explicit WarningBanner(QWidget* parent);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace velto::app::palette
