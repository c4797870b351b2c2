#pragma once

#include "view/TextStyle.h"

#include <QColor>
#include <QHash>

namespace Tervane {

// The colours and font of characters in one style.
struct Look {
    QColor foreground;
    QColor background; // invalid: the view's own
    QColor dimmed;     // for controls and escape tokens
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const Look &) const = default;
};

// Works out the look of styled text on the view's colours: the colours a device picks are made
// to read on what they are drawn on; each pair of colours is worked out once.
class LineLooks {
public:
    // `text`: the view's text colour; `base`: the view's background.
    Look lookFor(const TextStyle &style, const QColor &text, const QColor &base) const;
    // Part way from `colour` to the `background` it is painted on.
    static QColor dimmedOn(const QColor &colour, const QColor &background);

private:
    // Device colours made readable on what they are drawn on, by (colour, background).
    mutable QHash<quint64, QRgb> m_readable;
};

} // namespace Tervane
