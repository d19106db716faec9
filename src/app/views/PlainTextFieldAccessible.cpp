/*
 * Serves accessibility queries for a PlainTextField by converting between offsets in the shown
 * text, which is all a client sees, and positions in the field's own text through the field's
 * toShown and fromShown. install registers a factory once, and Qt then calls it for each object it
 * needs an interface for. Reading, selection, cursor and editing calls convert their offsets and
 * forward to the field. unitAt finds the character, word, sentence, line or paragraph around an
 * offset, and textAtOffset, textBeforeOffset and textAfterOffset build on it.
 */
#include "app/views/PlainTextFieldAccessible.hpp"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

#include "app/views/PlainTextField.hpp"

namespace velto::app {

namespace {

// How far around an offset a character, a word or a sentence is looked for before the look
// widens, and the most it widens to; a paragraph is given up to this far on each side.
constexpr int unitReach = 1024;
constexpr int farthestUnitReach = 1 << 16;
// The most characters the value of a field carries.
constexpr int valueCharacters = 1 << 16;

// Qt calls every installed factory with the class name and the object. This one ignores the name,
// lets qobject_cast decide, and returns null for any other object so Qt tries its other factories.
QAccessibleInterface* makePlainTextFieldInterface(const QString&, QObject* object) {
    if (auto* field = qobject_cast<PlainTextField*>(object)) return new PlainTextFieldAccessible(field);
    return nullptr;
}

// Only character, word and sentence units reach the finder. Characters become graphemes, so a base
// letter with a combining accent counts as one character rather than two UTF-16 units.
QTextBoundaryFinder::BoundaryType finderType(QAccessible::TextBoundaryType type) {
    switch (type) {
        case QAccessible::WordBoundary: return QTextBoundaryFinder::Word;
        case QAccessible::SentenceBoundary: return QTextBoundaryFinder::Sentence;
        default: return QTextBoundaryFinder::Grapheme;
    }
}

// unitAt steps over boundaries that carry neither reason and stops only at one that starts or ends
// an item.
bool isItemEdge(const QTextBoundaryFinder& finder) {
    return finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

}  // namespace

PlainTextFieldAccessible::PlainTextFieldAccessible(PlainTextField* field)
    : QAccessibleWidget(field, QAccessible::EditableText) {}

// The static's initialiser runs only on the first call, so repeated calls install the factory
// once.
void PlainTextFieldAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(makePlainTextFieldInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

PlainTextField* PlainTextFieldAccessible::field() const { return static_cast<PlainTextField*>(widget()); }

// The editable interface is offered only while the field is writable, so a client can read and
// select a read-only field but not edit it.
void* PlainTextFieldAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface && !field()->isReadOnly()) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State PlainTextFieldAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !field()->isReadOnly();
    state.readOnly = field()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

// The value is capped at valueCharacters shown characters. A 100000-character text yields its
// first 65536 characters followed by one ellipsis.
QString PlainTextFieldAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        const qsizetype length = field()->shownLength();
        QString value = field()->shownText(0, std::min<qsizetype>(length, valueCharacters));
        if (length > valueCharacters) value += QStringLiteral("…");
        return value;
    }
    return QAccessibleWidget::text(kind);
}

// Only index 0 exists, because the field holds at most one selection. For any other index, or with
// nothing selected, both offsets stay 0.
void PlainTextFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !field()->hasSelection()) return;
    const auto [from, to] = std::minmax(field()->anchorPosition(), field()->cursorPosition());
    *startOffset = static_cast<int>(field()->toShown(from));
    *endOffset = static_cast<int>(field()->toShown(to));
}

int PlainTextFieldAccessible::selectionCount() const { return field()->hasSelection() ? 1 : 0; }

void PlainTextFieldAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void PlainTextFieldAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) field()->setCursorPosition(field()->cursorPosition());
}

void PlainTextFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    field()->select(field()->fromShown(startOffset), field()->fromShown(endOffset));
}

int PlainTextFieldAccessible::cursorPosition() const {
    return static_cast<int>(field()->toShown(field()->cursorPosition()));
}

void PlainTextFieldAccessible::setCursorPosition(int position) {
    field()->setCursorPosition(field()->fromShown(position));
}

QString PlainTextFieldAccessible::text(int startOffset, int endOffset) const {
    if (endOffset < 0) endOffset = characterCount();
    return field()->shownText(startOffset, endOffset);
}

int PlainTextFieldAccessible::characterCount() const { return static_cast<int>(field()->shownLength()); }

// Clamping comes first, so -5 becomes 0 and count + 3 becomes count. Whole text, lines and
// paragraphs come from the field and its layout, and the other units come from a boundary finder.
std::pair<int, int> PlainTextFieldAccessible::unitAt(int offset, QAccessible::TextBoundaryType boundaryType) const {
    PlainTextField* const text = field();
    const int count = characterCount();
    offset = std::clamp(offset, 0, count);
    switch (boundaryType) {
        case QAccessible::NoBoundary: return {0, count};
        case QAccessible::LineBoundary: {
            // The visual line, with the line break that ends it.
            const qsizetype position = text->fromShown(offset);
            const PlainTextField::Row row = text->rowOf(position);
            const PlainTextField::Laid& laidOut = text->laid(row.piece);
            const QTextLine line = laidOut.layout.lineAt(row.line);
            const qsizetype start = laidOut.fromShown(line.textStart());
            const bool lastInPiece = row.line == laidOut.layout.lineCount() - 1;
            // The last line of a piece ends at the start of the next piece, so it takes in
            // whatever separates them. An earlier, wrapped line ends where its layout text ends.
            const qsizetype end = lastInPiece ? row.piece.next() : laidOut.fromShown(line.textStart() + line.textLength());
            return {static_cast<int>(text->toShown(start)), static_cast<int>(text->toShown(end))};
        }
        case QAccessible::ParagraphBoundary: {
            const QString& all = text->text();
            auto [start, end] = text->lineWithin(text->fromShown(offset), farthestUnitReach);
            // If the span stops at a newline, the newline is included: a span ending at index 2 of
            // "ab\ncd" grows to 3.
            if (end < all.size() && all.at(end) == QLatin1Char('\n')) ++end;
            return {static_cast<int>(text->toShown(start)), static_cast<int>(text->toShown(end))};
        }
        default: break;
    }
    // At the end there is no character to start a unit, so the empty unit [count, count) is
    // returned. This also covers an empty field.
    if (offset == count) return {count, count};
    // Each pass widens the window eightfold. Words and sentences try 1024, 8192 and 65536, then
    // stop. Characters try 64, 512, 4096 and 32768, then 262144, the first reach at or past
    // farthestUnitReach.
    for (int reach = boundaryType == QAccessible::CharBoundary ? 64 : unitReach;; reach *= 8) {
        const int from = std::max(0, offset - reach);
        const int to = std::min(count, offset + reach);
        const QString window = text->shownText(from, to);
        QTextBoundaryFinder finder(finderType(boundaryType), window);
        finder.setPosition(offset - from);
        // If no earlier boundary is left, the finder is put at the window's start, and the unit
        // begins there.
        while (!isItemEdge(finder) && finder.position() > 0) {
            if (finder.toPreviousBoundary() < 0) {
                finder.setPosition(0);
                break;
            }
        }
        const int start = from + static_cast<int>(finder.position());
        qsizetype next = finder.position();
        while ((next = finder.toNextBoundary()) >= 0 && next < window.size() && !isItemEdge(finder)) {
        }
        const int end = from + static_cast<int>(next < 0 ? window.size() : next);
        // A unit that touches a window edge which is not the text's edge may run beyond it, so the
        // search repeats in a wider window.
        const bool cutShort = (start == from && from > 0) || (end == to && to < count);
        // Start never passes offset, and the end is at least offset + 1. The unit therefore always
        // holds the character at offset, even when the finder's edges both sit before it: [3, 3)
        // at offset 3 becomes [3, 4).
        if (!cutShort || reach >= farthestUnitReach) return {start, std::max(end, std::min(offset + 1, count))};
    }
}

QString PlainTextFieldAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                               int* startOffset, int* endOffset) const {
    if (offset == -1) offset = characterCount();
    const auto [start, end] = unitAt(offset, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return field()->shownText(start, end);
}

// This asks for the unit holding start - 1, the one just before the unit at offset. For characters
// at offset 5 that is [4, 5). With nothing before, the text is empty and both bounds stay -1.
QString PlainTextFieldAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                   int* startOffset, int* endOffset) const {
    if (offset == -1) offset = characterCount();
    *startOffset = *endOffset = -1;
    const int start = unitAt(offset, boundaryType).first;
    if (start <= 0) return {};
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString PlainTextFieldAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                  int* startOffset, int* endOffset) const {
    if (offset == -1) offset = characterCount();
    *startOffset = *endOffset = -1;
    const int end = unitAt(offset, boundaryType).second;
    if (end >= characterCount()) return {};
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

QRect PlainTextFieldAccessible::characterRect(int offset) const {
    PlainTextField* const text = field();
    const qsizetype position = text->fromShown(offset);
    const PlainTextField::Row row = text->rowOf(position);
    const std::optional<QPointF> origin = text->rowOrigin(row);
    if (!origin) return {};
    const PlainTextField::Laid& laidOut = text->laid(row.piece);
    const QTextLine line = laidOut.layout.lineAt(row.line);
    // Within an escape, its own character.
    const int shown = laidOut.toShown(position) + static_cast<int>(offset - text->toShown(position));
    // The x of the next cursor place gives the character's width. min and abs keep the rect's
    // width positive for right-to-left text, where that x lies to the left.
    const qreal left = line.cursorToX(shown);
    const qreal right = line.cursorToX(shown + 1);
    const QRectF local(origin->x() + std::min(left, right), origin->y() + line.y(), std::abs(right - left), line.height());
    // The rect is built in viewport coordinates, and its corner is mapped to global screen
    // coordinates.
    return QRect(text->viewport()->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
}

int PlainTextFieldAccessible::offsetAtPoint(const QPoint& point) const {
    PlainTextField* const text = field();
    const QPoint local = text->viewport()->mapFromGlobal(point);
    if (!text->viewport()->rect().contains(local)) return -1;
    return static_cast<int>(text->toShown(text->positionAt(local)));
}

void PlainTextFieldAccessible::scrollToSubstring(int startIndex, int) {
    field()->ensureVisible(field()->fromShown(startIndex));
}

QString PlainTextFieldAccessible::attributes(int, int* startOffset, int* endOffset) const {
    // Plain text: the same everywhere.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void PlainTextFieldAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void PlainTextFieldAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void PlainTextFieldAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    // This check is repeated here because the field can turn read-only after a client has taken
    // the editable interface.
    if (field()->isReadOnly()) return;
    field()->replaceShown(startOffset, endOffset, text);
}

}  // namespace velto::app
