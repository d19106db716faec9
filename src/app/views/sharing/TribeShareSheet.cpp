/*
 * A dialog for sharing a tribe: pick one, review its prompts, choose secret or public, then press
 * Share. All state lives in TribeShareModel. The sheet only forwards user choices and, on each
 * changed signal, redraws from the model through refresh, fillTribes and fillPrompts. syncing_ is
 * set while the sheet writes its own controls, so those writes are not echoed back to the model.
 * The stack shows an empty page when there are no tribes. Alerts and dismissal also come from the
 * model as signals.
 */
#include "app/views/sharing/TribeShareSheet.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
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

// The picker entry's tribe id (absent for "Choose a tribe...") and its count text.
constexpr int tribeRole = Qt::UserRole;
// Holds text such as "3 prompts"; it is left empty on the placeholder, so the delegate draws no
// count there.
constexpr int countRole = Qt::UserRole + 1;

std::string countText(std::size_t count) { return std::to_string(count) + " prompts"; }

// A picker entry: the tribe id, and its prompt count at the far end in the secondary colour.
class TribeItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the normal item, then the count right-aligned 8 pixels from the edge, in highlighted
    // text when selected so it stays readable.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString count = index.data(countRole).toString();
        if (count.isEmpty()) return;
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : secondaryText(option.palette));
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, count);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString count = index.data(countRole).toString();
        // Widens the entry by the count's width plus 32, so the id and the count do not overlap.
        if (!count.isEmpty()) size.rwidth() += option.fontMetrics.horizontalAdvance(count) + 32;
        return size;
    }
};

}  // namespace

// model_ is a child of the dialog, so it lives as long as the sheet.
TribeShareSheet::TribeShareSheet(AppContext& context, QWidget* parent)
    : QDialog(parent), model_(new TribeShareModel(context, this)) {
    QVBoxLayout* layout =
        sharing::setUpSheet(this, QStringLiteral("Share Tribe"), QSize(450, 400), QSize(500, 520));
    // Both pages are built before any signal is connected or refresh runs, since refresh uses
    // their widgets.
    layout->addWidget(buildToolbar());
    pages_ = new QStackedWidget(this);
    pages_->addWidget(emptyView_ = buildEmptyView());
    pages_->addWidget(contentView_ = buildContentView());
    layout->addWidget(pages_, 1);

    // Tints the icons once at construction; later palette changes repeat this through changeEvent.
    applyPaletteColours();
    connect(model_, &TribeShareModel::changed, this, &TribeShareSheet::refresh);
    connect(model_, &TribeShareModel::resultAlertRequested, this, &TribeShareSheet::showResultAlert);
    // The model can close the sheet itself, for example after a share finishes.
    connect(model_, &TribeShareModel::dismissRequested, this, &QDialog::accept);
    refresh();
}

// model_ is still alive here, as children are deleted only after this body, so a sheet destroyed
// without done still dismisses its model.
TribeShareSheet::~TribeShareSheet() { model_->dismiss(); }

QWidget* TribeShareSheet::buildToolbar() {
    const auto [bar, row] = sharing::sheetToolbar(
        this, QStringLiteral("Cancel"), QStringLiteral("Share Tribe"),
        sharing::helpOpener(model_));
    shareButton_ = new QPushButton(QStringLiteral("Share"), bar);
    shareButton_->setDefault(true);
    veltoGlassProminentButtonStyle(shareButton_);
    // Share only asks the model; enabling and the progress row follow from the changed signal
    // through refresh.
    connect(shareButton_, &QPushButton::clicked, model_, [this] { model_->shareTribe(); });
    row->addWidget(shareButton_);
    return bar;
}

QWidget* TribeShareSheet::buildEmptyView() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    layout->setContentsMargins(32, 16, 32, 16);
    layout->addStretch(1);
    emptyIcon_ = new QLabel(page);
    layout->addWidget(emptyIcon_, 0, Qt::AlignHCenter);
    layout->addWidget(styledLabel(QStringLiteral("No Tribes Found"), TextStyle::headline, page), 0, Qt::AlignHCenter);
    // The backticks set tribe_id as code.
    QLabel* hint = sharing::inlineCodeLabel(
        "Add `tribe_id` to your .velto.md files to group them into shareable tribes.", page);
    hint->setFont(sharing::styledFont(font(), TextStyle::callout));
    // The object name lets applyPaletteColours find the hint and recolour it.
    hint->setObjectName(QStringLiteral("secondary"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    layout->addWidget(hint);
    layout->addStretch(1);
    return page;
}

QWidget* TribeShareSheet::buildContentView() {
    auto* scroll = new QScrollArea;
    // No stop of its own for Tab, which would name nothing: the control Tab reaches is
    // scrolled into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget;
    form->setAutoFillBackground(false);
    // Both backgrounds stay transparent, so the form shows the sheet's own background.
    scroll->viewport()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(14);

    auto* tribeSection = new QGroupBox(QStringLiteral("Select Tribe"), form);
    auto* tribeForm = new QFormLayout(tribeSection);
    tribePicker_ = new QComboBox(tribeSection);
    tribePicker_->setItemDelegate(new TribeItemDelegate(tribePicker_));
    tribePicker_->setAccessibleName(QStringLiteral("Tribe"));
    tribePicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    tribeForm->addRow(QStringLiteral("Tribe"), tribePicker_);
    // Ignores changes made by fillTribes (syncing_) and the -1 index of a cleared picker. The
    // placeholder has no tribeRole data, so choosing it clears the model's selection.
    connect(tribePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (syncing_ || index < 0) return;
        const QVariant tribe = tribePicker_->itemData(index, tribeRole);
        model_->setSelectedTribe(tribe.isValid() ? std::optional<std::string>(tribe.toString().toStdString())
                                                 : std::nullopt);
    });
    layout->addWidget(tribeSection);

    promptsSection_ = new QGroupBox(form);
    promptRows_ = new QVBoxLayout(promptsSection_);
    promptRows_->setSpacing(8);
    layout->addWidget(promptsSection_);

    visibilitySection_ = new QGroupBox(QStringLiteral("Visibility"), form);
    auto* visibility = new QVBoxLayout(visibilitySection_);
    auto* choiceRow = new QHBoxLayout;
    choiceRow->addWidget(new QLabel(QStringLiteral("Gist Type"), visibilitySection_));
    choiceRow->addStretch(1);
    auto* choices = new QButtonGroup(visibilitySection_);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const bool isPublic : {false, true}) {
        auto* choice = new QPushButton(isPublic ? QStringLiteral("Public Gist") : QStringLiteral("Secret Gist"),
                                       visibilitySection_);
        choice->setCheckable(true);
        choice->setAutoDefault(false);
        // Ids 0 for secret and 1 for public; the handler below sends id == 1 as isPublic.
        choices->addButton(choice, isPublic ? 1 : 0);
        segments->addWidget(choice);
        (isPublic ? publicChoice_ : secretChoice_) = choice;
    }
    choiceRow->addLayout(segments);
    visibility->addLayout(choiceRow);
    // idClicked fires only on user clicks, and the syncing_ guard covers clicks made while refresh
    // writes the buttons.
    connect(choices, &QButtonGroup::idClicked, this, [this](int id) {
        if (!syncing_) model_->setIsPublic(id == 1);
    });
    visibilityCaption_ = styledLabel(QString(), TextStyle::caption, visibilitySection_);
    visibilityCaption_->setWordWrap(true);
    visibility->addWidget(visibilityCaption_);
    layout->addWidget(visibilitySection_);

    uploadingRow_ = new QWidget(form);
    auto* uploading = new QHBoxLayout(uploadingRow_);
    uploading->addStretch(1);
    // Shown or hidden with uploadingRow_, so the spinner turns only during a share.
    uploading->addWidget(new sharing::Spinner(16, uploadingRow_));
    uploading->addWidget(new QLabel(QStringLiteral("Uploading to GitHub..."), uploadingRow_));
    uploading->addStretch(1);
    layout->addWidget(uploadingRow_);

    layout->addStretch(1);
    scroll->setWidget(form);
    return scroll;
}

void TribeShareSheet::refresh() {
    const std::vector<TribeChoice> tribes = model_->tribes();
    // The empty page only when the model has no tribes.
    pages_->setCurrentWidget(tribes.empty() ? emptyView_ : contentView_);
    fillTribes();
    fillPrompts();

    // Prompts and visibility are hidden until a selected tribe has at least one prompt.
    const bool hasPrompts = model_->selectedTribe() && !model_->selectedPrompts().empty();
    promptsSection_->setVisible(hasPrompts);
    visibilitySection_->setVisible(hasPrompts);
    // Sets both buttons from the model under syncing_, so these writes are not sent back.
    syncing_ = true;
    secretChoice_->setChecked(!model_->isPublic());
    publicChoice_->setChecked(model_->isPublic());
    syncing_ = false;
    // The chosen segment in the accent colour, so the choice reads at a glance in any palette.
    for (QAbstractButton* choice : {secretChoice_, publicChoice_}) {
        QPalette colours = palette();
        if (choice->isChecked()) {
            for (const auto group : {QPalette::Active, QPalette::Inactive}) {
                colours.setColor(group, QPalette::Button, colours.color(group, QPalette::Highlight));
                colours.setColor(group, QPalette::ButtonText, colours.color(group, QPalette::HighlightedText));
            }
        }
        // The palette and icon are reset only when they differ, and the icon is re-tinted to the
        // ButtonText now in use, so it reads on the highlight.
        if (choice->palette() != colours) {
            choice->setPalette(colours);
            choice->setIcon(sharing::symbol(choice == secretChoice_ ? Symbol::lock : Symbol::globe,
                                                 colours.color(QPalette::Active, QPalette::ButtonText)));
        }
    }
    visibilityCaption_->setText(qtext(gistVisibilityCaption(model_->isPublic())));
    // A public gist's caption is orange; a secret one's uses the secondary colour.
    setTextColour(visibilityCaption_, model_->isPublic() ? sharing::orangeColour(palette())
                                                                       : secondaryText(palette()));
    uploadingRow_->setVisible(model_->isSharing());
    shareButton_->setEnabled(model_->canShare());
}

// Rebuilds the picker only when the list changes, then selects the model's tribe. Index 0 is
// always the placeholder, so tribe i sits at i+1.
void TribeShareSheet::fillTribes() {
    std::vector<TribeChoice> tribes = model_->tribes();
    // A choice whose prompts a reload removed stays chosen.
    const std::optional<std::string>& selected = model_->selectedTribe();
    // A selected tribe missing from the list is added with count 0, so it shows "0 prompts".
    if (selected &&
        std::none_of(tribes.begin(), tribes.end(), [&](const TribeChoice& c) { return c.id == *selected; })) {
        tribes.push_back({*selected, 0});
    }
    syncing_ = true;
    // The count check also catches a picker whose items were changed apart from shownTribes_; the
    // +1 is the placeholder.
    if (tribes != shownTribes_ || tribePicker_->count() != static_cast<int>(tribes.size()) + 1) {
        shownTribes_ = tribes;
        tribePicker_->clear();
        tribePicker_->addItem(qtext(tribePlaceholder));
        for (const TribeChoice& tribe : tribes) {
            // The display text is the id made one line, while tribeRole keeps the raw id that goes
            // to the model.
            tribePicker_->addItem(oneLineOutsideText(oneLineText(qtext(tribe.id))));
            const int index = tribePicker_->count() - 1;
            tribePicker_->setItemData(index, qtext(tribe.id), tribeRole);
            tribePicker_->setItemData(index, qtext(countText(tribe.promptCount)), countRole);
        }
    }
    // Example: with tribes [a, b] and b selected, current becomes 2; with no match it stays on the
    // placeholder.
    int current = 0;
    for (std::size_t i = 0; i < tribes.size(); ++i) {
        if (selected && *selected == tribes[i].id) current = static_cast<int>(i) + 1;
    }
    tribePicker_->setCurrentIndex(current);
    syncing_ = false;
}

void TribeShareSheet::fillPrompts() {
    // Each prompt's id, title, goal and confidentiality, joined by newlines, form a key. Rows are
    // rebuilt only when that list differs, so a refresh with the same prompts leaves the rows
    // alone.
    const std::vector<PromptDocument> prompts = model_->selectedPrompts();
    std::vector<std::string> shown;
    for (const PromptDocument& prompt : prompts) {
        shown.push_back(prompt.id + '\n' + prompt.title + '\n' + prompt.goal.value_or("") + '\n' +
                        std::string(rawValue(prompt.confidentiality)));
    }
    // The count in the title is updated on every call, even when the rows are kept.
    promptsSection_->setTitle(QStringLiteral("Prompts to Share (%1)").arg(prompts.size()));
    if (shown == shownPrompts_) return;
    shownPrompts_ = std::move(shown);

    // Deletes every old row widget and its layout item before adding new ones.
    while (QLayoutItem* item = promptRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor secondary = secondaryText(palette());
    for (const PromptDocument& prompt : prompts) {
        auto* row = new QWidget(promptsSection_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(new ElidedText(qtext(prompt.title), row));
        if (prompt.goal) {
            auto* goal = new ElidedText(qtext(*prompt.goal), row);
            goal->setFont(sharing::styledFont(font(), TextStyle::caption));
            setTextColour(goal, secondary);
            column->addWidget(goal);
        }
        rowLayout->addLayout(column, 1);
        // Only high-confidentiality prompts get the orange shield.
        if (prompt.confidentiality == Confidentiality::high) {
            auto* shield = new QLabel(row);
            shield->setObjectName(QStringLiteral("highConfidentiality"));
            shield->setPixmap(
                sharing::symbol(Symbol::shield, sharing::orangeColour(palette())).pixmap(16, 16));
            shield->setToolTip(QStringLiteral("High confidentiality"));
            shield->setAccessibleName(QStringLiteral("High confidentiality"));
            rowLayout->addWidget(shield);
        }
        promptRows_->addWidget(row);
    }
}

// Re-tints everything that was drawn with palette colours.
void TribeShareSheet::applyPaletteColours() {
    const QColor secondary = secondaryText(palette());
    emptyIcon_->setPixmap(sharing::symbol(Symbol::people, secondary).pixmap(largeSymbolSize, largeSymbolSize));
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("secondary")))
        setTextColour(label, secondary);
    const QColor text = palette().color(QPalette::ButtonText);
    secretChoice_->setIcon(sharing::symbol(Symbol::lock, text));
    publicChoice_->setIcon(sharing::symbol(Symbol::globe, text));
    // Clearing the key forces the next fillPrompts to rebuild rows with the new secondary and
    // orange colours.
    shownPrompts_.clear();
}

void TribeShareSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A palette change can arrive before the pages exist; the emptyIcon_ check skips it until the
    // empty page's icon is there.
    if (event->type() == QEvent::PaletteChange && emptyIcon_ != nullptr) {
        applyPaletteColours();
        refresh();
    }
}

void TribeShareSheet::showResultAlert() {
    sharing::showSharingAlert(this, model_->resultAlert(),
                                   [model = QPointer<TribeShareModel>(model_)](AlertButton button) {
                                       if (model) model->answerResultAlert(button);
                                   });
}

void TribeShareSheet::done(int result) {
    // A share still running ends without showing anything.
    model_->dismiss();
    QDialog::done(result);
}

}  // namespace velto::app
