#pragma once

#include <QComboBox>
#include <QString>

namespace velto::app {

// A drop-down of outside values (an enum input's choices): each item shows its value as one
// line shows outside text (oneLineOutsideText) and carries the value itself as its data. The
// box is as wide as its layout makes it, not as its longest item, and shows the chosen value
// cut with "…" where it does not fit, so that a long value neither widens the column it is in
// nor pushes the arrow out of view. The whole value, up to choiceToolTipLimit characters and
// in lines of at most choiceToolTipLineLength, is the tool tip of its item and, once chosen, of
// the box. The list that drops down is at most as wide as the screen (as Qt makes it), and
// cuts its items with "…" there.
class ElidedComboBox final : public QComboBox {
public:
    // How much of a value a tool tip shows, and how long its lines are.
    static constexpr qsizetype choiceToolTipLimit = 1000;
    static constexpr qsizetype choiceToolTipLineLength = 80;

    explicit ElidedComboBox(QWidget* parent = nullptr);

    void addChoice(const QString& value);
    // What the box shows of the chosen item in its current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

}  // namespace velto::app
