#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "capture/LogWriter.h"
#include "capture/SaveDialog.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace Tervane {

void Form1::LogToFile_CheckedChanged(bool checked)
{
    // The box follows the log: ticked while one runs.
    if (checked == (m_log != nullptr))
        return;
    if (!checked) {
        stopLog();
        return;
    }
    setLogBox(false);
    // The dialog opens from the event loop, so whoever ticked the box (a click, a key, a screen
    // reader's action) gets its answer first and is not held for as long as the dialog is open.
    if (m_askingForLog)
        return;
    m_askingForLog = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            LogMode mode = LogMode::Replace;
            const QString path = askLogFile(mode);
            m_askingForLog = false;
            if (!path.isEmpty())
                startLog(path, mode);
        },
        Qt::QueuedConnection);
}

void Form1::setLogBox(bool ticked)
{
    const QSignalBlocker quiet(LogToFile);
    LogToFile->setChecked(ticked);
}

QString Form1::askLogFile(LogMode &mode)
{
    const QString title = QStringLiteral("Log to file");
    QFileDialog dialog(this);
    // An existing file is appended to or replaced, which is asked below.
    prepareSaveDialog(dialog, title, false);

    const QString startDirectory = QDir::currentPath();
    QString path;
    while (path.isEmpty() && dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            break;
        const QString candidate = chosen.first();
        if (!QFileInfo(candidate).isFile()) {
            mode = LogMode::Replace;
            path = candidate;
            break;
        }
        QMessageBox ask(QMessageBox::Question, title,
                        tr("%1 already exists.\nAdd the log to its end, or replace it?")
                            .arg(QFileInfo(candidate).fileName()),
                        QMessageBox::NoButton, this);
        QPushButton *append = ask.addButton(tr("Append"), QMessageBox::AcceptRole);
        QPushButton *replace = ask.addButton(tr("Replace"), QMessageBox::DestructiveRole);
        ask.addButton(QMessageBox::Cancel);
        ask.setDefaultButton(append);
        ask.exec();
        if (ask.clickedButton() == append || ask.clickedButton() == replace) {
            mode = ask.clickedButton() == append ? LogMode::Append : LogMode::Replace;
            path = candidate;
        } else {
            // Back to the dialog with the name still in it.
            dialog.selectFile(candidate);
        }
    }
    QDir::setCurrent(startDirectory);
    return path;
}

bool Form1::startLog(const QString &path, LogMode mode)
{
    if (m_log)
        stopLog();
    // The rest of an earlier log of the same file reaches it before the new log's bytes.
    for (const auto &ending : m_endingLogs) {
        if (ending->path() == path)
            ending->waitFinished(2000);
    }
    serveLog();

    QString error;
    auto log = LogWriter::open(
        path, mode == LogMode::Append ? LogWriter::Mode::Append : LogWriter::Mode::Replace, &error);
    if (!log) {
        logFailed(error);
        return false;
    }
    m_log = std::move(log);
    m_logged = 0;
    // A capture that stopped full goes on: its bytes are in the log.
    if (PufferIstVoll)
        rollOver();
    else
        handToLog();
    if (!m_log)
        return false;
    setLogBox(true);
    LogToFile->setToolTip(tr("Logging to %1").arg(QDir::toNativeSeparators(path)));
    showStatus(StatusText::loggingTo(QFileInfo(path).fileName()));
    return true;
}

void Form1::stopLog()
{
    setLogBox(false);
    LogToFile->setToolTip(tr("Write every captured byte to a file as it arrives"));
    if (!m_log)
        return;
    handToLog();
    if (!m_log)
        return;
    // The rest is written and synced on the writer's thread; serveLog() reports its end.
    m_log->finish();
    m_endingLogs.push_back(std::move(m_log));
    m_logged = 0;
}

void Form1::handToLog()
{
    if (!m_log || StelleInEmpfangsDatenPuffer <= m_logged)
        return;
    const quint32 from = m_logged;
    if (!m_log->write(reinterpret_cast<const char *>(EmpfangsDatenPuffer) + from,
                      qsizetype(StelleInEmpfangsDatenPuffer - from))) {
        logFailed(m_log->failure());
        return;
    }
    m_logged = StelleInEmpfangsDatenPuffer;
}

bool Form1::rollOver()
{
    handToLog();
    if (!m_log)
        return false;
    StelleInEmpfangsDatenPuffer = 0;
    m_logged = 0;
    m_captureContinues = true;
    PufferIstVoll = 0;
    // The view keeps about as much as one capture holds.
    textBox2->trimOldest(FillLimit);
    return true;
}

void Form1::logFailed(const QString &reason)
{
    // Its writer, if stuck, ends by itself; the next log starts clean.
    m_log.reset();
    m_logged = 0;
    setLogBox(false);
    LogToFile->setToolTip(tr("Write every captured byte to a file as it arrives"));
    showStatus(StatusText::logFailed(reason), reason);
}

void Form1::serveLog()
{
    if (m_log) {
        const QString failure = m_log->failure();
        if (!failure.isEmpty())
            logFailed(failure);
        else
            handToLog();
    }
    // Ended logs go once their rest is written, or once they fail writing it.
    for (auto it = m_endingLogs.begin(); it != m_endingLogs.end();) {
        const bool ended = (*it)->waitFinished(0);
        const QString failure = (*it)->failure();
        if (!ended && failure.isEmpty()) {
            ++it;
            continue;
        }
        it = m_endingLogs.erase(it);
        if (!failure.isEmpty())
            showStatus(StatusText::logFailed(failure), failure);
    }
}

bool Form1::waitForLogs(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    stopLog();
    bool done = true;
    for (const auto &ending : m_endingLogs)
        done = ending->waitFinished(int(deadline.remainingTime())) && done;
    serveLog();
    return done;
}

} // namespace Tervane
