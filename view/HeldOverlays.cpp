/*
 * Creates, shows and positions the widgets laid over a reading view. No state is kept here: show()
 * compares with the widgets' present visibility, and the height returned by placeFindBar() can
 * serve as the top for markerPlace().
 */
#include "view/HeldOverlays.h"

#include "view/FindBar.h"

#include <QPushButton>
#include <QScrollBar>

namespace Tervane::HeldOverlays {

QScrollBar *makeScrollBar(QWidget *view, const QString &toolTip)
{
    auto *bar = new QScrollBar(Qt::Vertical, view);
    bar->setAccessibleName(QObject::tr("Scroll back"));
    bar->setToolTip(toolTip);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setCursor(Qt::ArrowCursor);
    bar->hide();
    return bar;
}

QPushButton *makeMarker(QWidget *view, const QString &description, const QString &toolTip)
{
    auto *marker = new QPushButton(view);
    marker->setAccessibleDescription(description);
    marker->setToolTip(toolTip);
    marker->setFocusPolicy(Qt::NoFocus);
    marker->setCursor(Qt::PointingHandCursor);
    marker->setFont(FindBar::windowFont());
    marker->hide();
    return marker;
}

bool show(QScrollBar *bar, QPushButton *marker, bool held, qsizetype arrived)
{
    const bool markerShown = held && arrived > 0;
    // Must be worked out before the setVisible() calls below, which would make both comparisons
    // come out equal.
    const bool changed = bar->isVisible() != held || marker->isVisible() != markerShown;
    bar->setVisible(held);
    marker->setVisible(markerShown);
    // A marker that stays visible still asks for placing, since its text counts and its width may
    // change with it.
    return changed || markerShown;
}

int placeFindBar(FindBar *findBar, const QRect &inside)
{
    if (!findBar->isVisible())
        return inside.top();
    const int height = findBar->sizeHint().height();
    findBar->setGeometry(inside.left(), inside.top(), inside.width(), height);
    return inside.top() + height;
}

QRect markerPlace(const QPushButton *marker, const QRect &inside, int top, int barWidth)
{
    const QSize size = marker->sizeHint();
    // The 8 pixels leave 4 on each side when the text is too wide: 300 wide with a 16 pixel bar
    // gives at most 276.
    const int width = qMin(size.width(), inside.width() - barWidth - 8);
    return QRect(inside.left() + (inside.width() - barWidth - width) / 2, top + 2, width,
                 size.height());
}

} // namespace Tervane::HeldOverlays
