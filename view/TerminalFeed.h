#pragma once

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace Tervane {

class TerminalScreen;

// Feeds a terminal screen on a thread of its own ("terminal feed"), so that emulating a flood
// costs the window thread no more than keeping its bytes: the window's own work (the capture,
// the lines) and the emulator's then run side by side. The window thread hands bytes over with
// append(); the feed takes them in order, in slices, holding the screen's lock only for a slice
// at a time, so a paint waits little. What the emulator answers is collected here and taken by
// the window thread when `fed` reaches it.
//
// Bytes wait while the feed is not running (the view hidden); past Limit only the newest Kept
// stay, and the screen is built anew from them. Bytes that arrived while hidden are fed without
// their answers: those questions were asked of a screen nobody saw.
class TerminalFeed : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype Limit = 2 * 1024 * 1024;
    static constexpr qsizetype Kept = 1024 * 1024;
    // What one hold of the screen's lock feeds: a paint or a key waits at most that long.
    static constexpr qsizetype Slice = 16 * 1024;
    // What arrives in one pass of the event loop, when it is this little and the thread is
    // idle, is fed on the window thread: at the rates people type and read, a hand-over to
    // the thread would cost more than the feed.
    static constexpr qsizetype InlineBytes = 2048;
    // What is gathered on the window thread before it is handed on, at the most.
    static constexpr qsizetype HandOnBytes = 64 * 1024;

    explicit TerminalFeed(TerminalScreen &screen, QObject *parent = nullptr);
    ~TerminalFeed() override;

    // Bytes from the device, in order; window thread. They come a record of a few bytes at a
    // time, so the common case is a copy into the pass's buffer, inline.
    void append(const char *bytes, qsizetype count)
    {
        if (count <= 0)
            return;
        if (count >= HandOnBytes - m_incomingSize) {
            appendLarge(bytes, count);
            return;
        }
        std::memcpy(m_incoming.get() + m_incomingSize, bytes, size_t(count));
        m_incomingSize += count;
        if (!m_handOnQueued)
            queueHandOn();
    }
    // Running, what waits and what comes is fed soon after; stopped, it waits.
    void setRunning(bool running);
    // Feeds what waits now and returns when it is in the screen.
    void flush();
    // Clear Buffer: what waits and what is being fed go, and the screen is emptied.
    void clear();
    // Bytes not yet in the screen: waiting or being fed.
    qsizetype pendingBytes() const;
    // The answers of what was fed while running, in order.
    QByteArray takeAnswers();

signals:
    // Something was fed (emitted on the feed's thread, coalesced until takeFed()).
    void fed();

public:
    // Called by the receiver of `fed` before it looks, so the next feed signals again. Until
    // then only new answers signal: a view that is to look anyway is not told again.
    void takeFed() { m_fedSignalled.store(false, std::memory_order_release); }

private:
    void run();
    void feedBatch(const QByteArray &batch, qsizetype silent, bool rebuild, quint64 generation);
    void startThread();
    void handOn();
    void queueHandOn();
    // What fills the pass's buffer: handed on as the buffer fills.
    void appendLarge(const char *bytes, qsizetype count);
    void feedInline(const char *bytes, qsizetype count, quint64 generation);
    void signalFed(bool answered);

    TerminalScreen &m_screen;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QByteArray m_pending;
    // The first m_silent bytes of m_pending arrived while the feed was stopped.
    qsizetype m_silent = 0;
    bool m_rebuild = false;
    qsizetype m_inFlight = 0;
    bool m_feeding = false; // the thread is feeding a batch
    // Window thread only: what came in this pass of the event loop.
    std::unique_ptr<char[]> m_incoming{new char[HandOnBytes]};
    qsizetype m_incomingSize = 0;
    bool m_handOnQueued = false;
    bool m_running = false;
    bool m_flushing = false;
    bool m_stop = false;
    QByteArray m_answers;
    // Counts clears: a slice taken before one is not fed after it.
    std::atomic<quint64> m_generation{0};
    std::atomic<bool> m_fedSignalled{false};
    std::atomic<bool> m_answersSignalled{false};

    std::thread m_thread;
};

} // namespace Tervane
