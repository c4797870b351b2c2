/*
 * Sorts subscribers into one list per callback, then calls the sent and cleared lists.
 */
#include "capture/ReceivedBytes.h"

namespace Tervane {

void ReceivedBytes::subscribe(Subscriber subscriber)
{
    // Calling an empty std::function throws, so these tests let the loops call unchecked.
    if (subscriber.received)
        m_receivers.push_back(subscriber);
    if (subscriber.sent)
        m_senders.push_back(subscriber);
    if (subscriber.cleared)
        m_clearers.push_back(subscriber);
}

void ReceivedBytes::sent(const QByteArray &bytes, qint64 timeUs) const
{
    for (const Subscriber &s : m_senders)
        s.sent(bytes, timeUs);
}

void ReceivedBytes::cleared() const
{
    for (const Subscriber &s : m_clearers)
        s.cleared();
}

} // namespace Tervane
