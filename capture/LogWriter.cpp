#include "capture/LogWriter.h"

#include "serial/platform/Platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace Tervane {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

struct LogWriter::Shared {
    std::unique_ptr<Platform::LogFile> file;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<QByteArray> queue;
    // Queued bytes, the chunk being written included.
    qsizetype pending = 0;
    bool finishing = false;
    bool done = false;
    QString error;
    // Last time a write went through, or bytes came to an empty queue.
    Clock::time_point moved = Clock::now();
    // Read by the writer in the middle of a write, without the lock.
    std::atomic<bool> abandoned{false};

    // Under the lock.
    void fail(const QString &reason)
    {
        if (error.isEmpty())
            error = reason;
        abandoned = true;
        wake.notify_all();
    }
};

std::unique_ptr<LogWriter> LogWriter::open(const QString &path, Mode mode, QString *error)
{
    auto file = Platform::openLogFile(path, mode == Mode::Append, error);
    if (!file)
        return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->file = std::move(file);
    return std::unique_ptr<LogWriter>(new LogWriter(std::move(shared), path));
}

LogWriter::LogWriter(std::shared_ptr<Shared> shared, QString path)
    : m_shared(std::move(shared)), m_path(std::move(path))
{
    m_thread = std::thread([shared = m_shared] { run(shared); });
}

LogWriter::~LogWriter()
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->finishing && !m_shared->done)
            m_shared->fail(QStringLiteral("the log was ended"));
    }
    // A writer stuck in the system keeps its own share of the state and ends by itself, as
    // soon as the system lets it: nobody waits for the rest any more.
    if (waitFinished(0)) {
        m_thread.join();
    } else {
        m_shared->abandoned = true;
        m_thread.detach();
    }
}

bool LogWriter::write(const char *data, qsizetype size)
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->error.isEmpty() || m_shared->finishing)
        return false;
    if (m_shared->pending + size > QueueLimit) {
        m_shared->fail(QStringLiteral("the disk does not keep up"));
        return false;
    }
    if (m_shared->pending == 0)
        m_shared->moved = Clock::now();
    m_shared->queue.emplace_back(data, size);
    m_shared->pending += size;
    m_shared->wake.notify_one();
    return true;
}

QString LogWriter::failure()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->error.isEmpty() && !m_shared->done && m_shared->pending > 0 &&
        Clock::now() - m_shared->moved > std::chrono::milliseconds(StallMs))
        m_shared->fail(
            QStringLiteral("nothing could be written for %1 seconds").arg(StallMs / 1000));
    return m_shared->error;
}

void LogWriter::finish()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->finishing = true;
    m_shared->wake.notify_all();
}

bool LogWriter::waitFinished(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return m_shared->done; });
}

void LogWriter::run(const std::shared_ptr<Shared> &shared)
{
    // A FIFO whose reader went away fails the write with EPIPE instead of ending the process;
    // named, so that the system's tools (top -H, /proc) tell what the thread costs.
    Platform::prepareLogThread("log writer");
    Shared &s = *shared;
    // Writes all of `chunk`, waiting for room while the file (a FIFO) is full. Empty, or why
    // it failed; `cancelled` when the log was given up meanwhile.
    auto writeAll = [&s](const QByteArray &chunk, bool &cancelled) {
        qsizetype done = 0;
        QString error;
        while (done < chunk.size()) {
            if (s.abandoned) {
                cancelled = true;
                return error;
            }
            const qint64 n = s.file->write(chunk.constData() + done, chunk.size() - done, &error);
            if (n > 0) {
                done += qsizetype(n);
                std::lock_guard lock(s.mutex);
                s.moved = Clock::now();
                continue;
            }
            if (n == 0) {
                s.file->waitWritable(100);
                continue;
            }
            return error.isEmpty() ? QStringLiteral("the log could not be written") : error;
        }
        return error;
    };

    // Syncs go on a thread of their own: a sync can take a second on a busy disk, and writes
    // that wait behind it would reach the file that much later.
    bool dirty = false;
    bool stopSyncing = false;
    std::condition_variable syncWake;
    std::thread syncer([&] {
        Platform::prepareLogThread("log sync");
        std::unique_lock lock(s.mutex);
        while (!stopSyncing) {
            syncWake.wait_for(lock, std::chrono::milliseconds(SyncIntervalMs),
                              [&] { return stopSyncing; });
            if (stopSyncing || !dirty)
                continue;
            dirty = false;
            lock.unlock();
            const QString error = s.file->sync();
            lock.lock();
            if (!error.isEmpty()) {
                s.fail(error);
                break;
            }
        }
    });

    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.abandoned)
            break;
        if (!s.queue.empty()) {
            const QByteArray chunk = std::move(s.queue.front());
            s.queue.pop_front();
            lock.unlock();
            bool cancelled = false;
            const QString error = writeAll(chunk, cancelled);
            lock.lock();
            s.pending -= chunk.size();
            if (cancelled)
                break;
            if (!error.isEmpty()) {
                s.fail(error);
                break;
            }
            dirty = true;
            continue;
        }
        if (s.finishing)
            break;
        s.wake.wait(lock);
    }
    stopSyncing = true;
    syncWake.notify_all();
    lock.unlock();
    syncer.join();
    lock.lock();
    if (!s.abandoned && s.error.isEmpty()) {
        lock.unlock();
        const QString error = s.file->sync();
        lock.lock();
        if (!error.isEmpty())
            s.fail(error);
    }
    lock.unlock();
    s.file.reset();
    lock.lock();
    s.done = true;
    s.ended.notify_all();
}

} // namespace Tervane
