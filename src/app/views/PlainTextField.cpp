#include "app/views/PlainTextField.hpp"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace velto::app {

namespace {

// Marks a block that goes on the line of the block before it.
constexpr int continuesLineProperty = QTextFormat::UserProperty + 71;

bool continuesLine(const QTextBlock& block) {
    return block.isValid() && block.blockFormat().boolProperty(continuesLineProperty);
}

// A selection nobody owns any more still hands Qt a QMimeData, one without a single format.
bool hasSomethingToPaste(const QMimeData* source) { return source && !source->formats().isEmpty(); }

// What ends a line in text given to a document: a line feed, a carriage return with or without
// one, a paragraph separator.
bool endsLine(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }

// The text as QTextDocument::toPlainText gives it, which is what the field handed back before
// it held long lines in blocks.
QString asPlainText(QString text) {
    for (QChar& c : text) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = u'\n';
        } else if (c == QChar::Nbsp) {
            c = u' ';
        }
    }
    return text;
}

}  // namespace

void PlainTextField::setText(const QString& text) {
    showsOriginal_ = isReadOnly();
    if (showsOriginal_) {
        original_ = text;
        shown_ = shownOutsideText(text, ShownEscapes::manyLines, lineLimit);
        setPlainText(shown_.text);
        return;
    }
    original_.clear();
    shown_ = {};
    if (shownOutsideText(text, ShownEscapes::none, lineLimit).pieces.empty()) {
        setPlainText(text);
        return;
    }
    // As setPlainText does: nothing to undo, the cursor at the start.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    setPlainText(QString());
    QTextCursor cursor(document());
    insertLines(cursor, text);
    document()->setUndoRedoEnabled(undo);
    moveCursor(QTextCursor::Start);
}

QString PlainTextField::text() const {
    if (showsOriginal_) return original_;
    return editedText(0, document()->characterCount() - 1);
}

QString PlainTextField::editedText(int from, int to) const {
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid();) {
        const int start = std::max(from, block.position());
        const int end = std::min(to, block.position() + block.length() - 1);
        if (end > start) text += block.text().mid(start - block.position(), end - start);
        const QTextBlock next = block.next();
        // The separator before `next` is selected when `next` starts at or before `to`.
        if (!next.isValid() || next.position() > to) break;
        if (!continuesLine(next)) text += QLatin1Char('\n');
        block = next;
    }
    return asPlainText(std::move(text));
}

void PlainTextField::insertLines(QTextCursor& cursor, QStringView text) {
    QTextBlockFormat line = cursor.blockFormat();
    line.clearProperty(continuesLineProperty);
    QTextBlockFormat continuation = line;
    continuation.setProperty(continuesLineProperty, true);
    cursor.beginEditBlock();
    for (qsizetype from = 0;;) {
        qsizetype end = from;
        while (end < text.size() && !endsLine(text[end])) ++end;
        const ShownText pieces = shownOutsideText(text.sliced(from, end - from), ShownEscapes::none, lineLimit);
        // Every line feed in it is one the pieces added.
        bool first = true;
        for (const QString& piece : pieces.text.split(QLatin1Char('\n'))) {
            if (!first) cursor.insertBlock(continuation);
            first = false;
            cursor.insertText(piece);
        }
        if (end == text.size()) break;
        from = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
        cursor.insertBlock(line);
    }
    cursor.endEditBlock();
}

bool PlainTextField::canInsertFromMimeData(const QMimeData* source) const {
    return hasSomethingToPaste(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextField::insertFromMimeData(const QMimeData* source) {
    if (!hasSomethingToPaste(source)) return;
    if (isReadOnly() || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertLines(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* PlainTextField::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(showsOriginal_ ? shown_.originalOf(original_, cursor.selectionStart(), cursor.selectionEnd())
                                 : editedText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void PlainTextField::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!isReadOnly() && plain) {
        QTextCursor cursor = textCursor();
        // Where a long line goes on in the next block, the character before or after the
        // join goes, not the join.
        const bool beforeJoin = !cursor.hasSelection() && event->key() == Qt::Key_Backspace &&
                                cursor.atBlockStart() && continuesLine(cursor.block());
        const bool afterJoin = !cursor.hasSelection() && event->key() == Qt::Key_Delete && cursor.atBlockEnd() &&
                               continuesLine(cursor.block().next());
        // A new line starts a line of its own, not a piece of the long one it breaks.
        const bool newLine = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                             !event->modifiers().testFlag(Qt::ShiftModifier);
        if (beforeJoin || afterJoin || newLine) {
            cursor.beginEditBlock();
            if (beforeJoin) {
                cursor.deletePreviousChar();
                cursor.deletePreviousChar();
            } else if (afterJoin) {
                cursor.deleteChar();
                cursor.deleteChar();
            } else {
                cursor.removeSelectedText();
                QTextBlockFormat line = cursor.blockFormat();
                line.clearProperty(continuesLineProperty);
                cursor.insertBlock(line);
            }
            cursor.endEditBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace velto::app
