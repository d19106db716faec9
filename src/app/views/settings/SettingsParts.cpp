/*
 * Builds the widgets the Settings pages are made of: form sections, help and error lines, a
 * middle-elided line of text, links, a collapsible group and a page that scrolls vertically.
 * ErrorText reapplies its red on every palette change, and MiddleElidedText keeps the full text
 * and elides it only when it paints, so a resize needs no call. DisclosureGroup starts closed and
 * flips its body when the header is clicked, keeping the arrow and exposeExpanded in step.
 * alignFormLabels reads the labels present when it runs, so it belongs after every section is on
 * the page.
 */
#include "app/views/settings/SettingsParts.hpp"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/views/AccessibleNames.hpp"
#include "app/views/SheetParts.hpp"

namespace velto::app {

// Every field that is not fixed-size stretches, and DontWrapRows keeps each label beside its field
// even in a narrow window.
QGroupBox* settingsSection(const QString& title, QFormLayout*& rows, QWidget* parent) {
    auto* section = new QGroupBox(title, parent);
    rows = new QFormLayout(section);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return section;
}

QLabel* secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Starts hidden, so only a showText with non-empty text makes the line appear; the red is applied
// before that first show.
ErrorText::ErrorText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    recolour();
    hide();
}

void ErrorText::showText(const QString& text) {
    setText(text);
    setVisible(!text.isEmpty());
}

void ErrorText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) recolour();
}

void ErrorText::recolour() {
    QPalette own = palette();
    const QColor red = errorRed(own);
    // setPalette raises a PaletteChange of its own, which calls recolour again; the equality check
    // ends that second pass.
    if (own.color(QPalette::WindowText) == red) return;  // setting it again would loop
    own.setColor(QPalette::WindowText, red);
    setPalette(own);
}

MiddleElidedText::MiddleElidedText(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void MiddleElidedText::setFullText(const QString& text) {
    // The same text returns early, so no relayout or repaint happens.
    if (text == text_) return;
    text_ = text;
    setToolTip(literalText(text));
    updateGeometry();
    update();
}

// Elided against the current width on each call, so the result follows every resize: a path wider
// than the widget keeps its first and last characters with an ellipsis between them.
QString MiddleElidedText::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }

// Asks for the full text's width, so a layout with room shows it whole.
QSize MiddleElidedText::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize MiddleElidedText::minimumSizeHint() const {
    // The least width holds one character on each side of the ellipsis, so the text can shrink
    // down to that.
    return {fontMetrics().horizontalAdvance(QStringLiteral("M…M")), fontMetrics().height()};
}

void MiddleElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

QHBoxLayout* leftAligned(QWidget* widget) {
    auto* line = new QHBoxLayout();
    line->addWidget(widget);
    line->addStretch();
    return line;
}

QAbstractButton* linkText(const QString& title, std::function<void()> open, QWidget* parent) {
    // A button, not a label's link: a screen reader meets a link it can press, and Tab a
    // control that shows it has the keyboard.
    auto* link = new sheetparts::LinkButton(title, parent);
    QObject::connect(link, &QAbstractButton::clicked, link, [open = std::move(open)] { open(); });
    return link;
}

DisclosureGroup::DisclosureGroup(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    header_ = new QToolButton(this);
    header_->setText(title);
    header_->setAutoRaise(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setArrowType(Qt::RightArrow);
    layout->addWidget(header_);
    body_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(body_);
    // The left margin of 20 indents the content under the header; the body is hidden below to
    // match expanded_ starting false.
    contentLayout_->setContentsMargins(20, 0, 0, 4);
    layout->addWidget(body_);
    body_->hide();
    exposeExpanded(header_, false);
    connect(header_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
}

bool DisclosureGroup::isExpanded() const { return expanded_; }

// Uses the content layout's least width even while the body is hidden, so the closed group already
// reserves it.
QSize DisclosureGroup::minimumSizeHint() const {
    QSize hint = QWidget::minimumSizeHint();
    hint.setWidth(std::max(hint.width(), contentLayout_->minimumSize().width()));
    return hint;
}

// Does not check for an unchanged value; each call sets the arrow, the body's visibility and the
// exposed state again.
void DisclosureGroup::setExpanded(bool expanded) {
    expanded_ = expanded;
    header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
    exposeExpanded(header_, expanded);
}

// Two passes: the first finds the widest label size hint on the page, the second gives every label
// that minimum width. Labels of 60 and 110 pixels both become at least 110. Rows without a label
// widget are skipped.
void alignFormLabels(QWidget* page) {
    const QList<QFormLayout*> forms = page->findChildren<QFormLayout*>();
    int widest = 0;
    for (QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole); label && label->widget()) {
                widest = std::max(widest, label->widget()->sizeHint().width());
            }
        }
    }
    for (QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole); label && label->widget()) {
                label->widget()->setMinimumWidth(widest);
            }
        }
    }
}

namespace {

// Scrolls up and down only: its least width is its content's, with room for the scroll bar.
class VerticalScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // The width is at least the content's least width, plus the scroll bar and the frame on both
    // sides. Content of 300 with a bar of 14 and no frame gives 314.
    QSize minimumSizeHint() const override {
        QSize hint = QScrollArea::minimumSizeHint();
        if (const QWidget* content = widget()) {
            const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
            hint.setWidth(std::max(hint.width(), content->minimumSizeHint().width() + scrollBar + 2 * frameWidth()));
        }
        return hint;
    }
};

}  // namespace

QWidget* scrollingPage(QVBoxLayout*& sections, QWidget* parent) {
    auto* scroll = new VerticalScrollArea(parent);
    // The fields take the keyboard; the area itself would be a Tab stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the area's width, and with the sideways bar off, its sections wrap instead of
    // overflowing.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    sections = new QVBoxLayout(page);
    sections->setSpacing(12);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace velto::app
