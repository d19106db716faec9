#pragma once

// The palette: search the workspace's prompts, select one and run, copy, edit or share it
// without leaving the keyboard. The window only draws its PaletteModel and forwards each
// user action to it.
//
// Closing destroys the window (Qt::WA_DeleteOnClose): every opening makes a new palette
// whose search, scope, selection and sheet start afresh, and whose model answers the
// palette's request notifications from its creation until it is destroyed. The host opens
// the palette first and posts its request afterwards, so a request never finds no palette.

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/model/AppContext.hpp"
#include "app/model/palette/PaletteContent.hpp"
#include "app/model/palette/PaletteModel.hpp"

class QAction;
class QButtonGroup;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QToolBar;

namespace velto::app {

class PaletteSheetPresenter;
class PromptListModel;

namespace palette {
class EmptyStateView;
class FooterButton;
class NavigateHint;
class SuggestionStrip;
class WarningBanner;
}  // namespace palette

class PaletteWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit PaletteWindow(AppContext& context, QWidget* parent = nullptr);
    ~PaletteWindow() override;

    // Who makes the run and new-prompt sheets: the application's own unless a test sets another.
    void setSheetPresenter(std::shared_ptr<PaletteSheetPresenter> presenter);
    // Adds a menu button to the toolbar whose menu `fill` fills with the application's
    // commands (for desktops without a tray), the first time the menu is about to show;
    // without `fill` it takes the button away (a tray came that holds them). The palette
    // shows at most one such button.
    void setApplicationMenu(std::function<void(QMenu*)> fill);

    PaletteModel& model() const { return *model_; }
    QLineEdit* searchField() const { return searchField_; }
    QListView* promptList() const { return list_; }
    // The search field's suggestions, at most eight, in a row under the scopes.
    palette::SuggestionStrip* suggestionStrip() const { return suggestionStrip_; }
    // The line above the list that says why the last load failed.
    palette::WarningBanner* loadErrorLine() const { return loadErrorLine_; }
    // The sheet on screen, if any.
    QDialog* activeSheetDialog() const { return sheetDialog_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildToolbar();
    QWidget* buildScopeBar();
    QWidget* buildContent();
    QWidget* buildFooter();
    void updateContent();
    void updateCommands();
    void updateSelection();
    void updateSearchField();
    void updateSuggestions();
    // Tab follows the screen: the toolbar's buttons, the search field, the scopes, the list
    // or a full-size state's buttons, the footer.
    void orderTabStops();
    void updateSheet();
    void updateIcons();
    int footerButtonsWidth() const;
    void fitFooter();
    void fitMinimumWidth();
    void showContextMenu(const QPoint& position);
    bool handleKeyPress(QKeyEvent* event, QObject* watched);
    PaletteKeyTarget keyTarget(const QObject* watched) const;

    std::unique_ptr<PaletteModel> model_;
    std::shared_ptr<PaletteSheetPresenter> presenter_;
    PromptListModel* listModel_ = nullptr;

    QToolBar* toolbar_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QAction* searchIcon_ = nullptr;
    palette::SuggestionStrip* suggestionStrip_ = nullptr;
    palette::WarningBanner* loadErrorLine_ = nullptr;
    QButtonGroup* scopes_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* loadingView_ = nullptr;
    palette::EmptyStateView* emptyView_ = nullptr;
    QWidget* footer_ = nullptr;
    palette::NavigateHint* navigateHint_ = nullptr;
    std::vector<std::pair<PaletteCommand, QAction*>> toolbarActions_;
    std::vector<palette::FooterButton*> footerButtons_;
    QPointer<QDialog> sheetDialog_;
    std::optional<PaletteContentState> shownContent_;
    // Set while the window moves the list's current row itself.
    bool syncingSelection_ = false;
    // Whether the list has been painted with prompts in it (logged for timing).
    bool shownWithList_ = false;
};

}  // namespace velto::app
