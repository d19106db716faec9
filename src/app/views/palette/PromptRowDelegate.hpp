#pragma once

// The palette's prompt row, painted from PromptListModel's roles: the title with its badges
// and tag chips on the first line, the goal or the input count on the second, on a rounded
// background for the selected or hovered row. Every colour but the badges' comes from the
// view's palette, so rows follow a light or dark desktop.

#include <QStyledItemDelegate>

namespace velto::app {

class PromptRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velto::app
