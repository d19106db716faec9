/*
 * Keeps text from being pasted or dropped into a QLineEdit when the result would be longer than
 * maxLength. A filter parented to the field checks four routes: the paste shortcut, a middle-click
 * paste of the selection, a drop from elsewhere and the context menu's Paste. For each it works
 * out the length the text would reach. Over the limit, it swallows the event and reports the
 * length to the given callback, or else shows a tool tip under the field. Typing is left to the
 * field's own limit.
 */
#include "app/views/LineLength.hpp"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

#include <utility>

namespace velto::app {

namespace {

class LineLengthGuard final : public QObject {
public:
    LineLengthGuard(QLineEdit* field, std::function<void(qsizetype)> refused)
        : QObject(field), field_(field), refused_(std::move(refused)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Read-only fields take no paste, so they pass through unchecked.
        if (watched != field_ || field_->isReadOnly()) return false;
        switch (event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
                    // A paste replaces the selected text, so the selection's length is taken off
                    // the kept text.
                    return refuses(clip(QClipboard::Clipboard), true);
                }
                return false;
            case QEvent::MouseButtonRelease: {
                // Qt pastes the selection there, after dropping the field's own selection.
                const auto* release = static_cast<QMouseEvent*>(event);
                // Other buttons, and platforms without a selection clipboard, are left to Qt.
                if (release->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection()) {
                    return false;
                }
                return refuses(clip(QClipboard::Selection), false);
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                // Moved within the field, the text keeps its length.
                if (drop->source() == field_ || !drop->mimeData()->hasText()) return false;
                // A drop inserts the text at the drop point without replacing anything, so all of
                // the current text counts.
                if (!refuses(drop->mimeData()->text(), false)) return false;
                // Ignored and filtered, the drop never reaches the field, and the drag is not
                // accepted.
                drop->ignore();
                return true;
            }
            case QEvent::ContextMenu: {
                // The filter shows its own copy of the field's standard menu, and returning true
                // keeps the field from showing another one.
                QMenu* menu = field_->createStandardContextMenu();
                if (!menu) return false;
                if (QAction* paste = pasteAction(*menu)) {
                    // The field's own paste slot is cut off so that Paste pastes only after the
                    // length check passes.
                    QObject::disconnect(paste, &QAction::triggered, field_, nullptr);
                    connect(paste, &QAction::triggered, field_, [this] {
                        if (!refuses(clip(QClipboard::Clipboard), true)) field_->paste();
                    });
                }
                // Each menu deletes itself once closed.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
                return true;
            }
            default: return false;
        }
    }

private:
    // Qt names the menu's actions in later versions; before, the paste action is known by
    // the words Qt gives it, translated as Qt translates them.
    static QAction* pasteAction(const QMenu& menu) {
        // The action's text may carry its shortcut after a tab, and only the part before the tab
        // is compared.
        const QString words = QCoreApplication::translate("QLineEdit", "&Paste");
        for (QAction* action : menu.actions()) {
            if (action->objectName() == QLatin1String("edit-paste") ||
                action->text().section(QLatin1Char('\t'), 0, 0) == words) {
                return action;
            }
        }
        return nullptr;
    }

    static QString clip(QClipboard::Mode mode) { return QGuiApplication::clipboard()->text(mode); }

    // Whether `text` going in would be cut, and then says so.
    bool refuses(const QString& text, bool replacesSelection) {
        // For example, with 95 characters of which 10 are selected, pasting 20 gives a kept length
        // of 85 and a result of 105. With maxLength 100 that paste is refused, and 105 is
        // reported.
        const qsizetype kept = field_->text().size() - (replacesSelection ? field_->selectedText().size() : 0);
        const qsizetype length = kept + text.size();
        // A result of exactly maxLength is let in.
        if (length <= field_->maxLength()) return false;
        if (refused_) {
            refused_(length);
        } else {
            QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())),
                               tooLongForLineMessage(length, field_->maxLength()), field_);
        }
        return true;
    }

    QLineEdit* field_;
    std::function<void(qsizetype)> refused_;
};

}  // namespace

QString tooLongForLineMessage(qsizetype length, qsizetype limit) {
    // The English locale groups digits as in "1,000" whatever the system's locale is.
    const QLocale english(QLocale::English);
    return QStringLiteral("Not pasted: the text would be %1 characters long, and a one-line field holds %2.")
        .arg(english.toString(qlonglong(length)), english.toString(qlonglong(limit)));
}

// The guard's parent is the field, so it is deleted with the field. Each call installs another
// guard.
void refuseCutPastes(QLineEdit* field, std::function<void(qsizetype length)> refused) {
    field->installEventFilter(new LineLengthGuard(field, std::move(refused)));
}

}  // namespace velto::app
