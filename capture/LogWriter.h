#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <thread>

namespace Tervane {

// Writes a log file on a thread of its own, fed through a bounded queue, so that a slow or
// stuck disk never holds up the window thread. The file is synced every few seconds and when
// the log ends. A writer that cannot keep up, stops moving or meets an error ends the log; its
// reason is then read from failure().
class LogWriter {
public:
    enum class Mode { Append, Replace };

    // Bytes queued and not yet written, at most.
    static constexpr qsizetype QueueLimit = qsizetype(16) << 20;
    // Time between syncs while bytes are being written.
    static constexpr int SyncIntervalMs = 3000;
    // Bytes waiting this long without any of them written end the log.
    static constexpr int StallMs = 3000;

    // Opens (or creates) `path` for the log; null with the system's reason in `error` when it
    // cannot be opened. Where the system lets it, never waits for a reader: a FIFO nobody reads
    // is refused.
    static std::unique_ptr<LogWriter> open(const QString &path, Mode mode, QString *error);
    // Waits for nothing: a writer still busy is left to end by itself.
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    // Queues a copy of the bytes. False when the log has failed or the queue would outgrow its
    // limit (which fails the log).
    bool write(const char *data, qsizetype size);
    // Empty while the log is sound, else why it failed. Also notices a writer that has not
    // moved for StallMs with bytes waiting, and gives it up.
    QString failure();
    // No more bytes come: what is queued is written and synced, and the file closed.
    void finish();
    // Waits at most `timeoutMs` for the writer to end; true when it has.
    bool waitFinished(int timeoutMs);
    QString path() const { return m_path; }

private:
    struct Shared;
    LogWriter(std::shared_ptr<Shared> shared, QString path);
    static void run(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> m_shared;
    QString m_path;
    std::thread m_thread;
};

} // namespace Tervane
