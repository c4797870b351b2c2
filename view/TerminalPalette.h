#pragma once

#include "view/TextStyle.h"

#include <QColor>

namespace Tervane {

// The colours of SGR sequences, as the view draws them.
class TerminalPalette {
public:
    // The colour `colour` names: the 16 colours (Tango), the 6x6x6 cube and the grey ramp of
    // the 256, or the 24-bit value; `fallback` for the default.
    static QColor colour(TerminalColour colour, const QColor &fallback);
    // `foreground`, darkened or lightened just enough to read on `background` (a contrast of at
    // least MinContrast), keeping its hue: yellow on white becomes dark yellow.
    static QColor readable(const QColor &foreground, const QColor &background);
    // The contrast ratio of two colours, 1 to 21.
    static double contrast(const QColor &a, const QColor &b);

    static constexpr double MinContrast = 4.5;
};

} // namespace Tervane
