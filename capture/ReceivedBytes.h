#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace Tervane {

// The views' one way in: every record of received bytes with its arrival time, the bytes that
// went out, and the capture being cleared, handed to each view that subscribed, in the order
// they subscribed. It sits before the capture's own rules (its fill limit, its storage), so a
// view that keeps its own bytes goes on while the capture is full. A view plugs in with one
// subscribe() where it is made; it need not take all three.
// Times are microseconds of the arrival clock (capture/ArrivalClock.h). Window thread only.
class ReceivedBytes {
public:
    struct Subscriber {
        // Bytes that arrived together at `timeUs`.
        std::function<void(const quint8 *bytes, int count, qint64 timeUs)> received = {};
        // Bytes the port took for sending at `timeUs`, to be shown beside the received ones.
        std::function<void(const QByteArray &bytes, qint64 timeUs)> sent = {};
        // Clear Buffer: what was shown goes.
        std::function<void()> cleared = {};
    };

    void subscribe(Subscriber subscriber);

    void received(const quint8 *bytes, int count, qint64 timeUs) const
    {
        for (const Subscriber &s : m_receivers)
            s.received(bytes, count, timeUs);
    }
    void sent(const QByteArray &bytes, qint64 timeUs) const;
    void cleared() const;

private:
    // Kept apart by what they take, so a record costs only the calls that do something.
    std::vector<Subscriber> m_receivers;
    std::vector<Subscriber> m_senders;
    std::vector<Subscriber> m_clearers;
};

} // namespace Tervane
