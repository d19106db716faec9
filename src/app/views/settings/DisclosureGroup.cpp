#include "app/views/settings/DisclosureGroup.hpp"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/views/AccessibleNames.hpp"

namespace velto::app {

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
    contentLayout_->setContentsMargins(20, 0, 0, 4);
    layout->addWidget(body_);
    body_->hide();
    exposeExpanded(header_, false);
    connect(header_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
}

bool DisclosureGroup::isExpanded() const { return expanded_; }

QSize DisclosureGroup::minimumSizeHint() const {
    QSize hint = QWidget::minimumSizeHint();
    hint.setWidth(std::max(hint.width(), contentLayout_->minimumSize().width()));
    return hint;
}

void DisclosureGroup::setExpanded(bool expanded) {
    expanded_ = expanded;
    header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
    exposeExpanded(header_, expanded);
}

}  // namespace velto::app
