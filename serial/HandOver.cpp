#include "serial/HandOver.h"

#include "serial/platform/Platform.h"

#include <QCoreApplication>
#include <QEvent>

namespace Tervane {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QEvent::Type ServeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr std::chrono::nanoseconds MaxSpin = 50us;
// Above a normal hand-over (a cross-core round trip plus the callback, about 1 us here): a
// budget below it would fail every time and never be restored, and each record would sleep.
constexpr std::chrono::nanoseconds MinSpin = 4us;
// Short enough that the 100 ms tick is never much more than a few milliseconds late.
constexpr std::chrono::nanoseconds LongestBurst = 5ms;

// Spins until `ready()` or the budget is spent; true when ready. The clock is read only once
// the spin has gone on for a while: a hand-over mostly succeeds sooner, and reading the clock
// costs as much as a good part of it.
template <typename Ready> bool spinUntil(std::chrono::nanoseconds budget, Ready ready)
{
    Clock::time_point deadline{};
    for (unsigned i = 1;; ++i) {
        if (ready())
            return true;
        Platform::relax();
        if ((i & 31) == 0) {
            const auto now = Clock::now();
            if (deadline == Clock::time_point{})
                deadline = now + budget;
            else if (now >= deadline)
                return ready();
        }
    }
}

// A successful spin restores the full budget, a failed one halves it, so a busy second core
// costs no more than plain sleeping.
void adapt(std::chrono::nanoseconds &spin, bool succeeded)
{
    spin = succeeded ? MaxSpin : std::max(MinSpin, spin / 2);
}

// Notes the core a side runs on; written only when it changes, so that the line stays in both
// sides' caches.
void noteCpu(std::atomic<int> &where, int cpu)
{
    if (where.load(std::memory_order_relaxed) != cpu)
        where.store(cpu, std::memory_order_relaxed);
}

// Spinning for the other side pays only while it runs on another core; a core the system does not
// tell counts as another, so the spin adapts as it does across cores.
bool mayRunApart(int cpu, const std::atomic<int> &other)
{
    return cpu == Platform::UnknownCpu || other.load(std::memory_order_relaxed) != cpu;
}

} // namespace

HandOver::HandOver(QObject *parent)
    : QObject(parent), m_producerSpin(MaxSpin), m_consumerSpin(MaxSpin)
{
}

quint64 HandOver::pack(const Record &record)
{
    return quint64(record.count) << 8 | quint64(record.bytes[0]) << 16 |
           quint64(record.bytes[1]) << 24 | quint64(record.bytes[2]) << 32 |
           quint64(record.bytes[3]) << 40;
}

HandOver::Record HandOver::unpack(quint64 state)
{
    Record record;
    record.count = quint8(state >> 8);
    for (int i = 0; i < 4; ++i)
        record.bytes[i] = quint8(state >> (16 + 8 * i));
    return record;
}

void HandOver::invoke(Callback callback, void *context, const Record &record, bool more)
{
#ifndef QT_NO_DEBUG
    std::thread::id expected{};
    const auto self = std::this_thread::get_id();
    if (!m_producer.compare_exchange_strong(expected, self))
        Q_ASSERT_X(expected == self, "HandOver::invoke", "a second producer thread");
#endif
    if (m_callback != callback || m_context != context) {
        m_callback = callback;
        m_context = context;
    }
    const int cpu = Platform::currentCpu();
    noteCpu(m_producerCpu, cpu);
    const quint64 before = m_state.fetch_or(pack(record) | Request | (more ? quint64(More) : 0),
                                            std::memory_order_acq_rel);
    if (before & ConsumerAsleep)
        Platform::wakeWord(m_state);
    if (!(before & Serving)) {
        // The consumer is in its event loop: it takes a wake-up and more to get here, so a spin
        // would only burn this core. Marked as asleep before the event goes, so that even a
        // consumer that takes the record at once knows this thread must wake up first.
        m_state.fetch_or(ProducerAsleep, std::memory_order_acq_rel);
        QCoreApplication::postEvent(this, new QEvent(ServeEvent));
    } else {
        if (mayRunApart(cpu, m_consumerCpu)) {
            const bool quick = spinUntil(m_producerSpin, [this] {
                return !(m_state.load(std::memory_order_acquire) & Request);
            });
            adapt(m_producerSpin, quick);
            if (quick)
                return;
        }
        m_state.fetch_or(ProducerAsleep, std::memory_order_acq_rel);
    }
    for (quint64 s = m_state.load(std::memory_order_acquire); s & Request;
         s = m_state.load(std::memory_order_acquire))
        Platform::sleepOnWord(m_state, s, Platform::NoTimeout);
    m_state.fetch_and(~quint64(ProducerAsleep), std::memory_order_acq_rel);
}

quint64 HandOver::serveOne()
{
    const quint64 state = m_state.load(std::memory_order_acquire);
    if (!(state & Request))
        return 0;
    m_callback(m_context, unpack(state));
    const quint64 before = m_state.fetch_and(~quint64(Request | ProducerAsleep | More | RecordBits),
                                             std::memory_order_acq_rel);
    if (before & ProducerAsleep)
        Platform::wakeWord(m_state);
    return state | (before & ProducerAsleep);
}

bool HandOver::sleepForRecord(std::chrono::nanoseconds timeout)
{
    const quint64 before = m_state.fetch_or(ConsumerAsleep, std::memory_order_acq_rel);
    if (!(before & Request))
        Platform::sleepOnWord(m_state, before | ConsumerAsleep, timeout);
    const quint64 after = m_state.fetch_and(~quint64(ConsumerAsleep), std::memory_order_acq_rel);
    return after & Request;
}

void HandOver::serveBurst()
{
    // Where this thread runs now, before the producer, seeing Serving, decides to spin.
    noteCpu(m_consumerCpu, Platform::currentCpu());
    m_state.fetch_or(Serving, std::memory_order_acq_rel);
    const auto start = Clock::now();
    bool more = false;
    for (unsigned served = 0;;) {
        if (const quint64 record = serveOne()) {
            more = record & More;
            // The clock is read every few records only: it costs about as much as one. A burst
            // cut short comes back after one turn of the event loop: Serving stays set, so the
            // producer keeps spinning rather than posting and sleeping.
            if ((++served & 63) == 0 && Clock::now() - start >= LongestBurst && more) {
                QCoreApplication::postEvent(this, new QEvent(ServeEvent));
                return;
            }
            continue;
        }
        // After the last record of a burst nothing is coming: back to the event loop at once.
        if (!more)
            break;
        // The next record is on its way: spin for it while the producer runs on another core,
        // else sleep until it comes, within the burst's time.
        const int cpu = Platform::currentCpu();
        noteCpu(m_consumerCpu, cpu);
        if (mayRunApart(cpu, m_producerCpu)) {
            const bool got = spinUntil(m_consumerSpin, [this] {
                return m_state.load(std::memory_order_acquire) & Request;
            });
            adapt(m_consumerSpin, got);
            if (got)
                continue;
        }
        const auto left = LongestBurst - (Clock::now() - start);
        if (left <= 0ns || !sleepForRecord(left))
            break;
    }
    // A record published while leaving saw the Serving bit and posted nothing: serve it here.
    const quint64 before = m_state.fetch_and(~quint64(Serving), std::memory_order_acq_rel);
    if (before & Request)
        serveOne();
}

bool HandOver::event(QEvent *event)
{
    if (event->type() != ServeEvent)
        return QObject::event(event);
    serveBurst();
    return true;
}

void HandOver::serveUntil(const std::function<bool()> &done)
{
    while (!done()) {
        if (serveOne())
            continue;
        const bool ready = spinUntil(
            5us, [&] { return done() || (m_state.load(std::memory_order_acquire) & Request); });
        if (!ready)
            std::this_thread::sleep_for(50us);
    }
}

} // namespace Tervane
