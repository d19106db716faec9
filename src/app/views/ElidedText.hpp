#pragma once

#include <QString>
#include <QWidget>

namespace velto::app {

// One line of plain text that gives up a part, marked by "…", when it does not fit: its end,
// or its middle (a path then keeps its root and its last folder). It shows the text as
// outsideText does, so no direction control in it moves the "…" or what follows. The text,
// abbreviated past echoCharacterLimit characters, is its accessible name and tool tip.
class ElidedText final : public QWidget {
public:
    explicit ElidedText(const QString& text, QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    // What fits in the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString shown_;  // outsideText(oneLineText(text_))
    Qt::TextElideMode mode_;
};

}  // namespace velto::app
