#include "serial/HandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TERVANE_PAUSE() _mm_pause()
#else
#define TERVANE_PAUSE() std::this_thread::yield()
#endif

namespace Tervane {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QEvent::Type ServeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr std::chrono::nanoseconds MaxSpin = 50us;
// Above a normal hand-over (a cross-core round trip plus the line assembler, about 1 us here):
// a budget below it would fail every time and never be restored, and each record would sleep.
constexpr std::chrono::nanoseconds MinSpin = 4us;
constexpr std::chrono::nanoseconds IdleBeforeLeaving = 100us;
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
        TERVANE_PAUSE();
        if ((i & 31) == 0) {
            const auto now = Clock::now();
            if (deadline == Clock::time_point{})
                deadline = now + budget;
            else if (now >= deadline)
                return ready();
        }
    }
}

// A successful spin restores the full budget, a failed one halves it.
void adapt(std::chrono::nanoseconds &spin, bool succeeded)
{
    spin = succeeded ? MaxSpin : std::max(MinSpin, spin / 2);
}

} // namespace

HandOver::HandOver() : m_portSpin(MaxSpin), m_windowSpin(MaxSpin) {}

HandOver &HandOver::instance()
{
    static HandOver *handOver = new HandOver();
    return *handOver;
}

quint64 HandOver::pack(const Form1::DatenVonSeriell &record)
{
    return quint64(record.AnzahlByteImPuffer) << 8 | quint64(record.ByteNr0) << 16 |
           quint64(record.ByteNr1) << 24 | quint64(record.ByteNr2) << 32 |
           quint64(record.ByteNr3) << 40;
}

Form1::DatenVonSeriell HandOver::unpack(quint64 state)
{
    Form1::DatenVonSeriell record;
    record.AnzahlByteImPuffer = quint8(state >> 8);
    record.ByteNr0 = quint8(state >> 16);
    record.ByteNr1 = quint8(state >> 24);
    record.ByteNr2 = quint8(state >> 32);
    record.ByteNr3 = quint8(state >> 40);
    return record;
}

void HandOver::invoke(const Form1::UpdateUiTextDelegate &delegate,
                      const Form1::DatenVonSeriell &record)
{
    if (!(m_delegate == delegate))
        m_delegate = delegate;
    const quint64 before = m_state.fetch_or(pack(record) | Request, std::memory_order_acq_rel);
    if (!(before & Serving))
        QCoreApplication::postEvent(this, new QEvent(ServeEvent));

    auto served = [this] { return !(m_state.load(std::memory_order_acquire) & Request); };
    const bool quick = spinUntil(m_portSpin, served);
    adapt(m_portSpin, quick);
    if (quick)
        return;
    m_state.fetch_or(Waiter, std::memory_order_acq_rel);
    for (quint64 s = m_state.load(std::memory_order_acquire); s & Request;
         s = m_state.load(std::memory_order_acquire))
        m_state.wait(s, std::memory_order_acquire);
    m_state.fetch_and(~quint64(Waiter), std::memory_order_acq_rel);
}

bool HandOver::serveOne()
{
    const quint64 state = m_state.load(std::memory_order_acquire);
    if (!(state & Request))
        return false;
    m_delegate(unpack(state));
    const quint64 before =
        m_state.fetch_and(~quint64(Request | Waiter | RecordBits), std::memory_order_acq_rel);
    if (before & Waiter)
        m_state.notify_all();
    return true;
}

void HandOver::serveBurst()
{
    m_state.fetch_or(Serving, std::memory_order_acq_rel);
    const auto start = Clock::now();
    bool idle = false;
    Clock::time_point idleSince;
    for (unsigned served = 0;;) {
        if (serveOne()) {
            idle = false;
            // The clock is read every few records only: it costs about as much as one.
            if ((++served & 63) == 0 && Clock::now() - start >= LongestBurst)
                break;
            continue;
        }
        // A spin mostly succeeds; the clock is read for the idle time only once one has failed.
        const auto budget = m_windowSpin;
        const bool got =
            spinUntil(budget, [this] { return m_state.load(std::memory_order_acquire) & Request; });
        adapt(m_windowSpin, got);
        if (got)
            continue;
        const auto now = Clock::now();
        if (!idle) {
            idle = true;
            idleSince = now - budget;
        }
        if (now - idleSince >= IdleBeforeLeaving || now - start >= LongestBurst)
            break;
        // The port thread may be waiting for this core: let it run rather than spin on.
        std::this_thread::yield();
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

void HandOver::serveUntil(const std::atomic<bool> &done)
{
    while (!done.load(std::memory_order_acquire)) {
        if (serveOne())
            continue;
        const bool ready = spinUntil(5us, [&] {
            return done.load(std::memory_order_acquire) ||
                   (m_state.load(std::memory_order_acquire) & Request);
        });
        if (!ready)
            std::this_thread::sleep_for(50us);
    }
}

} // namespace Tervane
