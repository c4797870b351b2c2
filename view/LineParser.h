#pragma once

#include "view/TextStyle.h"

#include <QStringView>

namespace Tervane {

// Walks the display text of one line (one character per received byte or stamp character,
// 0-255) into the pieces the view draws, in order, and keeps the look that
// SGR sequences set on the way. It reads only as far as it is asked to, so a line of megabytes
// costs what is drawn of it.
//
// - A valid UTF-8 sequence (no overlong form, no surrogate) is one character; any byte that is
//   not part of one is a character of its own (its Latin-1 code).
// - C0 controls and DEL are control pieces; so is an ESC that does not start a complete
//   sequence.
// - A complete escape sequence other than SGR is one escape piece; SGR sequences are applied to
//   style() and yield nothing.
// - A CR that is the line's last byte is the line ending: it yields nothing.
class LineParser {
public:
    enum class Kind : quint8 { Character, Control, Escape };
    struct Piece {
        Kind kind = Kind::Character;
        char32_t codePoint = 0; // the character, or the control byte, or ESC for an escape
        qsizetype begin = 0;    // where it lies in the line
        qsizetype end = 0;
    };
    // Sequences longer than these are taken as unfinished: the ESC is drawn and the rest of the
    // sequence as text, so no malformed sequence hides more than a few characters.
    static constexpr qsizetype MaxControlSequence = 64;
    static constexpr qsizetype MaxStringSequence = 256;

    explicit LineParser(QStringView line) : m_line(line) {}
    // Goes on from `from`, a place where a piece starts, with the look in force there: a row of
    // a wrapped line is read without reading the rows before it.
    LineParser(QStringView line, qsizetype from, const TextStyle &style)
        : m_line(line), m_pos(from), m_style(style)
    {
    }

    // The next piece; false at the end of the line.
    bool next(Piece &piece);
    // The look of the piece next() returned last.
    const TextStyle &style() const { return m_style; }

private:
    // Where the escape sequence that starts at the ESC at `at` ends, or 0 when it is unfinished.
    qsizetype escapeEnd(qsizetype at) const;
    // The length of the valid UTF-8 sequence at `at` (2-4), or 0.
    int utf8Length(qsizetype at, char32_t &codePoint) const;

    QStringView m_line;
    qsizetype m_pos = 0;
    TextStyle m_style;
};

} // namespace Tervane
