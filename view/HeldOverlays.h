#pragma once

#include <QRect>
#include <QtGlobal>

class QPushButton;
class QScrollBar;
class QString;
class QWidget;

namespace Tervane {

class FindBar;

// What a reading view lays over itself while the reader holds it back: a scroll bar, and a
// marker that counts what arrived since and takes the reader back to the newest. At its newest
// the view shows neither and looks as it always did. The views own and connect them; this is
// how they look and where they go.
namespace HeldOverlays {

// A vertical scroll bar over `view`, hidden; it takes no focus and keeps the arrow cursor.
QScrollBar *makeScrollBar(QWidget *view, const QString &toolTip);
// The marker over `view`, hidden, in the window's font; read by its text, which counts.
QPushButton *makeMarker(QWidget *view, const QString &description, const QString &toolTip);
// Shows the scroll bar while the view is `held`, the marker while something `arrived` too.
// Returns whether they are to be placed again.
bool show(QScrollBar *bar, QPushButton *marker, bool held, qsizetype arrived);
// Places the find bar across the top of `inside` while it is open; returns where what is below
// it starts.
int placeFindBar(FindBar *findBar, const QRect &inside);
// The marker's place: centred over the lines left of the scroll bar, just below `top`.
QRect markerPlace(const QPushButton *marker, const QRect &inside, int top, int barWidth);

} // namespace HeldOverlays

} // namespace Tervane
