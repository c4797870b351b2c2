#pragma once

#include <QColor>

namespace Tervane {

// The colours every reading view draws in, so a match, the current match, what was sent and
// the selection look the same whichever view shows them (see ReadingView::colours()).
struct ReadingColours {
    // Behind every match in sight and behind the current one; the text on both.
    static QColor matchBackground() { return QColor(255, 226, 80); }
    static QColor currentMatchBackground() { return QColor(255, 150, 50); }
    static QColor matchForeground() { return QColor(0, 0, 0); }

    QColor text;
    QColor dimmed;
    QColor base;
    QColor selectionBack;
    QColor selectionText;
    // Behind the line or row in progress.
    QColor pendingTint;
    QColor sent;
    QColor sentBackground;
    QColor match = matchBackground();
    QColor currentMatch = currentMatchBackground();
    QColor matchText = matchForeground();
};

} // namespace Tervane
