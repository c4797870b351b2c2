#include "serial/HandOver.h"

#include "serial/platform/Platform.h"

#include <QCoreApplication>
#include <QEvent>

namespace Tervane {

namespace {

using namespace std::chrono_literals;

const QEvent::Type ServeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// How often a consumer that waits for the producer's thread looks at what it waits for; a batch
// wakes it at once.
constexpr std::chrono::nanoseconds WaitingLook = 50us;

} // namespace

HandOver::HandOver(QObject *parent) : QObject(parent) {}

void HandOver::checkProducer()
{
#ifndef QT_NO_DEBUG
    std::thread::id expected{};
    const auto self = std::this_thread::get_id();
    if (!m_producer.compare_exchange_strong(expected, self))
        Q_ASSERT_X(expected == self, "HandOver", "a second producer thread");
#endif
}

HandOver::Record *HandOver::batch()
{
    awaitServed();
    m_stampCount = 0;
    return m_batch;
}

void HandOver::stampFrom(int first, qint64 stamp)
{
    Q_ASSERT(stamp >= 0 && first >= 0 && first < Capacity);
    Q_ASSERT(m_stampCount == 0 ? first == 0 : first > m_stamps[m_stampCount - 1].from);
    m_stamps[m_stampCount++] = {first, stamp};
}

void HandOver::post(Callback callback, void *context, int count, qint64 stamp)
{
    checkProducer();
    Q_ASSERT(count > 0 && count <= Capacity);
    Q_ASSERT(stamp >= 0);
    m_callback = callback;
    m_context = context;
    m_count = count;
    if (m_stampCount == 0)
        m_stamps[m_stampCount++] = {0, stamp};
    // Publishes the batch and the fields above with it.
    const quint64 before = m_state.fetch_or(Request | Posted, std::memory_order_acq_rel);
    Q_ASSERT(!(before & Request));
    if (before & ConsumerAsleep)
        Platform::wakeWord(m_state);
    // One event at a time: one still on its way serves this batch too.
    if (!(before & Posted))
        QCoreApplication::postEvent(this, new QEvent(ServeEvent));
}

void HandOver::awaitServed()
{
    checkProducer();
    quint64 state = m_state.load(std::memory_order_acquire);
    if (!(state & Request))
        return;
    // The consumer takes a wake-up and more to serve a batch: spinning would only take the core
    // from it where the two share one.
    state = m_state.fetch_or(ProducerAsleep, std::memory_order_acq_rel) | ProducerAsleep;
    while (state & Request) {
        Platform::sleepOnWord(m_state, state, Platform::NoTimeout);
        state = m_state.load(std::memory_order_acquire);
    }
    m_state.fetch_and(~quint64(ProducerAsleep), std::memory_order_acq_rel);
}

void HandOver::invoke(Callback callback, void *context, int count, qint64 stamp)
{
    post(callback, context, count, stamp);
    awaitServed();
}

bool HandOver::serve()
{
    if (m_serving || !(m_state.load(std::memory_order_acquire) & Request))
        return false;
    m_serving = true;
    const int count = m_discarding ? 0 : m_count;
    int stamp = 0;
    for (int i = 0; i < count; ++i) {
        while (stamp < m_stampCount && m_stamps[stamp].from <= i)
            m_stamp = m_stamps[stamp++].us;
        m_callback(m_context, m_batch[i]);
    }
    m_serving = false;
    const quint64 before =
        m_state.fetch_and(~quint64(Request | ProducerAsleep), std::memory_order_acq_rel);
    if (before & ProducerAsleep)
        Platform::wakeWord(m_state);
    return true;
}

bool HandOver::event(QEvent *event)
{
    if (event->type() != ServeEvent)
        return QObject::event(event);
    // Cleared first: a batch posted from here on either is seen below or posts its own event.
    m_state.fetch_and(~quint64(Posted), std::memory_order_acq_rel);
    serve();
    return true;
}

void HandOver::serveUntil(const std::function<bool()> &done)
{
    for (;;) {
        // A batch posted before the producer's thread finished what is waited for is served
        // before the wait ends, as if the producer had waited for it there.
        const bool finished = done();
        if (serve())
            continue;
        if (finished)
            return;
        const quint64 state =
            m_state.fetch_or(ConsumerAsleep, std::memory_order_acq_rel) | ConsumerAsleep;
        if (!(state & Request))
            Platform::sleepOnWord(m_state, state, WaitingLook);
        m_state.fetch_and(~quint64(ConsumerAsleep), std::memory_order_acq_rel);
    }
}

} // namespace Tervane
