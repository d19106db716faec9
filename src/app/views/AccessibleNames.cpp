#include "app/views/AccessibleNames.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

namespace velto::app {

namespace {

// The role a widget is given (an int of QAccessible::Role), and for a section's button
// whether it is open.
constexpr char roleProperty[] = "veltoAccessibleRole";
constexpr char expandedProperty[] = "veltoAccessibleExpanded";

// A button's text as spoken: without the "&" that marks a mnemonic ("&&" is one "&").
QString spokenText(QString text) {
    for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0; at = text.indexOf(QLatin1Char('&'), at + 1)) {
        text.remove(at, 1);
    }
    return text;
}

// A button in another role than Qt's: a link, an exclusive choice, a section's button.
class ButtonInterface final : public QAccessibleWidget {
public:
    ButtonInterface(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return spokenText(button()->text());
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (button()->isDown()) state.pressed = true;
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        if (const QVariant expanded = widget()->property(expandedProperty); expanded.isValid()) {
            state.expandable = true;
            state.expanded = expanded.toBool();
            state.collapsed = !expanded.toBool();
        }
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            names << (role() == QAccessible::RadioButton || button()->isCheckable() ? toggleAction() : pressAction());
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (!widget()->isEnabled()) return;
        if (action == pressAction() || action == toggleAction()) {
            button()->click();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A line whose text is spoken as an alert: its accessible name, else a label's text.
class AlertInterface final : public QAccessibleWidget {
public:
    explicit AlertInterface(QWidget* line) : QAccessibleWidget(line, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (const auto* label = qobject_cast<const QLabel*>(widget())) return label->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

// The label that names `widget`: one of its window whose buddy it is.
QString buddyLabelText(const QWidget* widget) {
    for (const QLabel* label : widget->window()->findChildren<QLabel*>()) {
        if (label->buddy() != widget) continue;
        QString text = spokenText(label->text()).trimmed();
        if (text.endsWith(QLatin1Char(':'))) text.chop(1);
        return text;
    }
    return {};
}

// A drop-down named by its label, as every other control is: on Linux Qt names it by the
// item it shows, whatever name it was given, and a screen reader then says "team" where the
// person needs "Audience". The item shown is its value; its list and its field are its
// children, as in Qt's own.
class ChoiceListInterface final : public QAccessibleWidget {
public:
    explicit ChoiceListInterface(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const QString given = widget()->accessibleName();
            return given.isEmpty() ? buddyLabelText(widget()) : given;
        }
        if (kind == QAccessible::Value) return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return box()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->lineEdit()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == box()->view()) return 0;
        if (box()->lineEdit() && child->object() == box()->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view()->isVisible();
        state.collapsed = !state.expanded;
        if (box()->isEditable()) state.editable = true;
        return state;
    }

    QStringList actionNames() const override { return QStringList{showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            if (box()->view()->isVisible()) {
                box()->hidePopup();
            } else {
                box()->showPopup();
            }
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* box = qobject_cast<QComboBox*>(widget)) return new ChoiceListInterface(box);
    const QVariant given = widget->property(roleProperty);
    if (!given.isValid()) return nullptr;
    const auto role = static_cast<QAccessible::Role>(given.toInt());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new ButtonInterface(button, role);
    if (role == QAccessible::AlertMessage) return new AlertInterface(widget);
    return new QAccessibleWidget(widget, role);
}

bool isOurs(QAccessibleInterface* face) {
    return dynamic_cast<ButtonInterface*>(face) || dynamic_cast<AlertInterface*>(face);
}

void giveRole(QWidget* widget, QAccessible::Role role) {
    useAccessibleInterfaces();
    widget->setProperty(roleProperty, static_cast<int>(role));
    // An interface made before the role was given (Qt makes one with the first change of a
    // widget's text or name) goes; the next question makes the new one.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    const bool needsOurs = qobject_cast<QAbstractButton*>(widget) || role == QAccessible::AlertMessage;
    if (face && (face->role() != role || (needsOurs && !isOurs(face)))) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

}  // namespace

void useAccessibleInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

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

void exposeAsLink(QAbstractButton* button) { giveRole(button, QAccessible::Link); }

void exposeAsChoice(QAbstractButton* button) { giveRole(button, QAccessible::RadioButton); }

void exposeAsGroup(QWidget* container, const QString& name) {
    container->setAccessibleName(name);
    giveRole(container, QAccessible::Grouping);
}

void exposeExpanded(QAbstractButton* button, bool expanded) {
    const QVariant before = button->property(expandedProperty);
    button->setProperty(expandedProperty, expanded);
    if (!before.isValid()) {
        giveRole(button, QAccessible::Button);
        return;
    }
    if (before.toBool() == expanded) return;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void exposeAsWindow(QWidget* window) { giveRole(window, QAccessible::Window); }

void exposeAsAlert(QWidget* line) { giveRole(line, QAccessible::AlertMessage); }

void announce(QWidget* alert) {
    if (!QAccessible::isActive() || !alert->isVisible()) return;
    // Screen readers speak an alert when it comes on screen; some also take the event itself.
    QAccessibleEvent shown(alert, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent spoken(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&spoken);
}

}  // namespace velto::app
