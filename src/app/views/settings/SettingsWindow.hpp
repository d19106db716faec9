#pragma once

// The Settings window: four tabs ("AI", "Workspace", "Sharing", "About & Advanced") over the
// one AppState, with no Save or Cancel: every control takes effect at once, through the
// state's save operations (the hot key straight through the preferences). Controls react
// to a person's change only; building or showing the window writes nothing. The selected
// tab follows AppState's settingsTabSelection both ways, so openSettings(tab) picks it.
//
// The application shows one at a time (title "Settings"); closing it discards it with its
// view state (the open sharing sheet), nothing else.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/views/sharing/SharingSheets.hpp"

class QTabWidget;

namespace velto::app {

struct AppContext;

class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(AppContext& context, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Where the Sharing tab gets its sheets from: the application's own unless a test sets another.
    void setSharingSheetFactory(SharingSheetFactory factory);

    // The sheet the Sharing tab shows, from the button press until the sheet has closed.
    std::optional<SharingSheetRoute> activeSharingSheet() const { return activeSharingSheet_; }
    QDialog* sharingSheet() const { return sharingSheet_; }

    QTabWidget* tabs() const { return tabs_; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void presentSharingSheet(SharingSheetRoute route);

    AppContext& context_;
    QTabWidget* tabs_;
    SharingSheetFactory sheetFactory_;
    std::optional<SharingSheetRoute> activeSharingSheet_;
    QPointer<QDialog> sharingSheet_;
};

// In the next turn of the event loop (`context`'s scheduler): activates the first top-level
// window whose title contains "Settings" (in any case) and brings it to the front.
void bringSettingsToFront(AppContext& context);

}  // namespace velto::app
