#pragma once

// The multi-line text field every editor of the application is made of, and the box that
// shows a model's answer.
//
// It holds its text as one string, exactly as set, typed or pasted (a no-break space, a line
// or paragraph separator included; a carriage return pasted or set into an editable field
// becomes a line feed), and every edit changes that string only: what the field hands back is
// what the person sees and typed. The keys, the mouse and the undo history work as in Qt's own
// plain-text editor.
//
// Only what is in view is laid out, so a reply of a million lines or of one line of megabytes
// shows at once: the text is cut into pieces (TextPieces), every line one piece and a long
// line one more piece every 1,024 characters, each piece starting a visual line of its own
// and wrapped to the width, and the field lays out only the pieces it shows. It scrolls by
// visual lines.
//
// Read-only, it shows the text as outsideText does (a direction control or ESC as a visible
// escape, a carriage return before a line feed left out); a copy, a drag and text() give the
// text as it came, and a screen reader reads what is shown.
//
// A paste with nothing to paste (an X clipboard or selection whose owner has gone offers no
// formats at all) does nothing.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <QTextOption>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/views/TextPieces.hpp"

class QMenu;
class QMimeData;
class QTextLayout;

namespace velto::app {

class PlainTextFieldAccessible;

class PlainTextField : public QAbstractScrollArea {
    Q_OBJECT

public:
    // The most characters one piece of a long line holds before the line goes on in the next.
    static constexpr qsizetype lineLimit = TextPieces::pieceLimit;
    // The room around the text, as Qt's editors leave it.
    static constexpr int textMargin = 4;

    explicit PlainTextField(QWidget* parent = nullptr);
    ~PlainTextField() override;

    // Sets the text, with nothing to undo and the cursor at the start. Editable, a carriage
    // return (alone or before a line feed) becomes a line feed.
    void setText(const QString& text);
    // The text as set, typed or pasted.
    QString text() const { return pieces_.text(); }

    bool isReadOnly() const { return !(flags_ & Qt::TextEditable); }
    void setReadOnly(bool readOnly);
    Qt::TextInteractionFlags textInteractionFlags() const { return flags_; }
    void setTextInteractionFlags(Qt::TextInteractionFlags flags);
    bool tabChangesFocus() const { return tabChangesFocus_; }
    void setTabChangesFocus(bool changes) { tabChangesFocus_ = changes; }
    QTextOption::WrapMode wordWrapMode() const { return wrapMode_; }
    void setWordWrapMode(QTextOption::WrapMode mode);

    // The cursor and the selection, as offsets into text().
    qsizetype cursorPosition() const { return cursor_; }
    qsizetype anchorPosition() const { return anchor_; }
    bool hasSelection() const { return cursor_ != anchor_; }
    QString selectedText() const;
    // Selects from `anchor` to `position` (the cursor), as a drag of the mouse would.
    void select(qsizetype anchor, qsizetype position);
    void setCursorPosition(qsizetype position) { select(position, position); }
    // Puts `text` in place of the selection, as a paste does.
    void insertText(const QString& text);

    bool isUndoAvailable() const { return !undo_.empty(); }
    bool isRedoAvailable() const { return !redo_.empty(); }

    // How many visual lines the text takes at the field's width, counted up to `most` only (a
    // long text is not laid out whole for it).
    int rowCount(int most) const;

    // Undo, Redo, Cut, Copy, Paste, Delete and Select All, as each applies now. `position` is
    // where the menu opens, in the viewport.
    QMenu* createStandardContextMenu(const QPoint& position = {});

public slots:
    void selectAll();
    void copy();
    void cut();
    void paste();
    void undo();
    void redo();

signals:
    void textChanged();
    // `removed` characters at `position` were replaced by `added` ones.
    void contentsChange(qsizetype position, qsizetype removed, qsizetype added);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class PlainTextFieldAccessible;
    using Piece = TextPieces::Piece;
    struct Laid;
    struct Edit;
    struct Step;
    enum class EditKind { typing, pasting, backspace, forwardDelete, other };
    // A visual line: the piece and the line of its layout.
    struct Row {
        Piece piece;
        int line = 0;
    };
    // The first line in view: the start of its piece, and its line there.
    struct Top {
        qsizetype start = 0;
        int line = 0;
    };
    enum class Granularity { character, word, line };

    // Laying out.
    bool showsEscapes() const { return isReadOnly(); }
    Laid& laid(const Piece& piece) const;
    qreal layoutWidth() const;
    void forgetLayouts();
    // After an edit: keeps the layouts of the pieces it did not change.
    void keepLayouts(qsizetype from, qsizetype removed, qsizetype moved);
    // Where `position` shows in `laidOut`: the cursor where it stands in the text being composed.
    int shownIn(const Laid& laidOut, qsizetype position) const;
    Row rowOf(qsizetype position) const;
    std::optional<Row> rowBelow(const Row& row) const;
    std::optional<Row> rowAbove(const Row& row) const;
    qreal rowHeight(const Row& row) const;
    qsizetype positionAt(const QPointF& point) const;
    QRectF cursorRect(qsizetype position) const;
    // Where the layout holding `row` is drawn, in viewport coordinates, while the row is in
    // view.
    std::optional<QPointF> rowOrigin(const Row& row) const;

    // Moving.
    qsizetype nextCharacter(qsizetype position) const;
    qsizetype previousCharacter(qsizetype position) const;
    qsizetype nextWord(qsizetype position) const;
    qsizetype previousWord(qsizetype position) const;
    std::pair<qsizetype, qsizetype> wordAround(qsizetype position) const;
    std::pair<qsizetype, qsizetype> lineAround(qsizetype position) const;
    // The part of the line around `position` that lies within `reach` characters of it, without
    // the line break: a long line is not read whole.
    std::pair<qsizetype, qsizetype> lineWithin(qsizetype position, qsizetype reach) const;
    qsizetype rowStart(qsizetype position) const;
    qsizetype rowEnd(qsizetype position) const;
    std::optional<qsizetype> verticalMove(qsizetype position, int rows);
    // Read-only, a position between a carriage return and its line feed (which show as one)
    // moves on in `direction`.
    qsizetype settled(qsizetype position, int direction) const;
    bool moveKey(QKeyEvent* event);

    // Editing.
    void replace(qsizetype from, qsizetype to, const QString& with, EditKind kind);
    void changeText(qsizetype from, qsizetype removed, const QString& added, const QString& removedText);
    void applyStep(Step& step, bool forward);
    void deletePrevious();
    void deleteNext();
    void insertFromMimeData(const QMimeData* source);
    bool canPaste(const QMimeData* source) const;
    QMimeData* mimeForSelection() const;
    void setSelection(qsizetype anchor, qsizetype position, bool keepX = false);
    void updateSelectionClipboard();
    void clearPreedit();

    // Scrolling.
    qreal visibleHeight() const;
    Top topOf(const Row& row) const { return {row.piece.start, row.line}; }
    Row topRow() const { return rowAtTop(top_); }
    Row rowAtTop(const Top& top) const;
    Top maxTop() const;
    // The first row in view when `last` is the last one that shows whole.
    Row firstRowEndingWith(Row last) const;
    bool isBefore(const Top& a, const Top& b) const;
    Top scrolled(Top from, int rows) const;
    void setTop(Top top);
    void scrollRows(int rows);
    void ensureCursorVisible() { ensureVisible(cursor_); }
    void ensureVisible(qsizetype position);
    int scrollUnit() const;
    int scrollValue(const Top& top) const;
    Top topFromValue(int value) const;
    void updateScrollBar();
    void followScrollAction(int action);
    int rowsInView() const;
    void pageMove(int direction, bool keepAnchor);

    // Showing.
    void startBlinking();
    void autoScroll();

    // For a screen reader: the text as shown (escapes written out), and offsets in it.
    qsizetype shownLength() const;
    qsizetype toShown(qsizetype position) const;
    qsizetype fromShown(qsizetype shown) const;
    QString shownText(qsizetype shownFrom, qsizetype shownTo) const;
    int shownWidth(qsizetype position) const;
    // Appends what the character at `position` shows as (nothing for a carriage return before a
    // line feed).
    void appendShown(QString& shown, qsizetype position) const;
    // Puts `text` (line ends as line feeds) in place of the shown characters [shownFrom, shownTo).
    void replaceShown(qsizetype shownFrom, qsizetype shownTo, const QString& text);
    void tellScreenReader(qsizetype from, const QString& removedText, qsizetype added);
    void tellScreenReaderOfCursor(bool selectionChanged);

    TextPieces pieces_;
    qsizetype cursor_ = 0;
    qsizetype anchor_ = 0;
    // The x the cursor keeps while it moves up and down, or none.
    std::optional<qreal> cursorX_;
    Qt::TextInteractionFlags flags_ = Qt::TextEditorInteraction;
    bool tabChangesFocus_ = false;
    QTextOption::WrapMode wrapMode_ = QTextOption::WrapAtWordBoundaryOrAnywhere;

    mutable std::unordered_map<qsizetype, std::unique_ptr<Laid>> layouts_;
    mutable qreal laidWidth_ = 0;
    mutable std::optional<Top> maxTop_;
    // Read-only with escapes: the shown offset of every shownStep-th character, and the length.
    mutable std::optional<std::vector<qsizetype>> shownOffsets_;
    mutable qsizetype shownLength_ = -1;

    std::vector<Step> undo_;
    std::vector<Step> redo_;

    Top top_;
    std::optional<Top> pendingTop_;
    bool settingScrollBar_ = false;
    bool scrollBarStale_ = false;
    bool scrollBarDue_ = false;
    // The view follows the cursor (it was last scrolled to show it), not the person's scrolling.
    bool followsCursor_ = false;
    qreal wheelRows_ = 0;

    QString preedit_;
    int preeditCursor_ = 0;
    std::vector<std::pair<int, int>> preeditUnderlines_;

    QBasicTimer blink_;
    bool cursorOn_ = false;
    QBasicTimer autoScroll_;
    QPoint autoScrollPoint_;
    bool selecting_ = false;
    bool dragCandidate_ = false;
    QPoint pressPoint_;
    Granularity granularity_ = Granularity::character;
    std::pair<qsizetype, qsizetype> pressedUnit_{0, 0};
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickPoint_;
    std::optional<qsizetype> dropPosition_;
};

}  // namespace velto::app
