#pragma once

// The "My Gists" sheet: the user's Promptfile gists with their visibility, date and
// description, a context menu to open, copy or delete one, and the loading, error and empty
// panels. It draws its GistListModel and forwards each action to it.
//
// A window-modal dialog: open it with open(), never exec(). It loads when first shown and
// deletes itself when it closes (Qt::WA_DeleteOnClose), with its model; a load or deletion
// still running then finishes without touching it.

#include <QDialog>

#include <string>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/sharing/GistListModel.hpp"

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace velto::app {

class GistListSheet final : public QDialog {
    Q_OBJECT

public:
    GistListSheet(AppContext& context, QWidget* parent = nullptr);
    ~GistListSheet() override;

    GistListModel& model() const { return *model_; }
    // The list of rows (one item per gist, in order).
    QListWidget* list() const { return list_; }
    // The line under the list that says a gist's page could not be opened.
    QLabel* openFailureLine() const { return openFailure_; }
    // The context menu of a row, as it would pop up; the caller owns it.
    QMenu* makeRowMenu(int row);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildLoadingPage();
    QWidget* buildErrorPage();
    QWidget* buildListPage();
    QWidget* buildEmptyPage();
    // Shows what the model holds.
    void refresh();
    void fillList();
    void applyPaletteColours();
    void confirmDeletion();

    GistListModel* model_;
    bool loadStarted_ = false;
    // The gist ids the list shows, in order: the rows are rebuilt only when they change.
    std::vector<std::string> shownIds_;

    QToolButton* reloadButton_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QLabel* errorIcon_ = nullptr;
    QLabel* errorText_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* openFailure_ = nullptr;
    QWidget* deletingOverlay_ = nullptr;
};

}  // namespace velto::app
