#pragma once

// The palette's prompt list as a list model over the palette model's shown prompts: rows are
// positions in the application's prompt list, so a keystroke copies no document and builds
// no widget. PromptRowDelegate paints each row from the roles below.

#include <QAbstractListModel>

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

}  // namespace velto::app
