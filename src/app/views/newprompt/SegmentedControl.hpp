#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace velto::app::sheet {

// A row of exclusive choices drawn as one rounded control, the chosen one filled with the
// accent colour. Each choice is a checkable button of the group, with its id.
class SegmentedControl final : public QWidget {
public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    QAbstractButton* addSegment(const QString& text, int id);
    QButtonGroup* group() const { return group_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* group_;
};

}  // namespace velto::app::sheet
