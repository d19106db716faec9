/*
 * Puts an editor in a padded layout and paints the rounded field behind it. The outline depends on
 * whether the editor has the focus, so the frame watches the editor's focus events and repaints on
 * each of them. setHasIssue repaints only when the flag changes. setEditorLabel keeps one hidden
 * label whose buddy is the editor, so the editor gets a label among its siblings. makeTransparent
 * removes a scroll area's own frame and backgrounds so the painted field shows through.
 */
#include "app/views/EditorFrame.hpp"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/views/ViewBasics.hpp"

namespace velto::app::sheet {

EditorFrame::EditorFrame(QWidget* editor, int cornerRadius, int inset, QWidget* parent)
    : QWidget(parent), editor_(editor), radius_(cornerRadius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(editor);
    // Without this filter, the outline would keep its old colour after a focus change until
    // something else repainted the frame.
    editor->installEventFilter(this);
}

void EditorFrame::setHasIssue(bool hasIssue) {
    if (hasIssue_ == hasIssue) return;
    hasIssue_ = hasIssue;
    update();
}

void EditorFrame::setEditorLabel(const QString& text) {
    // Qt relates a control to the labels among its siblings, and the editor's are in this
    // frame: a twin of the label shown outside, never on screen, labels it here.
    auto* twin = findChild<QLabel*>(QStringLiteral("editorLabel"), Qt::FindDirectChildrenOnly);
    // The twin is made on the first call only; later calls change its text.
    if (!twin) {
        twin = new QLabel(this);
        twin->setObjectName(QStringLiteral("editorLabel"));
        twin->setBuddy(editor_);
        twin->hide();
    }
    twin->setText(text);
}

bool EditorFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void EditorFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    QColor outline = withOpacity(text, 0.10);
    double width = 1;
    // Focus outranks an issue: a field with an issue shows the accent outline while it is being
    // edited.
    if (editor_->hasFocus()) {
        outline = palette().color(QPalette::Highlight);
        width = 2;
    } else if (hasIssue_) {
        outline = withOpacity(errorRed(palette()), 0.7);
        width = 2;
    }
    // A pen is centred on its path, so the box is inset by half the pen width to keep the whole
    // stroke inside the widget: a 2 px pen moves each side in by 1 px.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(outline, width));
    painter.setBrush(withOpacity(text, 0.04));
    painter.drawRoundedRect(box, radius_, radius_);
}

void makeTransparent(QAbstractScrollArea* editor) {
    editor->setFrameShape(QFrame::NoFrame);
    editor->viewport()->setAutoFillBackground(false);
    editor->setAutoFillBackground(false);
}

}  // namespace velto::app::sheet
