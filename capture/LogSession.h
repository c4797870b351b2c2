#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace Tervane {

class LogWriter;

// A log file fed from the capture: which of the capture's bytes it holds, the ranges of them
// handed to its writer, the capture's rollover into it, and the logs that ended and still write
// their rest. It knows nothing of the window: the capture's bytes are handed in, and what went
// wrong comes back as the system's reason, for the window to show. Window thread only.
class LogSession {
public:
    enum class Mode : quint8 { Append, Replace };

    // Bytes that a line end hands to the log at once; the tick hands the rest.
    static constexpr quint32 Chunk = 64 * 1024;

    LogSession();
    // Waits for nothing: a writer still busy ends by itself.
    ~LogSession();
    LogSession(const LogSession &) = delete;
    LogSession &operator=(const LogSession &) = delete;

    // Waits at most two seconds for the rest of an earlier log of `path` to reach it, so that it
    // comes before a new log's bytes; serve() then reports how it ended.
    void awaitEarlier(const QString &path);
    // Opens `path` for a log of the capture from its first byte; a log appended to a file that
    // an earlier log wrote, which ended sound, with the capture neither cleared nor rolled over
    // since, goes on after the bytes that one held. Nothing is handed yet. Empty when it runs,
    // else why not.
    QString start(const QString &path, Mode mode);
    // Hands the bytes not yet logged to the log, ends it; its rest is written and synced on the
    // writer's thread, and serve() reports its end. Empty, or why the rest could not be handed.
    QString stop(const quint8 *capture, quint32 fill);
    bool isRunning() const { return m_writer != nullptr; }
    QString path() const { return m_path; }

    // Whether a line end should hand its bytes at once.
    bool wantsHandOver(quint32 fill) const { return fill - m_logged >= Chunk; }
    // Hands [logged, fill) of the capture to the log. Empty, or why the log failed (it has
    // ended then).
    QString handOver(const quint8 *capture, quint32 fill);
    // The capture at its limit is to be emptied: its bytes go to the log first. Empty when the
    // capture may start again, else why the log failed (it has ended then).
    QString rollOver(const quint8 *capture, quint32 fill);
    // The capture was emptied by Clear Buffer (after handOver()).
    void captureCleared();

    // Called by the tick: hands new bytes and notices a failed log or an ended log's end. The
    // failures to show, the running log's first; when it failed, it has ended.
    QStringList serve(const quint8 *capture, quint32 fill);
    // Waits at most `timeoutMs` for the ended logs to be written, synced and closed; true when
    // all are.
    bool waitEnded(int timeoutMs);
    // Why the running log failed, if it did, without ending it; empty while it is sound.
    QString failure();

private:
    // Gives up the running log.
    void drop();

    std::unique_ptr<LogWriter> m_writer;
    std::vector<std::unique_ptr<LogWriter>> m_ending;
    QString m_path;
    // Bytes of the capture handed to the log so far: the log holds [0, this) of the capture.
    quint32 m_logged = 0;
    // Where the logs that ended sound ended: their files and the capture's bytes each held,
    // while the capture still holds them where they were (no Clear Buffer, no rollover since).
    QHash<QString, quint32> m_endedAt;
};

} // namespace Tervane
