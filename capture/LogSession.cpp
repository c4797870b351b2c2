#include "capture/LogSession.h"

#include "capture/LogWriter.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace Tervane {

namespace {

// One name for one file, however it was typed: through links and relative folders.
QString fileIdentity(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

LogSession::LogSession() = default;

LogSession::~LogSession() = default;

void LogSession::awaitEarlier(const QString &path)
{
    const QString file = fileIdentity(path);
    QDeadlineTimer deadline(2000);
    for (const auto &ending : m_ending) {
        if (fileIdentity(ending->path()) == file)
            ending->waitFinished(int(deadline.remainingTime()));
    }
}

QString LogSession::start(const QString &path, Mode mode)
{
    drop();
    const bool existed = QFileInfo::exists(path);
    QString error;
    auto writer = LogWriter::open(
        path, mode == Mode::Append ? LogWriter::Mode::Append : LogWriter::Mode::Replace, &error);
    if (!writer)
        return error;
    const QString file = fileIdentity(path);
    bool stillEnding = false;
    for (const auto &ending : m_ending)
        stillEnding = stillEnding || fileIdentity(ending->path()) == file;
    // The file holds the capture up to where the last log of it ended: appending goes on from
    // there instead of writing those bytes again.
    const bool continues =
        mode == Mode::Append && !stillEnding && m_endedAt.contains(file) && existed;
    m_writer = std::move(writer);
    m_path = path;
    m_logged = continues ? m_endedAt.value(file) : 0;
    // What this log writes into the file is known again when it ends.
    m_endedAt.remove(file);
    return {};
}

QString LogSession::stop(const quint8 *capture, quint32 fill)
{
    if (!m_writer)
        return {};
    const QString failure = handOver(capture, fill);
    if (!failure.isEmpty())
        return failure;
    // The rest is written and synced on the writer's thread; serve() reports its end.
    m_writer->finish();
    m_endedAt.insert(fileIdentity(m_path), m_logged);
    m_ending.push_back(std::move(m_writer));
    m_logged = 0;
    return {};
}

QString LogSession::handOver(const quint8 *capture, quint32 fill)
{
    if (!m_writer || fill <= m_logged)
        return {};
    if (!m_writer->write(reinterpret_cast<const char *>(capture) + m_logged,
                         qsizetype(fill - m_logged))) {
        const QString failure = m_writer->failure();
        drop();
        return failure;
    }
    m_logged = fill;
    return {};
}

QString LogSession::rollOver(const quint8 *capture, quint32 fill)
{
    if (!m_writer)
        return QStringLiteral("the log was ended");
    const QString failure = handOver(capture, fill);
    if (!failure.isEmpty())
        return failure;
    m_logged = 0;
    // The capture's bytes are no longer where the earlier logs of them ended.
    m_endedAt.clear();
    return {};
}

void LogSession::captureCleared()
{
    m_logged = 0;
    m_endedAt.clear();
}

QStringList LogSession::serve(const quint8 *capture, quint32 fill)
{
    QStringList failures;
    if (m_writer) {
        QString failure = m_writer->failure();
        if (!failure.isEmpty())
            drop();
        else
            failure = handOver(capture, fill);
        if (!failure.isEmpty())
            failures << failure;
    }
    // Ended logs go once their rest is written, or once they fail writing it.
    for (auto it = m_ending.begin(); it != m_ending.end();) {
        const bool ended = (*it)->waitFinished(0);
        const QString failure = (*it)->failure();
        if (!ended && failure.isEmpty()) {
            ++it;
            continue;
        }
        if (!failure.isEmpty()) {
            failures << failure;
            // Its file lacks some of what it was given: no log goes on from its end.
            m_endedAt.remove(fileIdentity((*it)->path()));
        }
        it = m_ending.erase(it);
    }
    return failures;
}

bool LogSession::waitEnded(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    bool done = true;
    for (const auto &ending : m_ending)
        done = ending->waitFinished(int(deadline.remainingTime())) && done;
    return done;
}

QString LogSession::failure()
{
    return m_writer ? m_writer->failure() : QString();
}

void LogSession::drop()
{
    if (!m_writer)
        return;
    // Its writer, if stuck, ends by itself; the next log starts clean.
    m_writer.reset();
    m_logged = 0;
}

} // namespace Tervane
