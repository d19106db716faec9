#pragma once

#include <QWidget>

namespace velto::app::sheet {

// A thin horizontal line in a faded text colour.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velto::app::sheet
