#include "app/views/TextPieces.hpp"

#include <algorithm>

namespace velto::app {

namespace {

const char16_t* unitsOf(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

bool isMark(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing: return true;
        default: return false;
    }
}

// Whether the character at `at` belongs to the one before it: the second half of a surrogate
// pair, a combining mark, a joiner and what it joins, a skin tone or a tag of an emoji.
bool joinsPrevious(const char16_t* data, qsizetype size, qsizetype at) {
    const char16_t c = data[at];
    if (QChar::isLowSurrogate(c) || c == 0x200D || data[at - 1] == 0x200D) return true;
    char32_t point = c;
    if (QChar::isHighSurrogate(c) && at + 1 < size && QChar::isLowSurrogate(data[at + 1])) {
        point = QChar::surrogateToUcs4(c, data[at + 1]);
    }
    return isMark(point) || (point >= 0x1F3FB && point <= 0x1F3FF) || (point >= 0xE0020 && point <= 0xE007F);
}

}  // namespace

TextPieces::TextPieces() { setText(QString()); }

void TextPieces::setText(QString text) {
    text_ = std::move(text);
    chunks_.clear();
    index(0, 0, chunks_, [](qsizetype, qsizetype) { return false; });
}

void TextPieces::replace(qsizetype from, qsizetype removed, QStringView added) {
    // A piece reads the text from its start to two characters past its limit: the pieces
    // that start before that reaches `from` stay as they are.
    const qsizetype unchangedBefore = from - pieceLimit - 2;
    auto first = chunks_.begin();
    if (unchangedBefore > 0) {
        first = std::prev(std::upper_bound(chunks_.begin(), chunks_.end(), unchangedBefore,
                                           [](qsizetype at, const Chunk& chunk) { return at < chunk.start; }));
    }
    const auto firstAt = static_cast<std::size_t>(first - chunks_.begin());
    const Chunk restart = *first;
    text_.replace(from, removed, added.data(), added.size());

    // Read again until a piece starts where an old chunk started, moved by the edit.
    const qsizetype moved = added.size() - removed;
    const qsizetype editEnd = from + added.size();
    std::size_t candidate = firstAt + 1;
    std::vector<Chunk> fresh;
    const qsizetype resumedAt = index(restart.start, restart.firstIndex, fresh, [&](qsizetype start, qsizetype count) {
        if (start < editEnd) return false;
        while (candidate < chunks_.size() && chunks_[candidate].start + moved < start) ++candidate;
        // A chunk of fewer than half the pieces goes on into the next, so that edits in one
        // place do not leave ever more small chunks behind.
        return candidate < chunks_.size() && chunks_[candidate].start + moved == start && count >= chunkPieces / 2;
    });

    std::vector<Chunk> chunks;
    chunks.reserve(firstAt + fresh.size() + (resumedAt < 0 ? 0 : chunks_.size() - candidate));
    chunks.insert(chunks.end(), chunks_.begin(), first);
    chunks.insert(chunks.end(), fresh.begin(), fresh.end());
    if (resumedAt >= 0) {
        const qsizetype renumbered = resumedAt - chunks_[candidate].firstIndex;
        for (auto it = chunks_.begin() + static_cast<std::ptrdiff_t>(candidate); it != chunks_.end(); ++it) {
            chunks.push_back({it->start + moved, it->firstIndex + renumbered, it->count});
        }
    }
    chunks_ = std::move(chunks);
}

template <class StopAt>
qsizetype TextPieces::index(qsizetype start, qsizetype firstIndex, std::vector<Chunk>& chunks, StopAt stopAt) const {
    Chunk chunk{start, firstIndex, 0};
    qsizetype next = firstIndex;
    for (;;) {
        if (chunk.count == chunkPieces) {
            chunks.push_back(chunk);
            chunk = {start, next, 0};
        }
        const Piece piece = scan(start, next);
        ++chunk.count;
        ++next;
        if (isLast(piece)) {
            chunks.push_back(chunk);
            return -1;
        }
        start = piece.next();
        if (stopAt(start, chunk.count)) {
            chunks.push_back(chunk);
            return next;
        }
    }
}

TextPieces::Piece TextPieces::scan(qsizetype start, qsizetype index) const {
    const char16_t* data = unitsOf(text_);
    const qsizetype size = text_.size();
    const qsizetype limit = std::min(size, start + pieceLimit);
    for (qsizetype i = start; i < limit; ++i) {
        if (data[i] == u'\n') return {index, start, i, true};
    }
    if (limit == size) return {index, start, size, false};
    if (data[limit] == u'\n') return {index, start, limit, true};
    if (data[limit] == u'\r' && limit + 1 < size && data[limit + 1] == u'\n') return {index, start, limit + 1, true};
    return {index, start, cut(start, limit), false};
}

qsizetype TextPieces::cut(qsizetype start, qsizetype limit) const {
    const char16_t* data = unitsOf(text_);
    // After a space in the piece's last eighth, so that the word after it goes on whole.
    for (qsizetype at = limit; at > limit - pieceLimit / 8; --at) {
        if (data[at - 1] == u' ') return at;
    }
    qsizetype at = limit;
    for (int step = 0; step < 32 && at - 1 > start && joinsPrevious(data, text_.size(), at); ++step) --at;
    return at;
}

qsizetype TextPieces::pieceCount() const { return chunks_.back().firstIndex + chunks_.back().count; }

TextPieces::Piece TextPieces::piece(qsizetype index) const {
    index = std::clamp<qsizetype>(index, 0, pieceCount() - 1);
    const auto chunk = std::prev(std::upper_bound(chunks_.begin(), chunks_.end(), index,
                                                  [](qsizetype at, const Chunk& each) { return at < each.firstIndex; }));
    Piece found = scan(chunk->start, chunk->firstIndex);
    while (found.index < index) found = after(found);
    return found;
}

TextPieces::Piece TextPieces::pieceAt(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, text_.size());
    const auto chunk = std::prev(std::upper_bound(chunks_.begin(), chunks_.end(), position,
                                                  [](qsizetype at, const Chunk& each) { return at < each.start; }));
    Piece found = scan(chunk->start, chunk->firstIndex);
    while (position > found.end || (position == found.end && !found.endsLine && !isLast(found))) found = after(found);
    return found;
}

}  // namespace velto::app
