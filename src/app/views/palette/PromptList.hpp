#pragma once

// The palette's prompt list: a list model over the palette model's shown prompts (rows are
// positions in the application's prompt list, so a keystroke copies no document and builds
// no widget) and the delegate that paints each row.

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>

namespace velto::app {

class PaletteModel;

class PromptListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SecondLineRole,
        // QList<int> of PromptBadgeKind values, in drawing order.
        BadgesRole,
        // QStringList of the chips.
        ChipsRole,
        SelectedRole,
        HoveredRole,
    };

    explicit PromptListModel(PaletteModel& palette, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void refreshRow(std::optional<std::size_t> row);

    PaletteModel& palette_;
    std::optional<std::size_t> selectedRow_;
};

// Paints one prompt: the title with its badges and tag chips on the first line, the goal or
// the input count on the second, on a rounded background for the selected or hovered row.
// Every colour but the badges' comes from the view's palette, so rows follow a light or
// dark desktop.
class PromptRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velto::app
