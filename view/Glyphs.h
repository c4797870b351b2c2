#pragma once

#include "view/LineParser.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <array>

namespace Tervane {

// How one character is drawn.
struct Glyph {
    QString text;        // what is drawn
    bool framed = false; // text in a smaller font inside a thin frame
    bool dimmed = false; // drawn in the dimmed colour
    bool operator==(const Glyph &) const = default;
};

// The view's fonts and what they draw: the four variants (bold 1, italic 2), with and without
// underline, the small font of framed glyphs, and the widths of characters, each measured once
// per font.
class Glyphs {
public:
    Glyphs();
    // Measures anew for `font`; what was measured in the old one is forgotten.
    void setFont(const QFont &font);
    const QFont &baseFont() const { return m_base; }

    // C0 controls and DEL as their control pictures where the font `metrics` measure has them,
    // else as their abbreviation, framed; bytes 0x80-0x9F as framed hex; anything else as itself.
    static Glyph glyphFor(QChar ch, const QFontMetricsF &metrics);
    // How the piece `piece` of `line` is drawn: characters as themselves, or as their framed
    // code point where no installed font has them; controls and single bytes as glyphFor()
    // draws them; an escape sequence as a framed token.
    Glyph glyphFor(QStringView line, const LineParser::Piece &piece);
    // Whether some installed font draws `codePoint` (the view's font, or one Qt falls back to).
    bool canDraw(char32_t codePoint);
    // Whether `piece` is drawn as its own character in a run of text.
    bool isPlain(const LineParser::Piece &piece)
    {
        const char32_t cp = piece.codePoint;
        return piece.kind == LineParser::Kind::Character &&
               (piece.end - piece.begin > 1 || cp < 0x80 || cp >= 0xA0) && canDraw(cp);
    }
    // The width of `piece` as drawn in font variant `variant`.
    qreal widthOf(QStringView line, const LineParser::Piece &piece, int variant)
    {
        return isPlain(piece) ? advance(piece.codePoint, variant)
                              : glyphWidthOf(line, piece, nullptr);
    }
    // The width of a character drawn as itself in font variant `variant`.
    qreal advance(char32_t codePoint, int variant);
    // The width of a piece that is not plain, drawn as its glyph; `glyph` gets that glyph.
    qreal glyphWidthOf(QStringView line, const LineParser::Piece &piece, Glyph *glyph);
    // The widths of characters in font variant `variant`, indexed by code, printable ASCII
    // measured.
    const qreal *asciiWidths(int variant)
    {
        if (!m_asciiMeasured[size_t(variant)]) {
            for (char16_t c = 0x20; c < 0x7F; ++c)
                advance(c, variant);
            m_asciiMeasured[size_t(variant)] = true;
        }
        return m_advances[size_t(variant)].data();
    }

    const QFont &font(int variant, bool underline) const
    {
        return m_fonts[variant + 4 * underline];
    }
    const QFont &small() const { return m_small; }
    const QFontMetricsF &metrics() const { return m_metrics[0]; }
    qreal rowHeight() const { return m_rowHeight; }
    qreal ascent() const { return m_ascent; }
    // The width of a column, which TAB stops are counted in: the font's average digit. In a
    // fixed-width font that is every character's width; in another a digit is about as wide
    // as an average letter, so a field that fits a terminal's columns mostly fits these too.
    qreal columnWidth() const { return m_columnWidth; }
    // Counts font changes, so layouts kept elsewhere know when they are stale.
    quint32 generation() const { return m_generation; }

private:
    qreal glyphWidth(const Glyph &glyph) const;

    QFont m_base;
    std::array<QFont, 8> m_fonts;
    QFont m_small;
    std::array<QFontMetricsF, 4> m_metrics;
    QFontMetricsF m_smallMetrics;
    qreal m_rowHeight = 0;
    qreal m_ascent = 0;
    qreal m_columnWidth = 0;
    quint32 m_generation = 0;
    // Widths of the Latin-1 characters as drawn in the current font, one table per variant
    // (bold, italic); negative: not measured yet. Other characters are measured once each.
    std::array<std::array<qreal, 256>, 4> m_advances;
    std::array<bool, 4> m_asciiMeasured{};
    QHash<quint64, qreal> m_wideAdvances;
    QHash<char32_t, bool> m_drawable;
};

} // namespace Tervane
