#include "app/views/StatusRow.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velto::app {
namespace {

// At least its floor high, shown or not what it holds. The floor is its minimum height, which
// a layout holds to also where it asks the row's own layout a height for a width; it is
// measured again with the font (a scale, a theme).
class StatusRow final : public QWidget {
public:
    using QWidget::QWidget;

    void setFloor(std::function<int()> floor) {
        floor_ = std::move(floor);
        setMinimumHeight(floor_());
    }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::FontChange:
            case QEvent::StyleChange:
            case QEvent::Polish:
                if (floor_) setMinimumHeight(floor_());
                break;
            default: break;
        }
        return QWidget::event(event);
    }

private:
    std::function<int()> floor_;
};

// How high `label` is empty, and with a line of text: a pixel more at some sizes.
struct LabelHeights {
    int empty;
    int line;
};
LabelHeights heights(const QLabel& label) {
    QLabel probe;
    probe.setFont(label.font());
    probe.setTextFormat(label.textFormat());
    probe.setWordWrap(label.wordWrap());
    probe.setMargin(label.margin());
    probe.setIndent(label.indent());
    probe.setContentsMargins(label.contentsMargins());
    const int empty = probe.sizeHint().height();
    probe.setText(QStringLiteral("M"));
    return {empty, probe.sizeHint().height()};
}

StatusRow* holding(QWidget* parent) {
    auto* row = new StatusRow(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return row;
}

}  // namespace

QWidget* statusRow(std::initializer_list<QLabel*> lines, QWidget* parent) {
    StatusRow* row = holding(parent);
    for (QLabel* line : lines) {
        line->setParent(row);
        row->layout()->addWidget(line);
    }
    row->setFloor([row, labels = std::vector<QLabel*>(lines)] {
        int line = row->fontMetrics().height();
        for (const QLabel* label : labels) line = std::max(line, heights(*label).line);
        return line;
    });
    return row;
}

QWidget* statusRow(QWidget* box, QWidget* parent) {
    StatusRow* row = holding(parent);
    box->setParent(row);
    row->layout()->addWidget(box);
    // A hidden widget's layout still measures what it holds: the box as it would be shown,
    // but for what a line of text takes beyond an empty label (a pixel at some sizes). It is
    // measured as it starts, hidden and empty; the room measured so stays while it shows.
    row->setFloor([box, measured = std::make_shared<int>(0)] {
        if (!box->isHidden() && *measured > 0) return *measured;
        int height = box->sizeHint().height();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) {
                const LabelHeights measured = heights(*label);
                height += std::max(0, measured.line - measured.empty);
            }
        }
        *measured = height;
        return height;
    });
    return row;
}

}  // namespace velto::app
