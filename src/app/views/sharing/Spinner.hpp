#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QTimer;

namespace velto::app::sharing {

// One frame of a spinning progress indicator: an open arc `size` pixels square, turned by
// `angle` degrees.
QPixmap spinnerFrame(int size, int angle, const QColor& colour, qreal devicePixelRatio = 1.0);

// A spinning progress indicator that turns only while it is visible.
class Spinner final : public QWidget {
public:
    explicit Spinner(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QTimer* timer_;
};

}  // namespace velto::app::sharing
