#include "app/views/settings/SettingsLayout.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/views/LinkButton.hpp"

namespace velto::app {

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

QHBoxLayout* leftAligned(QWidget* widget) {
    auto* line = new QHBoxLayout();
    line->addWidget(widget);
    line->addStretch();
    return line;
}

QAbstractButton* linkText(const QString& title, std::function<void()> open, QWidget* parent) {
    // A button, not a label's link: a screen reader meets a link it can press, and Tab a
    // control that shows it has the keyboard.
    auto* link = new LinkButton(title, parent);
    QObject::connect(link, &QAbstractButton::clicked, link, [open = std::move(open)] { open(); });
    return link;
}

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
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    sections = new QVBoxLayout(page);
    sections->setSpacing(12);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace velto::app
