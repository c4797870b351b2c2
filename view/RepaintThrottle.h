#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <functional>

namespace Tervane {

// Coalesces the repaints a view asks for while data arrives: at most one refresh per interval,
// however often it is asked for in between. Nobody reads faster, and laying out what is visible
// costs more than everything else done per line or row.
class RepaintThrottle : public QObject {
public:
    // `refresh` brings the view up to date and asks for its paint.
    explicit RepaintThrottle(std::function<void()> refresh) : m_refresh(std::move(refresh)) {}

    // Whether a refresh is asked for and not yet painted.
    bool isPending() const { return m_pending; }
    // Asks for the next coalesced refresh: at once when the last paint is an interval ago,
    // else when the interval is over. Nothing more while one is pending.
    void request()
    {
        if (!m_pending)
            schedule();
    }
    // Tells that the view paints now: what was asked for is done.
    void painted();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void schedule();

    std::function<void()> m_refresh;
    bool m_pending = false;
    QBasicTimer m_timer;
    QElapsedTimer m_sincePaint;
};

} // namespace Tervane
