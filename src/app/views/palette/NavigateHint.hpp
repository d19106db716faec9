#pragma once

#include <QWidget>

namespace velto::app::palette {

// "Navigate" with an up and down arrow: a hint, not a button.
class NavigateHint final : public QWidget {
public:
    explicit NavigateHint(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velto::app::palette
