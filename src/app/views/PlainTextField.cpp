/*
 * Implements a multi-line plain-text editor on a scroll area. The text lives in pieces_, and only
 * the pieces needed are laid out, with their QTextLayouts cached by piece start. Every edit goes
 * through replace, which records or merges an undo step, then through changeText, which changes
 * the pieces, shifts cursor, anchor and top, keeps unaffected layouts and notifies the scroll bar,
 * listeners and a screen reader. The view's first line is a Top, a piece start plus a line in it,
 * mapped to and from scroll-bar values. Where characters show as escapes, shown and text positions
 * are converted both ways.
 */
#include "app/views/PlainTextField.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/views/PlainTextFieldAccessible.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app {

namespace {

// How far around the cursor a word or a character is looked for before the look widens, and
// the most it widens to: a word of more than a million letters ends there.
constexpr qsizetype wordReach = 256;
// moveInLine multiplies the reach by four on each retry and stops once it reaches farthestReach. A
// word move tries 256, 1,024, 4,096, 16,384, 65,536, 262,144 and finally 1,048,576. A character
// move starts at 32 and ends at 2,097,152.
constexpr qsizetype characterReach = 32;
constexpr qsizetype farthestReach = qsizetype{1} << 20;
// How much of the text around the cursor an input method is given.
constexpr qsizetype surroundingReach = 512;
// The laid-out pieces kept for painting again.
constexpr std::size_t keptLayouts = 128;
// The most characters a screen reader is told of in one change.
constexpr qsizetype toldCharacters = qsizetype{1} << 16;
// Every so many characters, where the shown text of a read-only field stands.
constexpr qsizetype shownStep = 1024;

// SharedTextMimeData offers its text under both names, so a reader asking for either finds it.
const QString plainTextType = QStringLiteral("text/plain");
const QString utf8TextType = QStringLiteral("text/plain;charset=utf-8");

// How many characters the escape of `c` takes in a read-only field, 0 where it shows as itself.
int escapeLength(char16_t c) {
    // Built once on first use: the escape length of each of the 65,536 UTF-16 code units. After
    // that, the per-character checks in laying out and in counting the shown length cost a table
    // read instead of building an escape string.
    static const std::array<quint8, 65536> lengths = [] {
        std::array<quint8, 65536> table{};
        for (std::size_t each = 0; each < table.size(); ++each) {
            table[each] = static_cast<quint8>(manyLinesEscape(static_cast<char16_t>(each)).size());
        }
        return table;
    }();
    return lengths[c];
}

// Line ends as line feeds, as a typed line break gives them.
QString withLineFeeds(const QString& text) {
    // Text without a carriage return comes back as is. Otherwise CR LF pairs are collapsed first,
    // so a pair gives one line feed rather than two, and any lone CR then becomes a line feed.
    if (!text.contains(QLatin1Char('\r'))) return text;
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// The part of the line around `position` that lies within `reach` characters of it, without
// the line break.
std::pair<qsizetype, qsizetype> lineWindow(const QString& text, qsizetype position, qsizetype reach) {
    // Walks outward from `position`, at most `reach` characters each way, stopping at a line feed.
    // For the text ab, line feed, cdef, position 5 with reach 2 gives {3, 7}: the walk back stops
    // at the reach limit 3, and the walk forward stops at the text's end.
    qsizetype from = position;
    const qsizetype lowest = std::max<qsizetype>(0, position - reach);
    while (from > lowest && text.at(from - 1) != QLatin1Char('\n')) --from;
    qsizetype to = position;
    const qsizetype highest = std::min(text.size(), position + reach);
    while (to < highest && text.at(to) != QLatin1Char('\n')) ++to;
    return {from, to};
}

// Caps what one screen-reader event carries at 65,536 characters.
QString headOf(const QString& text) { return text.size() > toldCharacters ? text.first(toldCharacters) : text; }

// A selection nobody owns any more still hands Qt a QMimeData, one without a single format.
bool offersText(const QMimeData* source) {
    return source && !source->formats().isEmpty() && source->hasText();
}

// The selection of a read-only field, copied out of the text only when asked for: an answer
// of megabytes selected whole is not copied for the X selection on every change.
class SharedTextMimeData final : public QMimeData {
public:
    // Holds the whole text and a range. The slice is cut only in retrieveData, so the cost is paid
    // only when a reader asks for the data.
    SharedTextMimeData(QString text, qsizetype from, qsizetype to) : text_(std::move(text)), from_(from), to_(to) {}
    QStringList formats() const override { return {plainTextType, utf8TextType}; }
    bool hasFormat(const QString& type) const override { return type == plainTextType || type == utf8TextType; }

protected:
    // A format other than the two offered answers an empty QVariant. Each request cuts the slice
    // again.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (!hasFormat(type)) return {};
        return text_.mid(from_, to_ - from_);
    }

private:
    QString text_;
    qsizetype from_;
    qsizetype to_;
};

// Whether `event` is the standard `key`, as QKeyEvent::matches has it, from a table of the
// platform's bindings made once: asking for them anew for each of the keys a press is tried
// against took a good part of typing's time.
bool isKey(const QKeyEvent* event, QKeySequence::StandardKey key) {
    // Maps each single-chord binding of every standard key from HelpContents to Cancel onto the
    // standard keys it stands for. Multi-chord bindings are never entered, so they never match
    // here.
    static const QHash<int, QList<QKeySequence::StandardKey>> bindings = [] {
        QHash<int, QList<QKeySequence::StandardKey>> table;
        for (int each = QKeySequence::HelpContents; each <= QKeySequence::Cancel; ++each) {
            const auto standard = static_cast<QKeySequence::StandardKey>(each);
            for (const QKeySequence& sequence : QKeySequence::keyBindings(standard)) {
                if (sequence.count() == 1) table[sequence[0].toCombined()].append(standard);
            }
        }
        return table;
    }();
    // The keypad and group-switch modifiers are masked off before the lookup. A key pressed on the
    // keypad therefore finds the same table entry as the same key pressed without that modifier.
    const int pressed = (event->modifiers() | event->key()) & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const auto found = bindings.constFind(pressed);
    return found != bindings.constEnd() && found->contains(key);
}

// Typed text the field takes, as Qt's editors do: printable characters, formatting characters
// (a joiner, a direction mark), private-use ones, a tab; nothing typed with Ctrl.
bool isTypedText(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    // Format characters are accepted before the Ctrl check, so they go in even when typed with
    // Ctrl. Any other text typed with Ctrl or Ctrl+Shift is refused here and left to the key
    // bindings.
    if (c.category() == QChar::Other_Format) return true;
    if (event->modifiers() == Qt::ControlModifier || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse) return true;
    // A character beyond the Basic Multilingual Plane arrives as a surrogate pair, and its high
    // half on its own is not printable.
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) return true;
    return c == QLatin1Char('\t');
}

// The keys an editor keeps for itself rather than leaving them to a shortcut.
bool isEditingShortcut(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier || modifiers == Qt::KeypadModifier) {
        // Key codes below Key_Escape are character codes. Plain or shifted letters, digits and
        // punctuation therefore always stay with the field.
        if (event->key() < Qt::Key_Escape) return true;
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Delete:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_Backspace:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Tab: return true;
            default: return false;
        }
    }
    // With any other modifiers, only the listed standard editing bindings are kept. Every other
    // chord is free for a window shortcut.
    for (const QKeySequence::StandardKey key :
         {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Redo, QKeySequence::Undo,
          QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord, QKeySequence::MoveToStartOfDocument,
          QKeySequence::MoveToEndOfDocument, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
          QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfBlock,
          QKeySequence::SelectEndOfBlock, QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
          QKeySequence::SelectAll}) {
        if (isKey(event, key)) return true;
    }
    return false;
}

}  // namespace

// A piece laid out, and where its characters show in the layout's text.
struct PlainTextField::Laid {
    Piece piece;
    QTextLayout layout;
    // For each character of the piece and past its last, where it starts in the layout's
    // text, when some show as an escape or not at all; empty when each shows as itself.
    std::vector<int> shownAt;
    // Where the input method's text being composed is shown, and its length.
    int preeditAt = -1;
    int preeditLength = 0;
    qreal height = 0;

    // Maps a text position to the layout's text through shownAt, then pushes it past the preedit
    // if it lies after the preedit. With shownAt {0, 2, 3, 4}, offset 2 shows at 3, and with a
    // 2-character preedit at 1 it shows at 5. A position exactly at the preedit stays before it.
    int toShown(qsizetype position) const {
        const auto offset = static_cast<int>(position - piece.start);
        int shown = shownAt.empty() ? offset : shownAt[static_cast<std::size_t>(offset)];
        if (preeditAt >= 0 && shown > preeditAt) shown += preeditLength;
        return shown;
    }
    // The position nearest to `shown`: within an escape, its nearer side.
    qsizetype fromShown(int shown) const {
        // Removes the preedit shift first, sending a place inside the preedit to its start, then
        // binary-searches shownAt for the nearest position. With shownAt {0, 2, 3, 4}, shown place
        // 1 lies exactly between 0 and 2, and the tie goes to the later side, index 1. A place
        // past the last entry gives the piece end.
        if (preeditAt >= 0 && shown > preeditAt) shown = std::max(preeditAt, shown - preeditLength);
        if (shownAt.empty()) return piece.start + std::clamp<qsizetype>(shown, 0, piece.end - piece.start);
        const auto at = std::lower_bound(shownAt.begin(), shownAt.end(), shown);
        if (at == shownAt.end()) return piece.end;
        const auto index = at - shownAt.begin();
        if (*at == shown || index == 0) return piece.start + index;
        const int before = *(at - 1);
        return piece.start + (shown - before < *at - shown ? index - 1 : index);
    }
};

// One change of the text: `removed` at `at` gave way to `addedLength` characters (which are
// kept in `added` only while the change is undone, to be redone).
struct PlainTextField::Edit {
    qsizetype at;
    QString removed;
    qsizetype addedLength;
    QString added;
};

// What one undo takes back.
struct PlainTextField::Step {
    EditKind kind;
    std::vector<Edit> edits;
};

PlainTextField::PlainTextField(QWidget* parent) : QAbstractScrollArea(parent) {
    PlainTextFieldAccessible::install();
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    // Clicks on the bar's arrows and track are routed through followScrollAction, so they step by
    // rows rather than by raw scroll units.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &PlainTextField::followScrollAction);
    // Gives the bar its range for the empty text before anything is shown.
    updateScrollBar();
}

PlainTextField::~PlainTextField() = default;

// --- The text ---------------------------------------------------------------------------------

void PlainTextField::setText(const QString& text) {
    clearPreedit();
    // The text a screen reader had is captured before the change, up to 65,536 shown characters.
    // One update event can then tell both the old and the new text.
    const bool telling = QAccessible::isActive();
    const QString toldBefore = telling ? shownText(0, std::min(shownLength(), toldCharacters)) : QString();
    const qsizetype before = pieces_.size();
    // A read-only field keeps its line ends as given. An editable one stores only line feeds, as
    // typing produces.
    pieces_.setText(isReadOnly() ? text : withLineFeeds(text));
    cursor_ = anchor_ = 0;
    cursorX_.reset();
    // Undo and redo history is dropped: a new text is not an edit and cannot be undone.
    undo_.clear();
    redo_.clear();
    top_ = {};
    forgetLayouts();
    updateScrollBar();
    viewport()->update();
    // Listeners hear of the whole old length removed and the whole new length added at 0.
    emit contentsChange(0, before, pieces_.size());
    emit textChanged();
    if (telling) {
        const QString told = shownText(0, std::min(shownLength(), toldCharacters));
        if (!toldBefore.isEmpty() || !told.isEmpty()) {
            QAccessibleTextUpdateEvent update(this, 0, toldBefore, told);
            QAccessible::updateAccessibility(&update);
        }
        tellScreenReaderOfCursor(false);
    }
}

void PlainTextField::setReadOnly(bool readOnly) {
    setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse : Qt::TextEditorInteraction);
}

void PlainTextField::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
    if (flags == flags_) return;
    const bool wasReadOnly = isReadOnly();
    flags_ = flags;
    setAttribute(Qt::WA_InputMethodEnabled, !isReadOnly());
    viewport()->setCursor(flags & (Qt::TextSelectableByMouse | Qt::TextEditable) ? Qt::IBeamCursor : Qt::ArrowCursor);
    // Switching between read-only and editable drops the preedit and every layout, so they are
    // made again for the new mode. Widgets listening for ReadOnlyChange are told of it.
    if (wasReadOnly != isReadOnly()) {
        clearPreedit();
        forgetLayouts();
        updateScrollBar();
        QEvent change(QEvent::ReadOnlyChange);
        QCoreApplication::sendEvent(this, &change);
    }
    // startBlinking checks the new flags, so a focused field starts or stops its caret to match.
    if (hasFocus()) startBlinking();
    viewport()->update();
}

void PlainTextField::setWordWrapMode(QTextOption::WrapMode mode) {
    if (mode == wrapMode_) return;
    wrapMode_ = mode;
    forgetLayouts();
    updateScrollBar();
    viewport()->update();
}

QString PlainTextField::selectedText() const {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    return pieces_.text().mid(from, to - from);
}

void PlainTextField::select(qsizetype anchor, qsizetype position) {
    setSelection(anchor, position);
    ensureCursorVisible();
}

// Recorded as a step of kind other. Such a step never merges with a neighbouring one, so
// insertText always undoes on its own.
void PlainTextField::insertText(const QString& text) {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    replace(from, to, withLineFeeds(text), EditKind::other);
}

// Adds up the wrapped rows piece by piece from the start and stops as soon as it reaches `most`.
// No more pieces are laid out than needed: on a text of five rows, rowCount(3) returns 3 after the
// first pieces.
int PlainTextField::rowCount(int most) const {
    int rows = 0;
    for (Piece piece = pieces_.piece(0);; piece = pieces_.after(piece)) {
        rows += laid(piece).layout.lineCount();
        if (rows >= most || pieces_.isLast(piece)) return std::min(rows, most);
    }
}

// --- Laying out -------------------------------------------------------------------------------

qreal PlainTextField::layoutWidth() const { return std::max<qreal>(viewport()->width() - 2 * textMargin, 1); }

// Also drops everything derived from layouts or from the shown form: the scroll limit, the
// shown-offset table, and the shown length, where -1 means not yet counted.
void PlainTextField::forgetLayouts() {
    layouts_.clear();
    maxTop_.reset();
    shownOffsets_.reset();
    shownLength_ = -1;
}

void PlainTextField::keepLayouts(qsizetype from, qsizetype removed, qsizetype moved) {
    // The pieces wholly before the edit, and those after it that are cut as they were, keep
    // their layouts: typing lays out the piece typed in only.
    std::unordered_map<qsizetype, std::unique_ptr<Laid>> kept;
    for (auto& [start, laidOut] : layouts_) {
        const Piece old = laidOut->piece;
        // A layout holding the preedit is never kept, because it was laid out for the cursor of
        // its time.
        if (laidOut->preeditAt >= 0) continue;
        qsizetype shift = 0;
        // A piece starting at or after the end of the removed range moves by `moved`. A piece
        // ending at or after `from` overlaps the edit and is dropped. Any other piece lies wholly
        // before the edit. For example, an edit at 100 removing 5 and adding 2 moves a piece at
        // 300 to 297.
        if (old.start >= from + removed) {
            shift = moved;
        } else if (old.end >= from) {
            continue;
        }
        const Piece now = pieces_.pieceAt(old.start + shift);
        // The layout is kept only if the piece now found there has the same extent and the same
        // line end. A piece the edit cut differently is laid out anew on its next use.
        if (now.start != old.start + shift || now.end != old.end + shift || now.endsLine != old.endsLine) continue;
        laidOut->piece = now;
        kept.emplace(now.start, std::move(laidOut));
    }
    layouts_ = std::move(kept);
    maxTop_.reset();
    shownOffsets_.reset();
    shownLength_ = -1;
}

PlainTextField::Laid& PlainTextField::laid(const Piece& piece) const {
    // laid is const yet fills layouts_, so layouts are made on demand while painting, measuring or
    // moving.
    if (const auto found = layouts_.find(piece.start); found != layouts_.end()) return *found->second;
    auto made = std::make_unique<Laid>();
    made->piece = piece;
    const QString& text = pieces_.text();
    const qsizetype length = piece.end - piece.start;
    QString shown;
    bool asWritten = true;
    // First checks whether every character shows as itself, stopping at the first that does not.
    // Only then is shownAt built, with one entry per character plus one past the end.
    if (showsEscapes()) {
        for (qsizetype at = piece.start; at < piece.end && asWritten; ++at) asWritten = shownWidth(at) == 1;
        if (!asWritten) {
            made->shownAt.reserve(static_cast<std::size_t>(length + 1));
            for (qsizetype at = piece.start; at < piece.end; ++at) {
                made->shownAt.push_back(static_cast<int>(shown.size()));
                appendShown(shown, at);
            }
            made->shownAt.push_back(static_cast<int>(shown.size()));
        }
    }
    if (asWritten) {
        shown = text.mid(piece.start, length);
        // A paragraph separator breaks the line, as a line separator does.
        shown.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    }
    QTextLayout& layout = made->layout;
    layout.setText(shown);
    layout.setFont(font());
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(wrapMode_);
    option.setTabStopDistance(80);
    layout.setTextOption(option);
    // The preedit goes into the piece holding the cursor, at the cursor's shown place. Its
    // underline ranges are offsets within the preedit and are moved by preeditAt.
    if (!preedit_.isEmpty() && pieces_.pieceAt(cursor_).start == piece.start) {
        made->preeditAt = made->toShown(cursor_);
        made->preeditLength = static_cast<int>(preedit_.size());
        layout.setPreeditArea(made->preeditAt, preedit_);
        QList<QTextLayout::FormatRange> formats;
        for (const auto& [start, underlined] : preeditUnderlines_) {
            QTextLayout::FormatRange range;
            range.start = made->preeditAt + start;
            range.length = underlined;
            range.format.setFontUnderline(true);
            formats << range;
        }
        layout.setFormats(formats);
    }
    // Remembers the width used, so resizeEvent can tell whether the wrapping changed.
    laidWidth_ = layoutWidth();
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Lines are stacked from y 0 within the piece. Their summed height is what paintEvent uses
        // to step down to the next piece.
        line.setLeadingIncluded(true);
        line.setLineWidth(layoutWidth());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    made->height = height;
    // Once 128 layouts are cached, those more than 32 pieces from the requested one are evicted
    // before the new one is added. With a request at piece 500, pieces 468 to 532 stay.
    if (layouts_.size() >= keptLayouts) {
        // Laid-out pieces far from the one asked for go: what is in view is laid out again.
        for (auto it = layouts_.begin(); it != layouts_.end();) {
            if (std::abs(it->second->piece.index - piece.index) > static_cast<qsizetype>(keptLayouts / 4)) {
                it = layouts_.erase(it);
            } else {
                ++it;
            }
        }
    }
    return *layouts_.emplace(piece.start, std::move(made)).first->second;
}

// At the cursor, the preedit's own cursor offset is added, so the caret shows inside the text
// being composed.
int PlainTextField::shownIn(const Laid& laidOut, qsizetype position) const {
    const int shown = laidOut.toShown(position);
    return position == cursor_ && laidOut.preeditAt >= 0 ? shown + preeditCursor_ : shown;
}

PlainTextField::Row PlainTextField::rowOf(qsizetype position) const {
    const Piece piece = pieces_.pieceAt(position);
    const Laid& laidOut = laid(piece);
    const QTextLine line = laidOut.layout.lineForTextPosition(shownIn(laidOut, position));
    return {piece, line.isValid() ? line.lineNumber() : 0};
}

std::optional<PlainTextField::Row> PlainTextField::rowBelow(const Row& row) const {
    if (row.line + 1 < laid(row.piece).layout.lineCount()) return Row{row.piece, row.line + 1};
    if (pieces_.isLast(row.piece)) return std::nullopt;
    return Row{pieces_.after(row.piece), 0};
}

std::optional<PlainTextField::Row> PlainTextField::rowAbove(const Row& row) const {
    if (row.line > 0) return Row{row.piece, row.line - 1};
    if (row.piece.index == 0) return std::nullopt;
    const Piece piece = pieces_.before(row.piece);
    return Row{piece, std::max(0, laid(piece).layout.lineCount() - 1)};
}

// A line the layout lacks takes the font's line spacing, so empty pieces still have a height.
qreal PlainTextField::rowHeight(const Row& row) const {
    const QTextLine line = laid(row.piece).layout.lineAt(row.line);
    return line.isValid() ? line.height() : fontMetrics().lineSpacing();
}

// Walks down from the top row, adding heights, until it meets `row` or leaves the viewport. A row
// above the top or below the bottom has no origin, and cursorRect is then empty. The origin is the
// piece's, so the line's own y in its layout is subtracted.
std::optional<QPointF> PlainTextField::rowOrigin(const Row& row) const {
    qreal y = textMargin;
    Row each = topRow();
    if (each.piece.index > row.piece.index || (each.piece.index == row.piece.index && each.line > row.line)) {
        return std::nullopt;
    }
    while (y < viewport()->height()) {
        if (each.piece.index == row.piece.index && each.line == row.line) {
            const QTextLine line = laid(row.piece).layout.lineAt(row.line);
            return QPointF(textMargin, y - line.y());
        }
        y += rowHeight(each);
        const auto below = rowBelow(each);
        if (!below) break;
        each = *below;
    }
    return std::nullopt;
}

// Finds the row whose band holds point.y. A point above all rows gets the top row, and a point
// below them gets the last row. The layout then picks the nearest gap between characters on that
// line.
qsizetype PlainTextField::positionAt(const QPointF& point) const {
    Row row = topRow();
    qreal top = textMargin;
    for (;;) {
        const qreal height = rowHeight(row);
        const auto below = rowBelow(row);
        if (point.y() < top + height || !below) break;
        top += height;
        row = *below;
    }
    const Laid& laidOut = laid(row.piece);
    const QTextLine line = laidOut.layout.lineAt(row.line);
    const int shown = line.xToCursor(point.x() - textMargin, QTextLine::CursorBetweenCharacters);
    // Settled forward, so a click never lands between a CR and its LF.
    return settled(laidOut.fromShown(shown), 1);
}

// One pixel wide at the position's x, in viewport coordinates. It is empty when the row is out of
// view.
QRectF PlainTextField::cursorRect(qsizetype position) const {
    const Row row = rowOf(position);
    const Laid& laidOut = laid(row.piece);
    const QTextLine line = laidOut.layout.lineAt(row.line);
    const std::optional<QPointF> origin = rowOrigin(row);
    if (!origin || !line.isValid()) return {};
    const qreal x = line.cursorToX(shownIn(laidOut, position));
    return QRectF(origin->x() + x, origin->y() + line.y(), 1, line.height());
}

// --- Moving -----------------------------------------------------------------------------------

qsizetype PlainTextField::settled(qsizetype position, int direction) const {
    const QString& text = pieces_.text();
    if (!showsEscapes() || position <= 0 || position >= text.size()) return position;
    if (text.at(position - 1) == QLatin1Char('\r') && text.at(position) == QLatin1Char('\n')) {
        return direction < 0 ? position - 1 : position + 1;
    }
    return position;
}

// Where a move by a character or a word from `position` ends, as a layout of the line has it:
// the layout covers the line around it, widened until the place found is not at an edge the
// line goes on past. A line's start and end move on to the next line, as in Qt's editors.
namespace {

enum class MoveUnit { character, word };

// Crosses a line feed in one step. Otherwise it lays out the window of the line around `position`
// and asks that layout for the next or previous cursor place, skipping whole words or whole
// characters as the layout sees them.
qsizetype moveInLine(const QString& text, qsizetype position, bool forward, MoveUnit unit) {
    const qsizetype size = text.size();
    if (forward && position >= size) return position;
    if (!forward && position <= 0) return 0;
    if (forward && text.at(position) == QLatin1Char('\n')) return position + 1;
    if (!forward && text.at(position - 1) == QLatin1Char('\n')) return position - 1;
    for (qsizetype reach = unit == MoveUnit::word ? wordReach : characterReach;; reach *= 4) {
        const auto [from, to] = lineWindow(text, position, reach);
        const bool wholeBefore = from == 0 || text.at(from - 1) == QLatin1Char('\n');
        const bool wholeAfter = to == size || text.at(to) == QLatin1Char('\n');
        QTextLayout layout(text.mid(from, to - from));
        const QTextLayout::CursorMode mode =
            unit == MoveUnit::word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
        const auto local = static_cast<int>(position - from);
        const qsizetype found =
            from + (forward ? layout.nextCursorPosition(local, mode) : layout.previousCursorPosition(local, mode));
        // A place within two characters of a window edge that is not the line's own edge may have
        // been cut short by the window, so the window grows and the move is tried again. For
        // example, in a 2,000-character line at 500, a word move first looks at 244 to 756. A
        // result of 755 retries with reach 1,024.
        const bool inside = forward ? (found < to - 2 || wholeAfter) : (found > from + 2 || wholeBefore);
        if (inside || reach >= farthestReach) return found;
    }
}

}  // namespace

// All four moves share moveInLine. A caller that must not stop inside a CR LF pair settles the
// result itself.
qsizetype PlainTextField::nextCharacter(qsizetype position) const {
    return moveInLine(pieces_.text(), position, true, MoveUnit::character);
}

qsizetype PlainTextField::previousCharacter(qsizetype position) const {
    return moveInLine(pieces_.text(), position, false, MoveUnit::character);
}

qsizetype PlainTextField::nextWord(qsizetype position) const {
    return moveInLine(pieces_.text(), position, true, MoveUnit::word);
}

qsizetype PlainTextField::previousWord(qsizetype position) const {
    return moveInLine(pieces_.text(), position, false, MoveUnit::word);
}

// Looks for boundaries in up to 256 characters each way within the line. Inside a word it gives
// that word; on a boundary, the segment starting there. At the line's end, where no boundary
// follows, it takes the segment that ends there.
std::pair<qsizetype, qsizetype> PlainTextField::wordAround(qsizetype position) const {
    const auto [from, to] = lineWithin(position, wordReach);
    const QString window = pieces_.text().mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window);
    finder.setPosition(position - from);
    qsizetype start = finder.isAtBoundary() ? position - from : finder.toPreviousBoundary();
    finder.setPosition(start);
    qsizetype end = finder.toNextBoundary();
    if (end < 0) {
        // At the line's end: the word before it.
        end = start;
        finder.setPosition(start);
        start = std::max<qsizetype>(0, finder.toPreviousBoundary());
    }
    return {from + std::max<qsizetype>(0, start), from + end};
}

// Spans the whole line including its line feed. For the text ab, line feed, cd: position 1 gives
// {0, 3} and position 4 gives {3, 5}. The last line has no line feed and ends at the text's end.
std::pair<qsizetype, qsizetype> PlainTextField::lineAround(qsizetype position) const {
    const QString& text = pieces_.text();
    const qsizetype start = position <= 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
    const qsizetype end = text.indexOf(QLatin1Char('\n'), position);
    return {start, end < 0 ? text.size() : end + 1};
}

std::pair<qsizetype, qsizetype> PlainTextField::lineWithin(qsizetype position, qsizetype reach) const {
    return lineWindow(pieces_.text(), position, reach);
}

// Gives the start of the wrapped row, not of the whole line. It is settled backward, so it stays
// before a CR LF pair.
qsizetype PlainTextField::rowStart(qsizetype position) const {
    const Row row = rowOf(position);
    const Laid& laidOut = laid(row.piece);
    return settled(laidOut.fromShown(laidOut.layout.lineAt(row.line).textStart()), -1);
}

qsizetype PlainTextField::rowEnd(qsizetype position) const {
    const Row row = rowOf(position);
    const Laid& laidOut = laid(row.piece);
    const QTextLine line = laidOut.layout.lineAt(row.line);
    // An empty row ends at its piece's end.
    if (line.textLength() == 0) return row.piece.end;
    qsizetype end = laidOut.fromShown(line.textStart() + line.textLength());
    const bool lastOfLine = row.line == laidOut.layout.lineCount() - 1 &&
                            (row.piece.endsLine || pieces_.isLast(row.piece));
    // Where the line wraps after a space, before the space, as in Qt's editors.
    if (!lastOfLine && end > row.piece.start && pieces_.text().at(end - 1).isSpace()) --end;
    // On the last row of a line or of the text, the end is the piece's end, with no trailing space
    // trimmed.
    if (lastOfLine) end = row.piece.end;
    return settled(end, -1);
}

// Keeps the cursor's x in cursorX_ across vertical moves; setSelection keeps it when keepX is set.
// Passing through a short row to a long one therefore returns to the first column. If there is no
// row in that direction, nothing moves and the result is empty.
std::optional<qsizetype> PlainTextField::verticalMove(qsizetype position, int rows) {
    Row row = rowOf(position);
    if (!cursorX_) {
        const Laid& laidOut = laid(row.piece);
        cursorX_ = laidOut.layout.lineAt(row.line).cursorToX(shownIn(laidOut, position));
    }
    bool moved = false;
    for (int step = 0; step < std::abs(rows); ++step) {
        const auto next = rows > 0 ? rowBelow(row) : rowAbove(row);
        if (!next) break;
        row = *next;
        moved = true;
    }
    if (!moved) return std::nullopt;
    const Laid& laidOut = laid(row.piece);
    const int shown = laidOut.layout.lineAt(row.line).xToCursor(*cursorX_, QTextLine::CursorBetweenCharacters);
    return settled(laidOut.fromShown(shown), rows);
}

namespace {

// The direction of the line `position` is in, from its first letter that has one (within the
// first 64 Ki characters).
Qt::LayoutDirection lineDirection(const QString& text, qsizetype position) {
    constexpr qsizetype reach = qsizetype{1} << 16;
    qsizetype start = position;
    const qsizetype lowest = std::max<qsizetype>(0, position - reach);
    while (start > lowest && text.at(start - 1) != QLatin1Char('\n')) --start;
    const qsizetype highest = std::min(text.size(), start + reach);
    // The first strong character decides the direction. A surrogate pair is joined first, so a
    // letter beyond the Basic Multilingual Plane counts. A line with no strong character reads
    // left to right.
    for (qsizetype at = start; at < highest && text.at(at) != QLatin1Char('\n'); ++at) {
        char32_t c = text.at(at).unicode();
        if (QChar::isHighSurrogate(c) && at + 1 < highest && text.at(at + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
            ++at;
        }
        switch (QChar::direction(c)) {
            case QChar::DirL: return Qt::LeftToRight;
            case QChar::DirR:
            case QChar::DirAL: return Qt::RightToLeft;
            default: break;
        }
    }
    return Qt::LeftToRight;
}

}  // namespace

// Tries the standard keys in table order and takes the first that the press matches. A press
// matching none returns false, and keyPressEvent goes on with editing keys.
bool PlainTextField::moveKey(QKeyEvent* event) {
    enum class Op { left, right, wordLeft, wordRight, rowStart, rowEnd, lineStart, lineEnd, start, end, up, down };
    struct Binding {
        QKeySequence::StandardKey key;
        Op op;
        bool selects;
    };
    static constexpr Binding bindings[] = {
        {QKeySequence::MoveToNextChar, Op::right, false},
        {QKeySequence::MoveToPreviousChar, Op::left, false},
        {QKeySequence::SelectNextChar, Op::right, true},
        {QKeySequence::SelectPreviousChar, Op::left, true},
        {QKeySequence::SelectNextWord, Op::wordRight, true},
        {QKeySequence::SelectPreviousWord, Op::wordLeft, true},
        {QKeySequence::SelectStartOfLine, Op::rowStart, true},
        {QKeySequence::SelectEndOfLine, Op::rowEnd, true},
        {QKeySequence::SelectStartOfBlock, Op::lineStart, true},
        {QKeySequence::SelectEndOfBlock, Op::lineEnd, true},
        {QKeySequence::SelectStartOfDocument, Op::start, true},
        {QKeySequence::SelectEndOfDocument, Op::end, true},
        {QKeySequence::SelectPreviousLine, Op::up, true},
        {QKeySequence::SelectNextLine, Op::down, true},
        {QKeySequence::MoveToNextWord, Op::wordRight, false},
        {QKeySequence::MoveToPreviousWord, Op::wordLeft, false},
        {QKeySequence::MoveToEndOfBlock, Op::lineEnd, false},
        {QKeySequence::MoveToStartOfBlock, Op::lineStart, false},
        {QKeySequence::MoveToNextLine, Op::down, false},
        {QKeySequence::MoveToPreviousLine, Op::up, false},
        {QKeySequence::MoveToStartOfLine, Op::rowStart, false},
        {QKeySequence::MoveToEndOfLine, Op::rowEnd, false},
        {QKeySequence::MoveToStartOfDocument, Op::start, false},
        {QKeySequence::MoveToEndOfDocument, Op::end, false},
    };
    const Binding* binding = nullptr;
    for (const Binding& each : bindings) {
        if (isKey(event, each.key)) {
            binding = &each;
            break;
        }
    }
    if (!binding) return false;
    clearPreedit();
    const QString& text = pieces_.text();
    Op op = binding->op;
    // In a right-to-left line, left goes on in the text and right back.
    if (op == Op::left || op == Op::right || op == Op::wordLeft || op == Op::wordRight) {
        // In a right-to-left line, the four horizontal operations swap, so Left still moves the
        // caret leftward on screen.
        if (lineDirection(text, cursor_) == Qt::RightToLeft) {
            op = op == Op::left ? Op::right : op == Op::right ? Op::left : op == Op::wordLeft ? Op::wordRight : Op::wordLeft;
        }
    }
    // `leftward`: the op goes back in the text.
    const bool collapses = !binding->selects && hasSelection();
    qsizetype to = cursor_;
    bool vertical = false;
    switch (op) {
        case Op::left:
            // A plain Left or Right on a selection only collapses it to its left or right end.
            // Word moves do not collapse; they move from the cursor.
            to = collapses ? std::min(cursor_, anchor_) : settled(previousCharacter(cursor_), -1);
            break;
        case Op::right:
            to = collapses ? std::max(cursor_, anchor_) : settled(nextCharacter(cursor_), 1);
            break;
        case Op::wordLeft: to = settled(previousWord(cursor_), -1); break;
        case Op::wordRight: to = settled(nextWord(cursor_), 1); break;
        case Op::rowStart: to = rowStart(cursor_); break;
        case Op::rowEnd: to = rowEnd(cursor_); break;
        case Op::lineStart: to = lineAround(cursor_).first; break;
        case Op::lineEnd: {
            const auto [start, end] = lineAround(cursor_);
            // A line end stops before the line feed. The last line has none and ends at the text's
            // end.
            to = end > start && end <= text.size() && text.at(end - 1) == QLatin1Char('\n') ? end - 1 : end;
            to = settled(to, -1);
            break;
        }
        case Op::start: to = 0; break;
        case Op::end: to = text.size(); break;
        case Op::up:
        case Op::down: {
            const std::optional<qsizetype> moved = verticalMove(cursor_, op == Op::up ? -1 : 1);
            if (moved) {
                to = *moved;
                vertical = true;
            } else if (binding->selects) {
                // Selecting up from the first line reaches the start, down from the last the end.
                to = op == Op::up ? 0 : text.size();
            } else {
                // A plain Up on the first row, or Down on the last, does nothing but is still
                // accepted, so the key does not reach a parent.
                event->accept();
                return true;
            }
            break;
        }
    }
    // A plain move brings the anchor along and leaves no selection; a selecting move keeps the
    // anchor. cursorX_ is kept only across vertical moves.
    setSelection(binding->selects ? anchor_ : to, to, vertical);
    ensureCursorVisible();
    // Where the clipboard supports a selection, the new selection is offered there for
    // middle-click paste.
    if (binding->selects) updateSelectionClipboard();
    event->accept();
    return true;
}

// --- Editing ----------------------------------------------------------------------------------

void PlainTextField::replace(qsizetype from, qsizetype to, const QString& with, EditKind kind) {
    // The range is clamped to the text. An empty range with nothing to add is no edit and leaves
    // the history alone.
    from = std::clamp<qsizetype>(from, 0, pieces_.size());
    to = std::clamp<qsizetype>(to, from, pieces_.size());
    if (from == to && with.isEmpty()) return;
    const QString removed = pieces_.text().mid(from, to - from);
    // A line break taken out is a step of its own, as in Qt's editors.
    if ((kind == EditKind::backspace || kind == EditKind::forwardDelete) && removed.contains(QLatin1Char('\n'))) {
        kind = EditKind::other;
    }
    // Any new edit ends the redo history.
    redo_.clear();
    bool merged = false;
    // Only a last step holding a single edit can absorb this one. A move within the field makes
    // two edits, so it always stays on its own.
    if (!undo_.empty() && undo_.back().edits.size() == 1) {
        Step& last = undo_.back();
        Edit& edit = last.edits.front();
        switch (kind) {
            case EditKind::typing:
                // Letters typed one after another, after typing or a paste, are undone together.
                if (removed.isEmpty() && (last.kind == EditKind::typing || last.kind == EditKind::pasting) &&
                    edit.addedLength > 0 && edit.at + edit.addedLength == from &&
                    pieces_.text().at(from - 1) != QLatin1Char('\n')) {
                    // Typing joins the last step if that step only inserted, ended just where this
                    // text goes, and the character before is not a line feed, so each new line
                    // starts a step. For example, typing a then b at 10 gives one step at 10 with
                    // addedLength 2.
                    edit.addedLength += with.size();
                    merged = true;
                }
                break;
            case EditKind::backspace:
                // Backspaces grow the step leftward: its start moves to `from` and the removed
                // text is prepended. Deleting c and then b before 12 gives a step at 10 with
                // removed text bc.
                if (last.kind == EditKind::backspace && edit.addedLength == 0 && edit.at == to) {
                    edit.at = from;
                    edit.removed.prepend(removed);
                    merged = true;
                }
                break;
            case EditKind::forwardDelete:
                // Forward deletes stay at the same place and append, since the following text
                // closes in behind each one.
                if (last.kind == EditKind::forwardDelete && edit.addedLength == 0 && edit.at == from) {
                    edit.removed.append(removed);
                    merged = true;
                }
                break;
            default: break;
        }
        // A paste followed by typing becomes a typing step from then on.
        if (merged && kind == EditKind::typing) last.kind = EditKind::typing;
    }
    // Only the added length is stored. Undo reads the added text back from the document before
    // removing it.
    if (!merged) undo_.push_back(Step{kind, {Edit{from, removed, with.size(), {}}}});
    changeText(from, to - from, with, removed);
    // The caret goes after what was added, with no selection.
    setSelection(from + with.size(), from + with.size());
    ensureCursorVisible();
}

void PlainTextField::changeText(qsizetype from, qsizetype removed, const QString& added, const QString& removedText) {
    const qsizetype moved = added.size() - removed;
    pieces_.replace(from, removed, added);
    // The first line in view stays where it was in the text.
    if (top_.start > from) {
        // The top keeps pointing at the same text. After the removed range it shifts by `moved`;
        // inside that range it moves to `from`.
        top_.start = top_.start >= from + removed ? top_.start + moved : from;
    }
    if (const Piece piece = pieces_.pieceAt(top_.start); piece.start != top_.start) top_ = {piece.start, 0};
    // The same rule applies to anchor and cursor. A position at or before `from` stays where it
    // is.
    if (anchor_ > from) anchor_ = anchor_ >= from + removed ? anchor_ + moved : from;
    if (cursor_ > from) cursor_ = cursor_ >= from + removed ? cursor_ + moved : from;
    keepLayouts(from, removed, moved);
    // Keys held or repeated fast: the scroll bar follows once they are done.
    if (!scrollBarDue_) {
        // The queued update runs once, after pending events, however many edits arrive before it.
        // scrollBarDue_ keeps a second update from being queued.
        scrollBarDue_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                scrollBarDue_ = false;
                updateScrollBar();
                // The view follows the cursor only if the last scroll was made to show it.
                if (followsCursor_) ensureCursorVisible();
            },
            Qt::QueuedConnection);
    }
    viewport()->update();
    emit contentsChange(from, removed, added.size());
    emit textChanged();
    // The screen reader is told last, once the pieces and cursor are current, because shownText
    // reads the new text.
    tellScreenReader(from, removedText, added.size());
}

// Redo replays the edits in order, putting back each edit's added text kept at undo and then
// clearing it. Undo walks the edits backward, first saving the added text from the document, then
// restoring what was removed. The cursor ends after the last edit applied.
void PlainTextField::applyStep(Step& step, bool forward) {
    clearPreedit();
    qsizetype cursor = cursor_;
    if (forward) {
        for (Edit& edit : step.edits) {
            changeText(edit.at, edit.removed.size(), edit.added, edit.removed);
            cursor = edit.at + edit.added.size();
            edit.added.clear();
        }
    } else {
        for (auto edit = step.edits.rbegin(); edit != step.edits.rend(); ++edit) {
            edit->added = pieces_.text().mid(edit->at, edit->addedLength);
            changeText(edit->at, edit->addedLength, edit->removed, edit->added);
            cursor = edit->at + edit->removed.size();
        }
    }
    setSelection(cursor, cursor);
    ensureCursorVisible();
}

void PlainTextField::undo() {
    if (undo_.empty()) return;
    // The step is taken off the undo list before it is applied, then handed to redo with its added
    // text filled in.
    Step step = std::move(undo_.back());
    undo_.pop_back();
    applyStep(step, false);
    redo_.push_back(std::move(step));
}

void PlainTextField::redo() {
    if (redo_.empty()) return;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    applyStep(step, true);
    undo_.push_back(std::move(step));
}

void PlainTextField::deletePrevious() {
    if (hasSelection()) {
        const auto [from, to] = std::minmax(anchor_, cursor_);
        replace(from, to, {}, EditKind::other);
        return;
    }
    if (cursor_ == 0) return;
    // One character: both halves of a surrogate pair, but a letter's accent apart from it.
    const QString& text = pieces_.text();
    qsizetype from = cursor_ - 1;
    if (from > 0 && text.at(from).isLowSurrogate() && text.at(from - 1).isHighSurrogate()) --from;
    replace(from, cursor_, {}, EditKind::backspace);
}

void PlainTextField::deleteNext() {
    if (hasSelection()) {
        const auto [from, to] = std::minmax(anchor_, cursor_);
        replace(from, to, {}, EditKind::other);
        return;
    }
    if (cursor_ >= pieces_.size()) return;
    // Uses nextCharacter, which steps over a whole cursor unit as the layout sees it. A letter and
    // its accent therefore go together, unlike with backspace.
    replace(cursor_, nextCharacter(cursor_), {}, EditKind::forwardDelete);
}

bool PlainTextField::canPaste(const QMimeData* source) const { return !isReadOnly() && offersText(source); }

void PlainTextField::insertFromMimeData(const QMimeData* source) {
    if (!canPaste(source)) return;
    const QString text = withLineFeeds(source->text());
    if (text.isEmpty()) return;
    const auto [from, to] = std::minmax(anchor_, cursor_);
    replace(from, to, text, EditKind::pasting);
}

// A read-only field hands out the whole text with a range, sliced only when read. An editable
// field copies the selection now, since its text may change before the data is read.
QMimeData* PlainTextField::mimeForSelection() const {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    if (isReadOnly()) return new SharedTextMimeData(pieces_.text(), from, to);
    auto* data = new QMimeData;
    data->setText(selectedText());
    return data;
}

void PlainTextField::copy() {
    // Without a selection nothing happens, so Copy never empties the clipboard.
    if (!hasSelection()) return;
    QGuiApplication::clipboard()->setMimeData(mimeForSelection(), QClipboard::Clipboard);
}

void PlainTextField::cut() {
    if (isReadOnly() || !hasSelection()) return;
    // The text is copied first, while the selection still exists.
    copy();
    const auto [from, to] = std::minmax(anchor_, cursor_);
    replace(from, to, {}, EditKind::other);
}

void PlainTextField::paste() {
    if (isReadOnly()) return;
    insertFromMimeData(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

// Also offers the selection for middle-click paste, where the clipboard supports it.
void PlainTextField::selectAll() {
    setSelection(0, pieces_.size());
    updateSelectionClipboard();
}

void PlainTextField::updateSelectionClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!hasSelection() || !clipboard->supportsSelection()) return;
    clipboard->setMimeData(mimeForSelection(), QClipboard::Selection);
}

// Both ends are clamped and settled forward. Any call shows the caret and restarts its blink, so
// the caret stays solid while keys are pressed. If neither end moved, only a repaint follows.
// Otherwise the screen reader hears of the cursor, and of the selection if there was one or now
// is.
void PlainTextField::setSelection(qsizetype anchor, qsizetype position, bool keepX) {
    anchor = settled(std::clamp<qsizetype>(anchor, 0, pieces_.size()), 1);
    position = settled(std::clamp<qsizetype>(position, 0, pieces_.size()), 1);
    if (!keepX) cursorX_.reset();
    cursorOn_ = true;
    if (hasFocus()) startBlinking();
    if (anchor == anchor_ && position == cursor_) {
        viewport()->update();
        return;
    }
    const bool selectionChanged = hasSelection() || anchor != position;
    anchor_ = anchor;
    cursor_ = position;
    viewport()->update();
    tellScreenReaderOfCursor(selectionChanged);
}

void PlainTextField::clearPreedit() {
    if (preedit_.isEmpty()) return;
    preedit_.clear();
    preeditUnderlines_.clear();
    preeditCursor_ = 0;
    // Layouts are dropped because the piece with the cursor was laid out with the preedit in it.
    forgetLayouts();
    viewport()->update();
}

// --- Scrolling --------------------------------------------------------------------------------

qreal PlainTextField::visibleHeight() const { return viewport()->height() - 2 * textMargin; }

// Clamps the line to the piece's current line count, which may have shrunk after a rewrap.
PlainTextField::Row PlainTextField::rowAtTop(const Top& top) const {
    const Piece piece = pieces_.pieceAt(top.start);
    return {piece, std::clamp(top.line, 0, std::max(0, laid(piece).layout.lineCount() - 1))};
}

// The furthest top is the first row of the last screenful, so the last row sits at the bottom of
// the view. It is cached until layouts change.
PlainTextField::Top PlainTextField::maxTop() const {
    if (maxTop_) return *maxTop_;
    const Piece last = pieces_.piece(pieces_.pieceCount() - 1);
    maxTop_ = topOf(firstRowEndingWith(Row{last, std::max(0, laid(last).layout.lineCount() - 1)}));
    return *maxTop_;
}

// Adds rows upward from `last` while they fit in the visible height; `last` counts even if it is
// taller than the view. With 100 pixels and rows of 30, the result is the row two above `last`.
PlainTextField::Row PlainTextField::firstRowEndingWith(Row last) const {
    Row row = last;
    qreal used = rowHeight(row);
    while (const auto above = rowAbove(row)) {
        const qreal height = rowHeight(*above);
        if (used + height > visibleHeight()) break;
        used += height;
        row = *above;
    }
    return row;
}

// Compares piece index first, then line. Equal tops are not before each other.
bool PlainTextField::isBefore(const Top& a, const Top& b) const {
    const qsizetype first = pieces_.pieceAt(a.start).index;
    const qsizetype second = pieces_.pieceAt(b.start).index;
    return first < second || (first == second && a.line < b.line);
}

// Steps rows down or up, stopping at either end, and never goes past maxTop.
PlainTextField::Top PlainTextField::scrolled(Top from, int rows) const {
    Row row = rowAtTop(from);
    for (int step = 0; step < std::abs(rows); ++step) {
        const auto next = rows > 0 ? rowBelow(row) : rowAbove(row);
        if (!next) break;
        row = *next;
    }
    Top to = topOf(row);
    if (isBefore(maxTop(), to)) to = maxTop();
    return to;
}

// The top is clamped to maxTop, and an unchanged top causes no repaint.
void PlainTextField::setTop(Top top) {
    if (isBefore(maxTop(), top)) top = maxTop();
    if (top.start == top_.start && top.line == top_.line) return;
    top_ = top;
    updateScrollBar();
    viewport()->update();
}

// Scrolling by hand stops the view from following the cursor after later edits and resizes.
void PlainTextField::scrollRows(int rows) {
    followsCursor_ = false;
    setTop(scrolled(top_, rows));
}

void PlainTextField::ensureVisible(qsizetype position) {
    // The view follows afterwards only when the position shown is the cursor.
    followsCursor_ = position == cursor_;
    const Row cursorRow = rowOf(position);
    const Top cursorTop = topOf(cursorRow);
    if (isBefore(cursorTop, top_)) {
        setTop(cursorTop);
        return;
    }
    // If the target row lies in view, nothing moves. The same holds when it is the top row itself,
    // even if taller than the view. Otherwise the row becomes the last row in view.
    Row row = topRow();
    qreal y = 0;
    for (;;) {
        y += rowHeight(row);
        if (row.piece.index == cursorRow.piece.index && row.line == cursorRow.line) {
            if (y <= visibleHeight() || (row.piece.start == top_.start && row.line == top_.line)) return;
            break;
        }
        if (y > visibleHeight()) break;
        const auto below = rowBelow(row);
        if (!below) return;
        row = *below;
    }
    // The cursor's line goes last in view.
    setTop(topOf(firstRowEndingWith(cursorRow)));
}

// Counts rows wholly in view, but always at least one, even when the top row alone is taller than
// the view.
int PlainTextField::rowsInView() const {
    Row row = topRow();
    qreal y = rowHeight(row);
    int rows = 1;
    while (const auto below = rowBelow(row)) {
        y += rowHeight(*below);
        if (y > visibleHeight()) break;
        ++rows;
        row = *below;
    }
    return rows;
}

// The scroll bar counts in pieces, each cut in as many steps as fit, its lines spread over them.
int PlainTextField::scrollUnit() const {
    // Each piece spans 64 scroll values. With more pieces than int max / 64, about 33.5 million,
    // the unit shrinks so the whole range still fits in an int, down to 1.
    const qsizetype pieces = pieces_.pieceCount();
    constexpr int most = 64;
    return pieces < std::numeric_limits<int>::max() / most
               ? most
               : std::max(1, static_cast<int>(std::numeric_limits<int>::max() / (pieces + 1)));
}

int PlainTextField::scrollValue(const Top& top) const {
    const Piece piece = pieces_.pieceAt(top.start);
    const int lines = laid(piece).layout.lineCount();
    const int unit = scrollUnit();
    return static_cast<int>(piece.index) * unit + (lines > 1 ? top.line * unit / lines : 0);
}

PlainTextField::Top PlainTextField::topFromValue(int value) const {
    const int unit = scrollUnit();
    const Piece piece = pieces_.piece(value / unit);
    const int lines = laid(piece).layout.lineCount();
    Top top{piece.start, std::clamp((value % unit) * lines / unit, 0, std::max(0, lines - 1))};
    if (isBefore(maxTop(), top)) top = maxTop();
    return top;
}

void PlainTextField::updateScrollBar() {
    // A call made while the bar is being set, through scrollContentsBy or a resize the bar causes,
    // only marks the result stale.
    if (settingScrollBar_) {
        scrollBarStale_ = true;
        return;
    }
    // Showing or hiding the bar narrows or widens the text, which lays out anew.
    for (int round = 0; round < 3; ++round) {
        // Up to three rounds. If setting the bar showed or hid it and the text rewrapped, layouts
        // are dropped and the range is set again.
        scrollBarStale_ = false;
        settingScrollBar_ = true;
        QScrollBar* bar = verticalScrollBar();
        // A top past the new limit, for example after text was removed, is pulled back.
        if (isBefore(maxTop(), top_)) top_ = maxTop();
        const int unit = scrollUnit();
        bar->setRange(0, scrollValue(maxTop()));
        bar->setSingleStep(unit);
        bar->setPageStep(std::max(1, rowsInView()) * unit);
        bar->setValue(scrollValue(top_));
        settingScrollBar_ = false;
        if (!scrollBarStale_) break;
        forgetLayouts();
    }
}

// Clicks on the bar's arrows and track become row steps; a page step keeps one row of the previous
// view. Drags and other actions are left to scrollContentsBy.
void PlainTextField::followScrollAction(int action) {
    followsCursor_ = false;
    int rows = 0;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: rows = 1; break;
        case QAbstractSlider::SliderSingleStepSub: rows = -1; break;
        case QAbstractSlider::SliderPageStepAdd: rows = std::max(1, rowsInView() - 1); break;
        case QAbstractSlider::SliderPageStepSub: rows = -std::max(1, rowsInView() - 1); break;
        default: return;
    }
    const Top top = scrolled(top_, rows);
    QScrollBar* bar = verticalScrollBar();
    const int value = scrollValue(top);
    // If the value does not change, the bar will not scroll, so the top is set here. Otherwise it
    // waits in pendingTop_ for scrollContentsBy.
    if (value == bar->value()) {
        top_ = top;
        pendingTop_.reset();
        viewport()->update();
    } else {
        pendingTop_ = top;
    }
    bar->setSliderPosition(value);
}

// Calls made while the field sets the bar itself are ignored. Otherwise the top is rebuilt from
// the value, or taken from pendingTop_ when that gives the same value, so a row step is not lost
// to the rounding of topFromValue.
void PlainTextField::scrollContentsBy(int, int) {
    if (settingScrollBar_) return;
    followsCursor_ = false;
    const int value = verticalScrollBar()->value();
    top_ = pendingTop_ && scrollValue(*pendingTop_) == value ? *pendingTop_ : topFromValue(value);
    pendingTop_.reset();
    viewport()->update();
}

// Moves both cursor and view by a page less one row. From the first or last page, the cursor goes
// to the start or end of the text.
void PlainTextField::pageMove(int direction, bool keepAnchor) {
    const int rows = std::max(1, rowsInView() - 1);
    qsizetype to = cursor_;
    if (const auto moved = verticalMove(cursor_, direction * rows)) {
        to = *moved;
    } else {
        to = direction < 0 ? 0 : pieces_.size();
    }
    setTop(scrolled(top_, direction * rows));
    setSelection(keepAnchor ? anchor_ : to, to, true);
    ensureCursorVisible();
    if (keepAnchor) updateSelectionClipboard();
}

// --- Showing ----------------------------------------------------------------------------------

void PlainTextField::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The lines of the first piece above the first one in view stay out of the margin.
    painter.setClipRect(event->rect().intersected(
        QRect(0, textMargin, viewport()->width(), viewport()->height() - textMargin)));
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextLayout::FormatRange selected;
    selected.format.setBackground(palette().brush(group, QPalette::Highlight));
    selected.format.setForeground(palette().brush(group, QPalette::HighlightedText));
    const auto [selectionStart, selectionEnd] = std::minmax(anchor_, cursor_);
    // The caret shows only while focused, in the on phase of its blink, and when the field takes
    // keyboard editing or selection.
    const bool showsCursor = cursorOn_ && hasFocus() && (flags_ & (Qt::TextEditable | Qt::TextSelectableByKeyboard));
    const QColor textColour = palette().color(QPalette::Text);

    Row row = topRow();
    qreal y = textMargin;
    const QRectF clip = painter.clipBoundingRect();
    for (;;) {
        const Laid& laidOut = laid(row.piece);
        const qreal lineTop = laidOut.layout.lineAt(row.line).y();
        const QPointF origin(textMargin, y - lineTop);
        QList<QTextLayout::FormatRange> selections;
        const Piece& piece = row.piece;
        // Only the part of the selection inside this piece is formatted, mapped to shown
        // positions.
        if (selectionStart < selectionEnd && selectionStart <= piece.end && selectionEnd >= piece.start) {
            const qsizetype from = std::max(selectionStart, piece.start);
            const qsizetype to = std::min(selectionEnd, piece.end);
            if (to > from) {
                selected.start = laidOut.toShown(from);
                selected.length = laidOut.toShown(to) - selected.start;
                selections << selected;
            }
        }
        painter.setPen(textColour);
        laidOut.layout.draw(&painter, origin, selections, clip);
        // A selected line break shows as a space after the line.
        if (piece.endsLine && selectionStart <= piece.end && selectionEnd > piece.end) {
            const QTextLine last = laidOut.layout.lineAt(laidOut.layout.lineCount() - 1);
            const QRectF mark(origin.x() + last.naturalTextWidth(), origin.y() + last.y(),
                              fontMetrics().horizontalAdvance(QLatin1Char(' ')), last.height());
            painter.fillRect(mark, selected.format.background());
        }
        // At a cut, a position shows at the start of the piece after it.
        const auto showsHere = [&](qsizetype position) {
            return position >= piece.start && position <= piece.end &&
                   (position < piece.end || piece.endsLine || pieces_.isLast(piece));
        };
        if (showsCursor && showsHere(cursor_)) {
            laidOut.layout.drawCursor(&painter, origin, shownIn(laidOut, cursor_), 1);
        }
        // During a drag, the drop place is drawn like a caret.
        if (dropPosition_ && showsHere(*dropPosition_)) {
            laidOut.layout.drawCursor(&painter, origin, laidOut.toShown(*dropPosition_), 1);
        }
        // Each piece is drawn whole at its origin, with the clip keeping out what lies outside.
        // Painting stops at the viewport's bottom or after the last piece.
        y = origin.y() + laidOut.height;
        if (y >= viewport()->height() || pieces_.isLast(piece)) break;
        row = {pieces_.after(piece), 0};
    }
}

void PlainTextField::startBlinking() {
    cursorOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // A flash time below 2 leaves the caret steady. Otherwise it toggles every half flash time,
    // but only while focused and keyboard-interactive.
    if (flash >= 2 && hasFocus() && (flags_ & (Qt::TextEditable | Qt::TextSelectableByKeyboard))) {
        blink_.start(flash / 2, this);
    } else {
        blink_.stop();
    }
}

void PlainTextField::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        cursorOn_ = !cursorOn_;
        // Each blink repaints only the caret's rectangle, widened by 2 pixels on each side.
        if (const QRectF rect = cursorRect(cursor_); !rect.isEmpty()) {
            viewport()->update(rect.toAlignedRect().adjusted(-2, 0, 2, 0));
        }
        return;
    }
    if (event->timerId() == autoScroll_.timerId()) {
        autoScroll();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

// Scrolls one row per tick while the mouse is above or below the viewport, then extends the
// selection to the point clamped inside it.
void PlainTextField::autoScroll() {
    const int y = autoScrollPoint_.y();
    if (y < 0) {
        scrollRows(-1);
    } else if (y > viewport()->height()) {
        scrollRows(1);
    } else {
        autoScroll_.stop();
    }
    const QPoint inside(autoScrollPoint_.x(), std::clamp(y, 0, viewport()->height() - 1));
    const qsizetype position = positionAt(inside);
    switch (granularity_) {
        case Granularity::character: setSelection(anchor_, position); break;
        case Granularity::word: {
            const auto [start, end] = wordAround(position);
            // Word and line selections grow by whole units from the unit first pressed, which
            // stays selected whichever way the mouse goes.
            if (position < pressedUnit_.first) {
                setSelection(pressedUnit_.second, start);
            } else {
                setSelection(pressedUnit_.first, std::max(end, pressedUnit_.second));
            }
            break;
        }
        case Granularity::line: {
            const auto [start, end] = lineAround(position);
            if (position < pressedUnit_.first) {
                setSelection(pressedUnit_.second, start);
            } else {
                setSelection(pressedUnit_.first, std::max(end, pressedUnit_.second));
            }
            break;
        }
    }
}

void PlainTextField::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A change of height alone keeps the layouts but moves the scroll limit.
    if (layoutWidth() != laidWidth_) {
        forgetLayouts();
    } else {
        maxTop_.reset();
    }
    updateScrollBar();
    // Lines wrapped anew (a scroll bar came, the window narrowed): a cursor the person was
    // following stays in view; else the first line in view stays first.
    if (followsCursor_) ensureCursorVisible();
}

void PlainTextField::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ApplicationFontChange:
            forgetLayouts();
            updateScrollBar();
            viewport()->update();
            break;
        case QEvent::PaletteChange:
        case QEvent::EnabledChange:
        case QEvent::ActivationChange: viewport()->update(); break;
        default: break;
    }
}

void PlainTextField::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    startBlinking();
    viewport()->update();
}

void PlainTextField::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    cursorOn_ = false;
    viewport()->update();
}

void PlainTextField::wheelEvent(QWheelEvent* event) {
    qreal rows = 0;
    // Pixel deltas count in line spacings; angle deltas count in 120ths times the platform's wheel
    // lines. Fractions add up in wheelRows_ until a whole row is reached: two events of 9 pixels
    // with a line spacing of 18 scroll one row up.
    if (!event->pixelDelta().isNull()) {
        rows = -event->pixelDelta().y() / std::max<qreal>(1, fontMetrics().lineSpacing());
    } else {
        rows = -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    }
    wheelRows_ += rows;
    const auto whole = static_cast<int>(wheelRows_);
    wheelRows_ -= whole;
    const Top before = top_;
    if (whole != 0) {
        followsCursor_ = false;
        setTop(scrolled(top_, whole));
    }
    // At either end the wheel goes on to what holds the field.
    if (whole != 0 && before.start == top_.start && before.line == top_.line) {
        // At either end, the wheel is ignored so that what holds the field can scroll, and
        // leftover fractions are dropped.
        wheelRows_ = 0;
        event->ignore();
        return;
    }
    event->accept();
}

// --- Keys, the mouse and input methods ---------------------------------------------------------

bool PlainTextField::event(QEvent* event) {
    // In an editable field, the keys isEditingShortcut lists are claimed at ShortcutOverride. A
    // window shortcut on the same key then cannot take them from keyPressEvent.
    if (event->type() == QEvent::ShortcutOverride && !isReadOnly()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEditingShortcut(key)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool PlainTextField::focusNextPrevChild(bool next) {
    // In an editable field, Tab types a tab unless tabChangesFocus_ is set. A read-only field
    // passes the focus on.
    if (!tabChangesFocus_ && !isReadOnly()) return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// Page keys, Select All and Copy come first and also work read-only; then the move keys. A
// read-only field then only scrolls with Space and the arrows, and passes every other key on.
void PlainTextField::keyPressEvent(QKeyEvent* event) {
    const bool editable = !isReadOnly();
    if (flags_ & Qt::TextSelectableByKeyboard) {
        if (isKey(event, QKeySequence::SelectPreviousPage) || isKey(event, QKeySequence::SelectNextPage)) {
            pageMove(isKey(event, QKeySequence::SelectPreviousPage) ? -1 : 1, true);
            event->accept();
            return;
        }
    }
    if (flags_ & (Qt::TextSelectableByKeyboard | Qt::TextEditable)) {
        if (isKey(event, QKeySequence::MoveToPreviousPage) || isKey(event, QKeySequence::MoveToNextPage)) {
            pageMove(isKey(event, QKeySequence::MoveToPreviousPage) ? -1 : 1, false);
            event->accept();
            return;
        }
    }
    if (isKey(event, QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (isKey(event, QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if ((flags_ & Qt::TextSelectableByKeyboard) && moveKey(event)) return;
    if (!editable) {
        if (event->key() == Qt::Key_Space) {
            const int rows = std::max(1, rowsInView() - 1);
            scrollRows(event->modifiers() & Qt::ShiftModifier ? -rows : rows);
            event->accept();
            return;
        }
        if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            scrollRows(event->key() == Qt::Key_Up ? -1 : 1);
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    // Backspace with Shift alone still deletes. Any other modifier leaves it to the bindings
    // below.
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        deletePrevious();
    } else if (isKey(event, QKeySequence::InsertParagraphSeparator) ||
               isKey(event, QKeySequence::InsertLineSeparator)) {
        const auto [from, to] = std::minmax(anchor_, cursor_);
        replace(from, to, QStringLiteral("\n"), EditKind::other);
    } else if (isKey(event, QKeySequence::Undo)) {
        undo();
    } else if (isKey(event, QKeySequence::Redo)) {
        redo();
    } else if (isKey(event, QKeySequence::Cut)) {
        cut();
    } else if (isKey(event, QKeySequence::Paste)) {
        paste();
    } else if (isKey(event, QKeySequence::Delete)) {
        deleteNext();
    } else if (isKey(event, QKeySequence::DeleteEndOfWord)) {
        if (hasSelection()) {
            deleteNext();
        } else {
            replace(cursor_, nextWord(cursor_), {}, EditKind::other);
        }
    } else if (isKey(event, QKeySequence::DeleteStartOfWord)) {
        if (hasSelection()) {
            deletePrevious();
        } else {
            replace(previousWord(cursor_), cursor_, {}, EditKind::other);
        }
    } else if (isKey(event, QKeySequence::DeleteEndOfLine)) {
        const auto [start, end] = lineAround(cursor_);
        // Removes between the anchor and the end of the cursor's line, leaving the line feed.
        // Without a selection, that starts at the cursor.
        const qsizetype lineEnd = end > start && pieces_.text().at(end - 1) == QLatin1Char('\n') ? end - 1 : end;
        const auto [from, to] = std::minmax(anchor_, lineEnd);
        replace(from, to, {}, EditKind::other);
    } else if (isTypedText(event)) {
        // Text still being composed is dropped from view before the key's text goes in.
        clearPreedit();
        const auto [from, to] = std::minmax(anchor_, cursor_);
        replace(from, to, event->text(), EditKind::typing);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void PlainTextField::mousePressEvent(QMouseEvent* event) {
    if (!(flags_ & (Qt::TextSelectableByMouse | Qt::TextEditable))) {
        event->ignore();
        return;
    }
    // A press while composing commits the composition first, so the click does not move the cursor
    // out from under it.
    if (!preedit_.isEmpty()) QGuiApplication::inputMethod()->commit();
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        // A middle press is accepted only where it can paste. The paste itself happens on release.
        event->setAccepted(!isReadOnly() && QGuiApplication::clipboard()->supportsSelection());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const qsizetype position = positionAt(point);
    selecting_ = true;
    dragCandidate_ = false;
    pressPoint_ = point;
    // A press soon after a double click, and close to it, is a triple click and selects the whole
    // line.
    const bool tripleClick = sinceDoubleClick_.isValid() &&
                             sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                             (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
    sinceDoubleClick_.invalidate();
    if (tripleClick) {
        granularity_ = Granularity::line;
        pressedUnit_ = lineAround(position);
        setSelection(pressedUnit_.first, pressedUnit_.second);
        return;
    }
    granularity_ = Granularity::character;
    const auto [from, to] = std::minmax(anchor_, cursor_);
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection(anchor_, position);
    } else if (hasSelection() && position >= from && position < to) {
        // A press inside the selection may start a drag; mouseMoveEvent decides. A release without
        // moving far enough places the caret instead.
        dragCandidate_ = true;
    } else {
        setSelection(position, position);
    }
    ensureCursorVisible();
}

void PlainTextField::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !(flags_ & (Qt::TextSelectableByMouse | Qt::TextEditable))) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const qsizetype position = positionAt(point);
    // Selects the word and starts the timer a triple click is measured by.
    granularity_ = Granularity::word;
    pressedUnit_ = wordAround(position);
    setSelection(pressedUnit_.first, pressedUnit_.second);
    selecting_ = true;
    dragCandidate_ = false;
    sinceDoubleClick_.start();
    doubleClickPoint_ = point;
}

void PlainTextField::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !selecting_) return;
    const QPoint point = event->position().toPoint();
    if (dragCandidate_) {
        // A drag starts only once the press has moved startDragDistance.
        if ((point - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
        dragCandidate_ = false;
        selecting_ = false;
        const auto [from, to] = std::minmax(anchor_, cursor_);
        auto* drag = new QDrag(this);
        drag->setMimeData(mimeForSelection());
        // A read-only field offers only a copy, so its text can never be moved out.
        const Qt::DropActions actions = isReadOnly() ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction;
        const Qt::DropAction done = drag->exec(actions, isReadOnly() ? Qt::CopyAction : Qt::MoveAction);
        // Moved elsewhere: it goes from here (moved within the field, the drop did that).
        if (done == Qt::MoveAction && drag->target() != viewport() && !isReadOnly() &&
            std::min(anchor_, cursor_) == from && std::max(anchor_, cursor_) == to) {
            // The text is removed only if the selection still spans the range it had when the drag
            // began.
            replace(from, to, {}, EditKind::other);
        }
        return;
    }
    autoScrollPoint_ = point;
    if (point.y() < 0 || point.y() > viewport()->height()) {
        // A 50 ms timer keeps scrolling while the mouse rests outside the viewport.
        if (!autoScroll_.isActive()) autoScroll_.start(50, this);
    } else {
        autoScroll_.stop();
    }
    autoScroll();
}

void PlainTextField::mouseReleaseEvent(QMouseEvent* event) {
    autoScroll_.stop();
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!isReadOnly() && clipboard->supportsSelection()) {
            const QMimeData* offered = clipboard->mimeData(QClipboard::Selection);
            if (canPaste(offered)) {
                // The middle button pastes the selection clipboard where it is released, not at
                // the caret.
                setSelection(positionAt(point), positionAt(point));
                insertFromMimeData(offered);
            }
            event->accept();
        }
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (dragCandidate_) {
        // A press inside the selection that never became a drag places the caret where it was
        // released.
        const qsizetype position = positionAt(point);
        setSelection(position, position);
    }
    dragCandidate_ = false;
    selecting_ = false;
    updateSelectionClipboard();
}

void PlainTextField::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    // The menu deletes itself when closed and is shown without blocking.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* PlainTextField::createStandardContextMenu(const QPoint&) {
    auto* menu = new QMenu(this);
    const auto add = [&](const QString& text, const char* name, QKeySequence::StandardKey key, bool enabled,
                         auto&& act) {
        // An action's label carries its native shortcut after a tab, which the menu shows in its
        // shortcut column. Delete has no standard key, so its label carries none.
        const QKeySequence shortcut(key);
        QAction* action = menu->addAction(QIcon::fromTheme(QString::fromLatin1(name)),
                                          shortcut.isEmpty() ? text
                                                             : text + QLatin1Char('\t') +
                                                                   shortcut.toString(QKeySequence::NativeText));
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, act);
        return action;
    };
    // A read-only field gets only Copy and Select All.
    const bool editable = !isReadOnly();
    if (editable) {
        add(QStringLiteral("&Undo"), "edit-undo", QKeySequence::Undo, isUndoAvailable(), [this] { undo(); });
        add(QStringLiteral("&Redo"), "edit-redo", QKeySequence::Redo, isRedoAvailable(), [this] { redo(); });
        menu->addSeparator();
        add(QStringLiteral("Cu&t"), "edit-cut", QKeySequence::Cut, hasSelection(), [this] { cut(); });
    }
    add(QStringLiteral("&Copy"), "edit-copy", QKeySequence::Copy, hasSelection(), [this] { copy(); });
    if (editable) {
        add(QStringLiteral("&Paste"), "edit-paste", QKeySequence::Paste,
            canPaste(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)), [this] { paste(); });
        add(QStringLiteral("Delete"), "edit-delete", QKeySequence::UnknownKey, hasSelection(), [this] {
            const auto [from, to] = std::minmax(anchor_, cursor_);
            replace(from, to, {}, EditKind::other);
        });
    }
    menu->addSeparator();
    add(QStringLiteral("Select All"), "select-all", QKeySequence::SelectAll, pieces_.size() > 0,
        [this] { selectAll(); });
    return menu;
}

void PlainTextField::dragEnterEvent(QDragEnterEvent* event) {
    // Only text offered to an editable field is taken. The drop marker follows positionAt.
    if (!canPaste(event->mimeData())) {
        event->ignore();
        return;
    }
    dropPosition_ = positionAt(event->position());
    event->acceptProposedAction();
    viewport()->update();
}

void PlainTextField::dragMoveEvent(QDragMoveEvent* event) {
    if (!canPaste(event->mimeData())) {
        event->ignore();
        return;
    }
    // Checked on each move, so the marker disappears while over the field's own selection.
    const qsizetype position = positionAt(event->position());
    const auto [from, to] = std::minmax(anchor_, cursor_);
    // Moved into itself, a selection would go nowhere.
    if (event->source() == this && hasSelection() && position > from && position < to) {
        dropPosition_.reset();
        event->ignore();
        viewport()->update();
        return;
    }
    dropPosition_ = position;
    event->acceptProposedAction();
    viewport()->update();
}

void PlainTextField::dragLeaveEvent(QDragLeaveEvent*) {
    dropPosition_.reset();
    viewport()->update();
}

void PlainTextField::dropEvent(QDropEvent* event) {
    dropPosition_.reset();
    viewport()->update();
    if (!canPaste(event->mimeData())) {
        event->ignore();
        return;
    }
    const QString text = withLineFeeds(event->mimeData()->text());
    qsizetype position = positionAt(event->position());
    const auto [from, to] = std::minmax(anchor_, cursor_);
    event->acceptProposedAction();
    if (text.isEmpty()) return;
    if (event->source() == this && event->dropAction() == Qt::MoveAction && hasSelection()) {
        // A move dropped strictly inside its own selection changes nothing. A drop after the
        // selection shifts back by the selection's length, since the removal comes first: moving
        // 10 to 15 onto 20 inserts at 15.
        if (position > from && position < to) return;
        // One step: the text leaves its place and comes in at the drop.
        if (position >= to) position -= to - from;
        redo_.clear();
        // Built as two edits in one step, so one undo restores both places; two replace calls
        // would make two steps.
        Step step{EditKind::other, {Edit{from, pieces_.text().mid(from, to - from), 0, {}},
                                    Edit{position, {}, text.size(), text}}};
        applyStep(step, true);
        undo_.push_back(std::move(step));
        return;
    }
    // Text from elsewhere drops the selection and goes in at the drop place as a paste.
    setSelection(position, position);
    replace(position, position, text, EditKind::pasting);
}

void PlainTextField::inputMethodEvent(QInputMethodEvent* event) {
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    // An event that changes no text and carries no attributes is not for the field.
    const bool gettingInput =
        !event->commitString().isEmpty() || event->preeditString() != preedit_ || event->replacementLength() > 0;
    if (!gettingInput && event->attributes().isEmpty()) {
        event->ignore();
        return;
    }
    // Selection attributes count from the start of the surrounding text, measured before any edit
    // made here.
    const qsizetype surroundingStart = lineWithin(cursor_, surroundingReach).first;
    if (gettingInput && hasSelection()) {
        const auto [from, to] = std::minmax(anchor_, cursor_);
        replace(from, to, {}, EditKind::other);
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        // The replacement range counts from the cursor and is clamped to the text. The preedit is
        // cleared first, so replace does not lay out with it.
        const qsizetype from = std::clamp<qsizetype>(cursor_ + event->replacementStart(), 0, pieces_.size());
        const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), from, pieces_.size());
        preedit_.clear();
        replace(from, to, withLineFeeds(event->commitString()), EditKind::typing);
    }
    preedit_ = event->preeditString();
    // The preedit cursor defaults to the preedit's end unless a Cursor attribute sets it.
    preeditCursor_ = static_cast<int>(preedit_.size());
    preeditUnderlines_.clear();
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        switch (attribute.type) {
            case QInputMethodEvent::Cursor: preeditCursor_ = attribute.start; break;
            case QInputMethodEvent::TextFormat: preeditUnderlines_.emplace_back(attribute.start, attribute.length); break;
            case QInputMethodEvent::Selection:
                setSelection(surroundingStart + attribute.start, surroundingStart + attribute.start + attribute.length);
                break;
            default: break;
        }
    }
    // Layouts are dropped because the preedit goes into the cursor's piece.
    forgetLayouts();
    ensureCursorVisible();
    viewport()->update();
    event->accept();
}

// Positions are given relative to a window of up to 512 characters around the cursor in its line,
// so an input method never receives a whole long text. The anchor is clamped into that window, and
// a selection reaching outside it is reported as empty.
QVariant PlainTextField::inputMethodQuery(Qt::InputMethodQuery query) const {
    const QString& text = pieces_.text();
    const auto [from, to] = lineWithin(cursor_, surroundingReach);
    switch (query) {
        case Qt::ImEnabled: return !isReadOnly();
        case Qt::ImHints: return static_cast<int>(inputMethodHints());
        case Qt::ImReadOnly: return isReadOnly();
        case Qt::ImFont: return font();
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle: {
            const QRectF rect = cursorRect(query == Qt::ImCursorRectangle ? cursor_ : anchor_);
            return rect.translated(viewport()->pos()).toRect();
        }
        case Qt::ImCursorPosition: return static_cast<int>(cursor_ - from);
        case Qt::ImAnchorPosition: return static_cast<int>(std::clamp(anchor_, from, to) - from);
        case Qt::ImAbsolutePosition: return static_cast<qlonglong>(cursor_);
        case Qt::ImSurroundingText: return text.mid(from, to - from);
        case Qt::ImTextBeforeCursor: return text.mid(from, cursor_ - from);
        case Qt::ImTextAfterCursor: return text.mid(cursor_, to - cursor_);
        case Qt::ImCurrentSelection: {
            const auto [start, end] = std::minmax(anchor_, cursor_);
            return start >= from && end <= to ? selectedText() : QString();
        }
        default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- What a screen reader reads ------------------------------------------------------------------

int PlainTextField::shownWidth(qsizetype position) const {
    const QString& text = pieces_.text();
    const char16_t c = text.at(position).unicode();
    // A CR before an LF shows as nothing, the pair being one line end. An escaped character takes
    // its escape's length; any other character takes one.
    if (c == u'\r' && position + 1 < text.size() && text.at(position + 1) == QLatin1Char('\n')) return 0;
    const int escape = escapeLength(c);
    return escape > 0 ? escape : 1;
}

void PlainTextField::appendShown(QString& shown, qsizetype position) const {
    if (shownWidth(position) == 0) return;
    const char16_t c = pieces_.text().at(position).unicode();
    if (escapeLength(c) > 0) {
        shown += manyLinesEscape(c);
    } else {
        shown += QChar(c);
    }
}

// Counted once and kept in shownLength_. The shown offset of every 1,024th character is stored
// only when some character does not show as itself. Otherwise the table stays empty and shown and
// text positions are equal.
qsizetype PlainTextField::shownLength() const {
    if (!showsEscapes()) return pieces_.size();
    if (shownLength_ < 0) {
        std::vector<qsizetype> offsets;
        offsets.reserve(static_cast<std::size_t>(pieces_.size() / shownStep + 1));
        qsizetype shown = 0;
        bool asWritten = true;
        for (qsizetype at = 0; at < pieces_.size(); ++at) {
            if (at % shownStep == 0) offsets.push_back(shown);
            const int width = shownWidth(at);
            asWritten = asWritten && width == 1;
            shown += width;
        }
        shownLength_ = shown;
        if (!asWritten) shownOffsets_ = std::move(offsets);
    }
    return shownLength_;
}

// Starts from the stored offset of the block holding the position and adds widths up to it.
// Position 2,500 starts from the offset of 2,048 and adds 452 widths.
qsizetype PlainTextField::toShown(qsizetype position) const {
    shownLength();
    if (!shownOffsets_) return position;
    position = std::clamp<qsizetype>(position, 0, pieces_.size());
    const qsizetype step = position / shownStep;
    qsizetype shown = (*shownOffsets_)[static_cast<std::size_t>(std::min<qsizetype>(
        step, static_cast<qsizetype>(shownOffsets_->size()) - 1))];
    for (qsizetype at = std::min(step, static_cast<qsizetype>(shownOffsets_->size()) - 1) * shownStep; at < position;
         ++at) {
        shown += shownWidth(at);
    }
    return shown;
}

// Finds the last block whose offset is at most `shown`, then walks forward until the next
// character would pass it.
qsizetype PlainTextField::fromShown(qsizetype shown) const {
    shownLength();
    if (!shownOffsets_) return std::clamp<qsizetype>(shown, 0, pieces_.size());
    const auto& offsets = *shownOffsets_;
    const auto step = std::upper_bound(offsets.begin(), offsets.end(), shown) - offsets.begin() - 1;
    qsizetype at = std::max<qsizetype>(0, step) * shownStep;
    qsizetype reached = offsets[static_cast<std::size_t>(std::max<qsizetype>(0, step))];
    while (at < pieces_.size()) {
        const int width = shownWidth(at);
        // A shown place inside an escape maps to that character's start. At a hidden CR it stops
        // before the CR.
        if (reached + width > shown || (width == 0 && reached == shown)) break;
        reached += width;
        ++at;
    }
    return at;
}

// Builds the shown text from the character at shownFrom onward until shownTo is reached.
QString PlainTextField::shownText(qsizetype shownFrom, qsizetype shownTo) const {
    shownLength();
    shownFrom = std::clamp<qsizetype>(shownFrom, 0, shownLength_);
    shownTo = std::clamp<qsizetype>(shownTo, shownFrom, shownLength_);
    if (!shownOffsets_) return pieces_.text().mid(shownFrom, shownTo - shownFrom);
    const qsizetype from = fromShown(shownFrom);
    qsizetype reached = toShown(from);
    QString shown;
    shown.reserve(shownTo - shownFrom + 16);
    const QString& text = pieces_.text();
    for (qsizetype at = from; at < text.size() && reached < shownTo; ++at) {
        appendShown(shown, at);
        reached += shownWidth(at);
    }
    // The part of a first escape lying before shownFrom is cut off.
    const qsizetype skip = shownFrom - toShown(from);
    return shown.mid(skip, shownTo - shownFrom);
}

void PlainTextField::replaceShown(qsizetype shownFrom, qsizetype shownTo, const QString& text) {
    // Edits given in shown positions are mapped to the text. An end inside an escape rounds back
    // to its start, which never falls before `from`.
    const qsizetype from = fromShown(shownFrom);
    replace(from, std::max(from, fromShown(shownTo)), withLineFeeds(text), EditKind::other);
}

// Reports in shown positions, at most 65,536 characters each side. The event is an insert, a
// removal, or an update when both happened.
void PlainTextField::tellScreenReader(qsizetype from, const QString& removedText, qsizetype added) {
    if (!QAccessible::isActive()) return;
    const qsizetype at = toShown(from);
    const QString removed = showsEscapes() ? outsideText(headOf(removedText)) : headOf(removedText);
    const QString inserted = shownText(at, std::min(toShown(from + added), at + toldCharacters));
    const auto position = static_cast<int>(at);
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent insert(this, position, inserted);
        QAccessible::updateAccessibility(&insert);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent remove(this, position, removed);
        QAccessible::updateAccessibility(&remove);
    } else {
        QAccessibleTextUpdateEvent update(this, position, removed, inserted);
        QAccessible::updateAccessibility(&update);
    }
}

// A selection event goes out only when a selection existed or exists; a cursor event goes out on
// every call.
void PlainTextField::tellScreenReaderOfCursor(bool selectionChanged) {
    if (!QAccessible::isActive()) return;
    if (selectionChanged) {
        const auto [from, to] = std::minmax(anchor_, cursor_);
        QAccessibleTextSelectionEvent selection(this, static_cast<int>(toShown(from)), static_cast<int>(toShown(to)));
        selection.setCursorPosition(static_cast<int>(toShown(cursor_)));
        QAccessible::updateAccessibility(&selection);
    }
    QAccessibleTextCursorEvent moved(this, static_cast<int>(toShown(cursor_)));
    QAccessible::updateAccessibility(&moved);
}

}  // namespace velto::app
