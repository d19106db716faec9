#pragma once

// The multi-line text field every editor of the application is made of, and the box that
// shows a model's answer.
//
// A line of a megabyte (minified JSON, base64, a log line pasted) is not laid out at once: Qt
// lays out one block of text whole, and searching it for the place to wrap each visual line
// took time that grew with the square of the line. The field holds a line longer than
// lineLimit characters in blocks of at most that many, each joined to the one before; what it
// hands back (text(), a copy, a drag) has the line whole. Only the blocks in view are laid out.
//
// Read-only, it shows the text as outsideText does (a direction control or ESC as a visible
// escape); a copy of what is selected there is the text as it came, byte for byte. Editable, it
// holds what the person types or pastes as written.
//
// A paste with nothing to paste (an X clipboard or selection whose owner has gone offers no
// formats at all, and Qt 6.4's QPlainTextEdit crashes on that) does nothing.

#include <QPlainTextEdit>

#include "app/views/ViewBasics.hpp"

class QTextCursor;

namespace velto::app {

class PlainTextField : public QPlainTextEdit {
public:
    // The most characters one block of the field holds before a line goes on in the next.
    static constexpr qsizetype lineLimit = 1024;

    explicit PlainTextField(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

    // Sets the text: as written, or shown as outsideText does while the field is read-only.
    void setText(const QString& text);
    // The text as set, typed or pasted, each long line whole.
    QString text() const;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Inserts `text` at `cursor`, each long line in blocks.
    static void insertLines(QTextCursor& cursor, QStringView text);
    // The text of the document from `from` to `to`, each long line whole.
    QString editedText(int from, int to) const;

    // While read-only: the text as it came and how it is shown.
    QString original_;
    ShownText shown_;
    bool showsOriginal_ = false;
};

}  // namespace velto::app
