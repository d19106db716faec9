/*
 * Exposes the palette model's shown prompts to a Qt view: each row index is a position among the
 * shown prompts, and every role is read from the palette when asked, so the model stores no prompt
 * data. The palette's signals become Qt notifications. A reset of the shown prompts resets the
 * whole model, an update repaints every row, and a change of selection or hover repaints only the
 * rows that lost or gained that state. selectedRow_ keeps the last current row so that the row
 * losing the selection can still be repainted after the palette has moved on.
 */
#include "app/views/palette/PromptList.hpp"

#include "app/model/palette/PaletteModel.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app {

PromptListModel::PromptListModel(PaletteModel& palette, QObject* parent)
    : QAbstractListModel(parent), palette_(palette), selectedRow_(palette.currentRow()) {
    connect(&palette_, &PaletteModel::shownPromptsReset, this, [this] {
        // The palette has already filtered; nothing reads the old rows in between.
        beginResetModel();
        // The remembered row belongs to the old list, so it is cleared. The next selectionChanged
        // then compares against an empty value and repaints the new current row.
        selectedRow_.reset();
        endResetModel();
    });
    connect(&palette_, &PaletteModel::shownPromptsUpdated, this, [this] {
        // The count and order are unchanged here; only row contents changed, so one range covering
        // 0..n-1 repaints them all. On an empty list this is skipped, because index(-1) would be
        // invalid.
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
    });
    connect(&palette_, &PaletteModel::selectionChanged, this, [this] {
        const auto previous = selectedRow_;
        selectedRow_ = palette_.currentRow();
        // A repeated signal naming the same row repaints nothing. A move from row 2 to row 5
        // repaints row 2, which drops its highlight, and row 5.
        if (previous != selectedRow_) {
            refreshRow(previous);
            refreshRow(selectedRow_);
        }
    });
    // The signal carries both the old and the new hovered row, so no copy is kept here; either may
    // be empty.
    connect(&palette_, &PaletteModel::hoveredPromptChanged, this,
            [this](std::optional<std::size_t> previous, std::optional<std::size_t> row) {
                refreshRow(previous);
                refreshRow(row);
            });
}

int PromptListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(palette_.shownCount());
}

void PromptListModel::refreshRow(std::optional<std::size_t> row) {
    // Nothing is emitted for an empty row or for a row at or past shownCount, such as one
    // remembered from before the list shrank.
    if (row && *row < palette_.shownCount()) {
        const QModelIndex changed = index(static_cast<int>(*row));
        emit dataChanged(changed, changed);
    }
}

QVariant PromptListModel::data(const QModelIndex& index, int role) const {
    // An index outside the shown prompts gets an empty QVariant, so the view draws nothing for it.
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= palette_.shownCount()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const PromptDocument& prompt = palette_.shownPrompt(row);
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(prompt.title);
        case Qt::AccessibleTextRole:
            return accessibleText(qtext(prompt.title)) + QStringLiteral(", ") +
                   accessibleText(qtext(promptRowSecondLine(prompt)));
        // An empty QVariant means rows show no tooltip.
        case Qt::ToolTipRole: return {};
        case IdRole: return QString::fromStdString(prompt.id);
        case SecondLineRole: return QString::fromStdString(promptRowSecondLine(prompt));
        case BadgesRole: {
            QList<int> badges;
            for (const PromptBadgeKind kind : badgeKinds(prompt)) badges.push_back(static_cast<int>(kind));
            return QVariant::fromValue(badges);
        }
        case ChipsRole: {
            QStringList chips;
            for (const std::string& tag : promptRowValues(prompt).chips) chips.push_back(QString::fromStdString(tag));
            return chips;
        }
        case SelectedRole: return palette_.currentRow() == row;
        case HoveredRole: {
            // Hover is matched by prompt id rather than by row, so a row counts as hovered only
            // while it still shows the hovered prompt.
            const auto& hovered = palette_.hoveredPromptId();
            return hovered.has_value() && palette_.shownId(row) == *hovered;
        }
        default: return {};
    }
}

}  // namespace velto::app
