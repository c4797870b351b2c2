/*
 * Spaces refreshes by the time since the last paint: schedule() runs the callback at once or
 * starts the timer, and painted() ends the request.
 */
#include "view/RepaintThrottle.h"

#include <QTimerEvent>

namespace Tervane {

namespace {

// 25 repaints a second at most.
constexpr qint64 IntervalMs = 40;

} // namespace

void RepaintThrottle::painted()
{
    m_pending = false;
    m_timer.stop();
    m_sincePaint.start();
}

void RepaintThrottle::schedule()
{
    m_pending = true;
    // Painted 15 ms ago means a wait of 25 ms; before the first paint there is none.
    const qint64 wait = m_sincePaint.isValid() ? IntervalMs - m_sincePaint.elapsed() : 0;
    if (wait <= 0)
        m_refresh();
    else
        m_timer.start(int(wait), this);
}

void RepaintThrottle::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QObject::timerEvent(event);
    m_timer.stop();
    m_refresh();
}

} // namespace Tervane
