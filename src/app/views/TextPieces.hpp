#pragma once

// The text of a PlainTextField, whole and exact, and where it is cut into pieces for laying
// out: every line is a piece, and a line longer than pieceLimit characters goes on in further
// pieces (cut after a space near the limit where there is one, never inside a character).
// A view lays out only the pieces it shows, each on its own.
//
// The index is sparse, so that a text of millions of short lines costs little beside the text
// itself: it records where every 64th piece starts, and finds the pieces between by reading
// the text. An edit reads the text again from shortly before it until the pieces after it are
// those that were there, moved.

#include <QString>
#include <QStringView>

#include <vector>

namespace velto::app {

class TextPieces {
public:
    // The most characters one piece holds (one more when it is a carriage return before the
    // line feed that ends the line).
    static constexpr qsizetype pieceLimit = 1024;

    struct Piece {
        qsizetype index = 0;    // among the pieces of the text
        qsizetype start = 0;    // where its first character is
        qsizetype end = 0;      // past its last one, the line feed that ends it left out
        bool endsLine = false;  // a line feed follows at `end`
        // Where the piece after it starts.
        qsizetype next() const { return endsLine ? end + 1 : end; }
    };

    TextPieces();

    const QString& text() const { return text_; }
    qsizetype size() const { return text_.size(); }
    void setText(QString text);
    // Replaces `removed` characters at `from` by `added` (which is not a view of this text).
    void replace(qsizetype from, qsizetype removed, QStringView added);

    qsizetype pieceCount() const;
    Piece piece(qsizetype index) const;
    // The piece `position` shows in: at a cut, the piece after it (as where a line wraps).
    Piece pieceAt(qsizetype position) const;
    bool isLast(const Piece& piece) const { return !piece.endsLine && piece.end == text_.size(); }
    Piece after(const Piece& piece) const { return scan(piece.next(), piece.index + 1); }
    Piece before(const Piece& piece) const { return this->piece(piece.index - 1); }

private:
    // Every chunkPieces-th piece's start and index (fewer after edits, never less than half).
    struct Chunk {
        qsizetype start;
        qsizetype firstIndex;
        qsizetype count;
    };
    static constexpr qsizetype chunkPieces = 64;

    // The piece that starts at `start`.
    Piece scan(qsizetype start, qsizetype index) const;
    // Where a piece that starts at `start` is cut when the line goes on past `limit`.
    qsizetype cut(qsizetype start, qsizetype limit) const;
    // Indexes the pieces from `start` on into `chunks`, until `stopAt(start, piecesInChunk)`
    // says to stop before the piece that starts there (returning that piece's index) or the
    // text ends (returning -1).
    template <class StopAt>
    qsizetype index(qsizetype start, qsizetype firstIndex, std::vector<Chunk>& chunks, StopAt stopAt) const;

    QString text_;
    std::vector<Chunk> chunks_;
};

}  // namespace velto::app
