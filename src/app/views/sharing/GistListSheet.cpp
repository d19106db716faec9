/*
 * Builds the gist list dialog as a four-page stack (loading, error, list, empty) under a toolbar,
 * and shows whichever page GistListModel::content() names. Each `changed` signal from the model
 * runs refresh(). It switches the page, copies the error and open-failure texts, enables Reload,
 * rebuilds the rows only when the gist ids differ, and shows or hides the deleting overlay. Row
 * actions come from a context menu whose entries call the model. A deletion goes through
 * requestDelete, a window-modal confirmation box, then confirmDelete or cancelDelete. The first
 * showEvent starts the load, and both done() and the destructor call dismiss() on the model.
 */
#include "app/views/sharing/GistListSheet.hpp"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/views/ElidedText.hpp"
#include "app/views/Styling.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/sharing/SharingSheetFrame.hpp"
#include "app/views/sharing/SharingStyle.hpp"
#include "app/views/sharing/SharingSymbol.hpp"
#include "app/views/sharing/Spinner.hpp"

namespace velto::app {

using sharing::Symbol;
using sharing::largeSymbolSize;
using sharing::styledLabel;
using sharing::TextStyle;

namespace {

// A column of widgets centred in the page, filling it.
QWidget* centredPage(int spacing, std::initializer_list<QWidget*> widgets) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    // The stretches above and below share the spare height equally, so the column sits in the
    // vertical middle of the page.
    layout->addStretch(1);
    for (QWidget* widget : widgets) {
        // Reparenting makes the page own each widget, including labels created with the sheet as
        // parent.
        widget->setParent(page);
        // Wrapped text takes the page's width (and centres its lines), or its height comes out short.
        auto* label = qobject_cast<QLabel*>(widget);
        if (label != nullptr && label->wordWrap()) {
            layout->addWidget(widget);
        } else {
            layout->addWidget(widget, 0, Qt::AlignHCenter);
        }
    }
    layout->addStretch(1);
    return page;
}

// Dims whatever lies under it (its parent) and shows "Deleting..." in a rounded panel.
class DeletingOverlay final : public QWidget {
public:
    explicit DeletingOverlay(QWidget* parent) : QWidget(parent) {
        // Mouse events landing on the overlay are not passed up to the page, so the list it covers
        // takes no clicks while a deletion runs.
        setAttribute(Qt::WA_NoMousePropagation);
        auto* panel = new QWidget(this);
        veltoGlassEffect(panel, 12);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(16, 12, 16, 12);
        row->addWidget(new sharing::Spinner(16, panel));
        row->addWidget(new QLabel(QStringLiteral("Deleting..."), panel));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(panel, 0, Qt::AlignCenter);
        // The filter below follows every later resize of the parent; setGeometry covers the parent
        // at its present size.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false lets the parent handle its own resize as usual.
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // An alpha of 77 out of 255 darkens what lies beneath to about 30%.
        painter.fillRect(rect(), QColor(0, 0, 0, 77));
    }
};

// One gist: its visibility, file name, date and description.
QWidget* gistRow(const GistSummary& gist, const QPalette& palette, const QFont& font) {
    const GistRowText text = gistRowText(gist);
    const QColor secondary = secondaryText(palette);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(12);

    auto* icon = new QLabel(row);
    // The icon is as tall as one line of title3 text, so it grows with a larger desktop font.
    const int iconSize = QFontMetrics(sharing::styledFont(font, TextStyle::title3)).height();
    const QColor tint = gist.isPublic ? sharing::blueColour(palette) : secondary;
    icon->setPixmap(
        sharing::symbol(gist.isPublic ? Symbol::globe : Symbol::lock, tint).pixmap(iconSize, iconSize));
    // A fixed 24 px column keeps every row's file name starting at the same x, whichever symbol is
    // shown.
    icon->setFixedWidth(24);
    icon->setAlignment(Qt::AlignCenter);
    // The icon is the only sign of visibility, so screen readers get it as a name.
    icon->setAccessibleName(gist.isPublic ? QStringLiteral("Public") : QStringLiteral("Secret"));
    layout->addWidget(icon);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = new ElidedText(qtext(text.filename), row);
    QFont nameFont = font;
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    name->setObjectName(QStringLiteral("filename"));
    column->addWidget(name);

    auto* details = new QHBoxLayout;
    details->setSpacing(6);
    const QFont caption = sharing::styledFont(font, TextStyle::caption);
    const auto addCaption = [&](QWidget* label, const char* objectName, int stretch) {
        label->setFont(caption);
        label->setObjectName(QString::fromLatin1(objectName));
        setTextColour(label, secondary);
        details->addWidget(label, stretch);
    };
    // The date appears only when gistRowText produced one; the description is optional on its own.
    if (!text.date.empty()) addCaption(plainLabel(oneLineOutsideText(qtext(text.date)), row), "date", 0);
    if (text.description) {
        // The bullet separates date and description, so it is added only when there is a
        // description.
        addCaption(new QLabel(QStringLiteral("\u2022"), row), "bullet", 0);
        // Stretch 1 gives the description all leftover width, where it elides; without one, the
        // stretch at the else keeps the date at the left.
        addCaption(new ElidedText(qtext(*text.description), row), "description", 1);
    } else {
        details->addStretch(1);
    }
    column->addLayout(details);
    layout->addLayout(column, 1);
    return row;
}

}  // namespace

GistListSheet::GistListSheet(AppContext& context, QWidget* parent)
    : QDialog(parent), model_(new GistListModel(context, this)) {
    QVBoxLayout* layout = sharing::setUpSheet(this, QStringLiteral("My Gists"), QSize(400, 300), QSize(480, 420));
    QWidget* toolbar = buildToolbar();
    layout->addWidget(toolbar);
    // The page order here is only the stack's index order; refresh() selects pages by pointer, not
    // by index.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(loadingPage_ = buildLoadingPage());
    pages_->addWidget(errorPage_ = buildErrorPage());
    pages_->addWidget(listPage_ = buildListPage());
    pages_->addWidget(emptyPage_ = buildEmptyPage());
    layout->addWidget(pages_, 1);

    applyPaletteColours();
    // A larger desktop font widens the toolbar (its icons are set by now): the sheet never
    // gets narrower than it.
    setMinimumWidth(std::max(minimumWidth(), toolbar->sizeHint().width()));
    // Showing the model's state at once means the sheet is right before any change signal arrives.
    connect(model_, &GistListModel::changed, this, &GistListSheet::refresh);
    refresh();
}

// Also reaches the model when the sheet is destroyed without passing through done().
GistListSheet::~GistListSheet() { model_->dismiss(); }

QWidget* GistListSheet::buildToolbar() {
    const auto [bar, row] = sharing::sheetToolbar(
        this, QStringLiteral("Done"), QStringLiteral("My Gists"),
        sharing::helpOpener(model_));
    // The Reload button goes at the end of the toolbar row, where the sheet's own action belongs.
    reloadButton_ = new QToolButton(bar);
    reloadButton_->setText(QStringLiteral("Reload"));
    reloadButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reloadButton_->setAutoRaise(true);
    // With model_ as the connection's context, the click does nothing once the model is gone.
    connect(reloadButton_, &QToolButton::clicked, model_, [this] { model_->loadGists(); });
    row->addWidget(reloadButton_);
    return bar;
}

QWidget* GistListSheet::buildLoadingPage() {
    // 32 × 0.8 = 25.6, truncated to a 25 px spinner.
    auto* spinner = new sharing::Spinner(static_cast<int>(32 * 0.8));
    auto* label = styledLabel(QStringLiteral("Loading gists..."), TextStyle::callout, this);
    label->setObjectName(QStringLiteral("secondary"));
    return centredPage(12, {spinner, label});
}

QWidget* GistListSheet::buildErrorPage() {
    // Created without a parent; centredPage reparents it. Its pixmap is set in
    // applyPaletteColours.
    errorIcon_ = new QLabel;
    auto* heading = styledLabel(qtext(gistListErrorTitle), TextStyle::headline, this);
    errorText_ = styledLabel(QString(), TextStyle::callout, this);
    errorText_->setObjectName(QStringLiteral("secondary"));
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignHCenter);
    // Selectable so the user can copy the error text.
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* tryAgain = new QPushButton(QStringLiteral("Try Again"));
    // Keeps Try Again from becoming the dialog's default button when focused, so Return does not
    // press it.
    tryAgain->setAutoDefault(false);
    connect(tryAgain, &QPushButton::clicked, model_, [this] { model_->loadGists(); });
    QWidget* page = centredPage(16, {errorIcon_, heading, errorText_, tryAgain});
    // Side margins keep the wrapped error text 24 px from the sheet's edges.
    page->layout()->setContentsMargins(24, 16, 24, 16);
    return page;
}

QWidget* GistListSheet::buildListPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 4, 12, 12);
    list_ = new QListWidget(page);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAccessibleName(QStringLiteral("Gists"));
    // Shift+F10 opens the row's menu as the Menu key does, under the current row.
    auto* rowMenuKey = new QAction(list_);
    rowMenuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    // Only while the list itself has focus, so Shift+F10 elsewhere in the sheet is not taken.
    rowMenuKey->setShortcutContext(Qt::WidgetShortcut);
    connect(rowMenuKey, &QAction::triggered, list_, [this] {
        if (QListWidgetItem* current = list_->currentItem()) {
            // visualItemRect is in viewport coordinates, the same as a mouse-raised request, so
            // the one handler below serves both.
            emit list_->customContextMenuRequested(list_->visualItemRect(current).center());
        }
    });
    list_->addAction(rowMenuKey);
    list_->setAlternatingRowColors(false);
    list_->setSpacing(1);
    // A long description is cut with "…" inside its row, never scrolled to sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A point outside every row gives a null item and row -1; no menu then.
        const int row = list_->row(list_->itemAt(at));
        if (row < 0) return;
        QMenu* menu = makeRowMenu(row);
        // popup() returns at once, so the menu deletes itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    layout->addWidget(list_);
    // A gist's page the browser could not be given: said under the list, which stays.
    openFailure_ = plainLabel(QString(), page);
    openFailure_->setObjectName(QStringLiteral("openFailure"));
    openFailure_->setWordWrap(true);
    openFailure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    openFailure_->hide();
    layout->addWidget(openFailure_);
    // The overlay is a child of the list page and lies over the list; refresh() shows it while the
    // model is deleting.
    deletingOverlay_ = new DeletingOverlay(page);
    deletingOverlay_->hide();
    return page;
}

QWidget* GistListSheet::buildEmptyPage() {
    emptyIcon_ = new QLabel;
    auto* heading = styledLabel(QStringLiteral("No Velto Gists"), TextStyle::headline, this);
    QLabel* hint = sharing::inlineCodeLabel("Share a prompt to create your first `.velto.md` gist.");
    // The call above sets no font on the hint, so the callout size is applied here.
    hint->setFont(sharing::styledFont(font(), TextStyle::callout));
    hint->setObjectName(QStringLiteral("secondary"));
    return centredPage(16, {emptyIcon_, heading, hint});
}

QMenu* GistListSheet::makeRowMenu(int row) {
    auto* menu = new QMenu(this);
    // An out-of-range row yields an empty menu, never an indexing error.
    if (row < 0 || row >= static_cast<int>(model_->gists().size())) return menu;
    // A copy: the actions act on this gist even if the model's list changes while the menu is
    // open.
    const GistSummary gist = model_->gists()[static_cast<std::size_t>(row)];
    const QColor tint = menu->palette().color(QPalette::WindowText);
    // The caller owns the menu, which may outlive the model; each action checks the pointer first.
    const QPointer<GistListModel> model(model_);
    menu->addAction(sharing::symbol(Symbol::browser, tint), QStringLiteral("Open in Browser"), menu,
                    [model, gist] { if (model) model->openInBrowser(gist); });
    menu->addAction(sharing::symbol(Symbol::copy, tint), QStringLiteral("Copy URL"), menu,
                    [model, gist] { if (model) model->copyURL(gist); });
    menu->addSeparator();
    // With the sheet as context, Delete is dropped if the sheet is gone. requestDelete must run
    // first, because confirmDeletion reads gistToDelete().
    menu->addAction(sharing::symbol(Symbol::trash, tint), QStringLiteral("Delete..."), this, [this, gist] {
        model_->requestDelete(gist);
        confirmDeletion();
    });
    return menu;
}

void GistListSheet::confirmDeletion() {
    // Nothing to confirm when the model holds no gist to delete after the request.
    if (!model_->gistToDelete()) return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and shown with open(), so this method returns at once and the answer arrives
    // through `finished`.
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete Gist?"));
    box->setText(QStringLiteral("<b>Delete Gist?</b>"));
    box->setInformativeText(literalText(qtext(model_->deleteConfirmationMessage())));
    QPushButton* deleteButton = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancelButton = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the Escape button, so neither Return nor Esc deletes.
    box->setDefaultButton(cancelButton);
    box->setEscapeButton(cancelButton);
    // `finished` fires however the box closes; anything but a click on Delete, closing the window
    // included, cancels.
    connect(box, &QMessageBox::finished, this, [this, box, deleteButton] {
        if (box->clickedButton() == deleteButton) {
            model_->confirmDelete();
        } else {
            model_->cancelDelete();
        }
    });
    box->open();
}

void GistListSheet::refresh() {
    switch (model_->content()) {
        // Each content value selects exactly one page.
        case GistListModel::Content::loading: pages_->setCurrentWidget(loadingPage_); break;
        case GistListModel::Content::error: pages_->setCurrentWidget(errorPage_); break;
        case GistListModel::Content::list: pages_->setCurrentWidget(listPage_); break;
        case GistListModel::Content::empty: pages_->setCurrentWidget(emptyPage_); break;
    }
    // A page that went (the list, once its last gist is deleted) took the keyboard along: it
    // goes on to the sheet's next control.
    if (const QWidget* focus = focusWidget(); isVisible() && (!focus || !focus->isVisible())) focusNextChild();
    // Without an error the text becomes empty, so a stale message never lingers on the page.
    errorText_->setText(wrappedOutsideText(qtext(model_->error().value_or(std::string()))));
    openFailure_->setText(wrappedOutsideText(qtext(model_->openFailure().value_or(std::string()))));
    // The line is hidden whenever the model holds no open failure.
    openFailure_->setVisible(model_->openFailure().has_value());
    reloadButton_->setEnabled(model_->canReload());
    // Runs on every refresh, but fillList returns early when the ids are unchanged.
    fillList();
    deletingOverlay_->setVisible(model_->isDeleting());
    // Keeps the overlay stacked above the page's other children.
    if (model_->isDeleting()) deletingOverlay_->raise();
}

void GistListSheet::fillList() {
    std::vector<std::string> ids;
    for (const GistSummary& gist : model_->gists()) ids.push_back(gist.id);
    // If the shown ids are [a, b] and the model still holds [a, b], nothing is rebuilt, which
    // keeps selection and scroll. Deleting b gives [a] and a rebuild. The count check also catches
    // a list emptied by other means.
    if (ids == shownIds_ && list_->count() == static_cast<int>(ids.size())) return;
    shownIds_ = std::move(ids);
    // Clearing deletes the old items together with their row widgets.
    list_->clear();
    for (const GistSummary& gist : model_->gists()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::AccessibleTextRole, accessibleText(qtext(gist.filename())));
        // Rows read the sheet's palette and font when built, which is why a palette change forces
        // a rebuild.
        QWidget* row = gistRow(gist, palette(), font());
        // As narrow as the row may be: the list widens each row to its own width.
        item->setSizeHint(QSize(row->minimumSizeHint().width(), row->sizeHint().height()));
        list_->setItemWidget(item, row);
    }
}

void GistListSheet::applyPaletteColours() {
    const QColor secondary = secondaryText(palette());
    errorIcon_->setPixmap(sharing::symbol(Symbol::warning, sharing::orangeColour(palette()))
                              .pixmap(largeSymbolSize, largeSymbolSize));
    emptyIcon_->setPixmap(
        sharing::symbol(Symbol::documentSearch, secondary).pixmap(largeSymbolSize, largeSymbolSize));
    // Reaches every label named "secondary": the loading text, the error text and the empty-page
    // hint.
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("secondary")))
        setTextColour(label, secondary);
    setTextColour(openFailure_, errorRed(palette()));
    reloadButton_->setIcon(sharing::symbol(Symbol::reload, palette().color(QPalette::ButtonText)));
    // The rows carry colours of their own: draw them again.
    shownIds_.clear();
    fillList();
}

void GistListSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Loads only on the first show; showing the sheet again keeps what it already has.
    if (!loadStarted_) {
        loadStarted_ = true;
        model_->loadGists();
    }
}

void GistListSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A palette change that arrives before the error page exists is skipped, because
    // applyPaletteColours uses its icon.
    if (event->type() == QEvent::PaletteChange && errorIcon_ != nullptr) applyPaletteColours();
}

void GistListSheet::done(int result) {
    // Whatever finishes from now on is not shown.
    model_->dismiss();
    QDialog::done(result);
}

}  // namespace velto::app
