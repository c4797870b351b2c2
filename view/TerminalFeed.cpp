#include "view/TerminalFeed.h"

#include "view/TerminalScreen.h"

#include <algorithm>
#include <cstring>
#ifdef __linux__
#include <pthread.h>
#endif

namespace Tervane {

TerminalFeed::TerminalFeed(TerminalScreen &screen, QObject *parent)
    : QObject(parent), m_screen(screen)
{
}

TerminalFeed::~TerminalFeed()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TerminalFeed::startThread()
{
    // A terminal never shown costs no thread.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void TerminalFeed::queueHandOn()
{
    m_handOnQueued = true;
    QMetaObject::invokeMethod(this, &TerminalFeed::handOn, Qt::QueuedConnection);
}

void TerminalFeed::appendLarge(const char *bytes, qsizetype count)
{
    // What waits goes first, in order; then the rest by pieces the buffer holds.
    while (count > 0) {
        if (m_incomingSize == HandOnBytes)
            handOn();
        const qsizetype piece = std::min(count, HandOnBytes - m_incomingSize);
        std::memcpy(m_incoming.get() + m_incomingSize, bytes, size_t(piece));
        m_incomingSize += piece;
        bytes += piece;
        count -= piece;
    }
    if (m_incomingSize == HandOnBytes)
        handOn();
    else if (!m_handOnQueued)
        queueHandOn();
}

void TerminalFeed::handOn()
{
    m_handOnQueued = false;
    if (m_incomingSize == 0)
        return;
    std::unique_lock lock(m_mutex);
    // Past Kept it is on its way to the limit: grown once to what it holds at most, not by
    // doubling to twice that.
    const qsizetype size = m_pending.size() + m_incomingSize;
    if (size > m_pending.capacity() && size > Kept)
        m_pending.reserve(std::max(size, Limit + HandOnBytes));
    m_pending.append(m_incoming.get(), m_incomingSize);
    m_incomingSize = 0;
    if (!m_running)
        m_silent = m_pending.size();
    // What waits, gathered here too, stays within Limit.
    if (m_pending.size() > Limit - HandOnBytes) {
        // Only the newest part can be kept: the screen is built anew from it. Moved to the
        // front in place, so the appends that follow stay within what was reserved.
        const qsizetype dropped = m_pending.size() - Kept;
        char *data = m_pending.data();
        std::memmove(data, data + dropped, size_t(Kept));
        m_pending.truncate(Kept);
        m_silent = std::max(qsizetype(0), m_silent - dropped);
        m_rebuild = true;
    }
    // A thread feeding a batch takes what came meanwhile by itself when it is done.
    if (!m_running || m_feeding)
        return;
    if (m_pending.size() > InlineBytes || m_rebuild || m_silent > 0) {
        lock.unlock();
        m_wake.notify_one();
        return;
    }
    // Little, and everything before is on the screen: fed here, in order.
    const QByteArray bytes = std::exchange(m_pending, QByteArray());
    const quint64 generation = m_generation;
    lock.unlock();
    feedInline(bytes.constData(), bytes.size(), generation);
}

void TerminalFeed::feedInline(const char *bytes, qsizetype count, quint64 generation)
{
    QByteArray answers;
    {
        const TerminalScreen::Lock screenLock(m_screen);
        m_screen.feed(bytes, count);
        answers = m_screen.takeAnswers();
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_generation == generation)
            m_answers += answers;
    }
    signalFed(!answers.isEmpty());
}

void TerminalFeed::signalFed(bool answered)
{
    const bool first = !m_fedSignalled.exchange(true, std::memory_order_acq_rel);
    // Answers go out soon after their batch, whether the view looks now or later.
    const bool answer = answered && !m_answersSignalled.exchange(true, std::memory_order_acq_rel);
    if (first || answer)
        emit fed();
}

void TerminalFeed::setRunning(bool running)
{
    if (running)
        startThread();
    {
        const std::lock_guard lock(m_mutex);
        m_running = running;
    }
    if (running)
        m_wake.notify_one();
}

void TerminalFeed::flush()
{
    handOn();
    startThread();
    std::unique_lock lock(m_mutex);
    m_flushing = true;
    m_wake.notify_one();
    m_idle.wait(lock, [this] { return m_pending.isEmpty() && m_inFlight == 0; });
    m_flushing = false;
}

void TerminalFeed::clear()
{
    {
        const std::lock_guard lock(m_mutex);
        // First, so that a slice fed before this clear leaves no answer after it.
        ++m_generation;
        m_incomingSize = 0;
        m_pending.clear();
        m_silent = 0;
        m_rebuild = false;
        m_inFlight = 0;
        m_answers.clear();
    }
    m_idle.notify_all();
    const TerminalScreen::Lock lock(m_screen);
    m_screen.clear();
    m_screen.takeAnswers();
}

qsizetype TerminalFeed::pendingBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_incomingSize + m_pending.size() + m_inFlight;
}

QByteArray TerminalFeed::takeAnswers()
{
    m_answersSignalled.store(false, std::memory_order_release);
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_answers, QByteArray());
}

void TerminalFeed::run()
{
#ifdef __linux__
    // Named, so that the system's tools tell it from the window thread.
    pthread_setname_np(pthread_self(), "terminal feed");
#endif
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(
            lock, [this] { return m_stop || ((m_running || m_flushing) && !m_pending.isEmpty()); });
        if (m_stop)
            return;
        const QByteArray batch = std::exchange(m_pending, QByteArray());
        const qsizetype silent = std::exchange(m_silent, 0);
        const bool rebuild = std::exchange(m_rebuild, false);
        const quint64 generation = m_generation;
        m_inFlight = batch.size();
        m_feeding = true;
        lock.unlock();
        feedBatch(batch, silent, rebuild, generation);
        lock.lock();
        m_feeding = false;
        if (m_generation == generation)
            m_inFlight = 0;
        if (m_pending.isEmpty())
            m_idle.notify_all();
    }
}

void TerminalFeed::feedBatch(const QByteArray &batch, qsizetype silent, bool rebuild,
                             quint64 generation)
{
    for (qsizetype at = 0; at < batch.size();) {
        // A slice ends where the bytes that arrived unseen end, so their answers can go.
        const qsizetype end =
            std::min(batch.size(), at < silent ? std::min(silent, at + Slice) : at + Slice);
        QByteArray answers;
        {
            const TerminalScreen::Lock screenLock(m_screen);
            if (m_generation != generation)
                return;
            if (rebuild) {
                m_screen.clear();
                m_screen.takeAnswers();
                rebuild = false;
            }
            m_screen.feed(batch.constData() + at, end - at);
            answers = m_screen.takeAnswers();
        }
        const bool heard = at >= silent;
        const bool answered = heard && !answers.isEmpty();
        at = end;
        {
            const std::lock_guard lock(m_mutex);
            // A view that goes waits for one slice, not for the rest of a flood.
            if (m_generation != generation || m_stop)
                return;
            if (heard)
                m_answers += answers;
            m_inFlight = batch.size() - at;
            // Newer bytes overflowed meanwhile: the screen is built anew from them, so the
            // rest of this batch would be undone.
            if (m_rebuild) {
                m_inFlight = 0;
                at = batch.size();
            }
        }
        signalFed(answered);
    }
}

} // namespace Tervane
