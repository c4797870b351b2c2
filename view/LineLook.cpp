/*
 * Turns a TextStyle into the colours and font flags a piece is painted with. lookFor() resolves
 * the palette colours, swaps them for reverse, has the foreground made readable on what lies
 * behind it and derives the dimmed colour from that result. An invalid background means there is
 * nothing to fill.
 */
#include "view/LineLook.h"

#include "view/TerminalPalette.h"

namespace Tervane {

// Mixes 55% of the colour with 45% of the background, so white on black comes out at about 140 of
// 255.
QColor LineLooks::dimmedOn(const QColor &colour, const QColor &background)
{
    constexpr float k = 0.55f;
    return QColor::fromRgbF(k * colour.redF() + (1 - k) * background.redF(),
                            k * colour.greenF() + (1 - k) * background.greenF(),
                            k * colour.blueF() + (1 - k) * background.blueF());
}

Look LineLooks::lookFor(const TextStyle &style, const QColor &text, const QColor &base) const
{
    QColor foreground = TerminalPalette::colour(style.foreground, text);
    QColor background = style.background.kind == TerminalColour::Kind::Default
                            ? QColor()
                            : TerminalPalette::colour(style.background, base);
    if (style.reverse) {
        // Without a background of its own, reversed text takes the base colour.
        const QColor swapped = background.isValid() ? background : base;
        background = foreground;
        foreground = swapped;
    }
    const QColor behind = background.isValid() ? background : base;
    // The view's own text colour already reads on its background.
    if (foreground != text || background.isValid()) {
        // A line may change colour at every character; each pair is worked out once.
        const quint64 key = (quint64(foreground.rgb()) << 32) | behind.rgb();
        auto it = m_readable.constFind(key);
        if (it == m_readable.cend()) {
            // The cache is emptied whole at 4096 pairs, which bounds it however many colours the
            // lines use.
            if (m_readable.size() >= 4096)
                m_readable.clear();
            it = m_readable.insert(key, TerminalPalette::readable(foreground, behind).rgb());
        }
        foreground = QColor(*it);
    }
    Look look;
    look.foreground = style.dim ? dimmedOn(foreground, behind) : foreground;
    look.background = background;
    look.dimmed = dimmedOn(foreground, behind);
    look.bold = style.bold;
    look.italic = style.italic;
    look.underline = style.underline;
    return look;
}

} // namespace Tervane
