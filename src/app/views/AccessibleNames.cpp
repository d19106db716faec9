#include "app/views/AccessibleNames.hpp"

#include <QAction>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

namespace velto::app {

// Qt gives both buttons these object names, and each its name from these.
void nameOverflowButton(QToolBar* toolbar) {
    if (auto* more = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setAccessibleName(QStringLiteral("More"));
    }
}

void nameClearButton(QLineEdit* field) {
    if (auto* clear = field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setText(QStringLiteral("Clear"));
    }
}

}  // namespace velto::app
