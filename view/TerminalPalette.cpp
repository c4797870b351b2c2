/*
 * Resolves terminal colours to paintable ones and keeps text legible on its background. colour()
 * looks up or computes the colour, and readable() shifts a foreground until contrast() reports
 * MinContrast. Nothing is stored between calls.
 */
#include "view/TerminalPalette.h"

#include <cmath>

namespace Tervane {

namespace {

constexpr QRgb Sixteen[16] = {
    0x2E3436, 0xCC0000, 0x4E9A06, 0xC4A000, 0x3465A4, 0x75507B, 0x06989A, 0xD3D7CF,
    0x555753, 0xEF2929, 0x8AE234, 0xFCE94F, 0x729FCF, 0xAD7FA8, 0x34E2E2, 0xEEEEEC,
};

double channel(double c)
{
    // Undoes the sRGB curve, because luminance() may only weight and add linear light.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `c` moved by `t` (0 to 1) toward black or white.
QColor toward(const QColor &c, double t, bool darker)
{
    // At t = 1 this gives exactly 0 or 255, pure black or white.
    auto move = [&](int v) { return darker ? int(v * (1 - t)) : int(v + (255 - v) * t + 0.5); };
    return QColor(move(c.red()), move(c.green()), move(c.blue()));
}

} // namespace

QColor TerminalPalette::colour(TerminalColour colour, const QColor &fallback)
{
    switch (colour.kind) {
    case TerminalColour::Kind::Default:
        return fallback;
    case TerminalColour::Kind::Rgb:
        return QColor(colour.rgb);
    case TerminalColour::Kind::Indexed:
        break;
    }
    const int i = colour.index;
    if (i < 16)
        return QColor(Sixteen[i]);
    if (i < 232) {
        constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
        const int n = i - 16;
        // Index 208 gives n = 192, so levels 5, 2 and 0: (255, 135, 0).
        return QColor(Levels[n / 36], Levels[n / 6 % 6], Levels[n % 6]);
    }
    const int grey = 8 + 10 * (i - 232);
    return QColor(grey, grey, grey);
}

double TerminalPalette::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor TerminalPalette::readable(const QColor &foreground, const QColor &background)
{
    if (contrast(foreground, background) >= MinContrast)
        return foreground;
    // Toward black on a light background, toward white on a dark one; the least change that
    // reads, found by halving.
    const double lb = luminance(background);
    // Picks black or white, whichever contrasts more with the background. The better one reaches
    // at least about 4.58, so a full shift always meets MinContrast.
    const bool darker = (lb + 0.05) / 0.05 >= 1.05 / (lb + 0.05);
    double lo = 0;
    double hi = 1;
    for (int step = 0; step < 12; ++step) {
        const double mid = (lo + hi) / 2;
        if (contrast(toward(foreground, mid, darker), background) >= MinContrast)
            hi = mid;
        else
            lo = mid;
    }
    // hi is 1 or the last shift that passed; lo may fall short.
    return toward(foreground, hi, darker);
}

} // namespace Tervane
