#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "capture/SaveDialog.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace Tervane {

void Form1::LogToFile_CheckedChanged(bool checked)
{
    // The box follows the log: ticked while one runs.
    if (checked == isLogging())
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
    // The log goes to the name as typed: an existing file without an extension is appended to
    // or replaced, a device or FIFO is written, never a new "NAME.txt" beside them.
    dialog.setDefaultSuffix(QString());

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
    if (isLogging())
        stopLog();
    m_logSession.awaitEarlier(path);
    serveLog();

    const QString error = m_logSession.start(
        path, mode == LogMode::Append ? LogSession::Mode::Append : LogSession::Mode::Replace);
    if (!error.isEmpty()) {
        logFailed(error);
        return false;
    }
    // A capture that stopped full goes on: its bytes are in the log.
    if (PufferIstVoll)
        rollOver();
    else
        handToLog();
    if (!isLogging())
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
    if (!isLogging())
        return;
    const QString started = StatusText::loggingTo(QFileInfo(m_logSession.path()).fileName());
    const QString failure = m_logSession.stop(EmpfangsDatenPuffer, StelleInEmpfangsDatenPuffer);
    if (!failure.isEmpty()) {
        logFailed(failure);
        return;
    }
    // The log's start stands no longer; any other message stays.
    if (textBox3->text() == started)
        showStatus(StatusText::LogEnded);
}

void Form1::handToLog()
{
    const QString failure = m_logSession.handOver(EmpfangsDatenPuffer, StelleInEmpfangsDatenPuffer);
    if (!failure.isEmpty())
        logFailed(failure);
}

bool Form1::rollOver()
{
    const QString failure = m_logSession.rollOver(EmpfangsDatenPuffer, StelleInEmpfangsDatenPuffer);
    if (!failure.isEmpty()) {
        logFailed(failure);
        return false;
    }
    StelleInEmpfangsDatenPuffer = 0;
    m_captureContinues = true;
    PufferIstVoll = 0;
    // The view keeps about as much as one capture holds.
    textBox2->trimOldest(FillLimit);
    return true;
}

void Form1::logFailed(const QString &reason)
{
    setLogBox(false);
    LogToFile->setToolTip(tr("Write every captured byte to a file as it arrives"));
    showLogFailure(reason);
}

void Form1::showLogFailure(const QString &reason)
{
    m_logFailureShown = StatusText::logFailed(reason);
    showStatus(m_logFailureShown, reason);
}

bool Form1::logFailureShown() const
{
    return !m_logFailureShown.isEmpty() && textBox3->text() == m_logFailureShown;
}

void Form1::serveLog()
{
    const bool wasLogging = isLogging();
    const QStringList failures =
        m_logSession.serve(EmpfangsDatenPuffer, StelleInEmpfangsDatenPuffer);
    // The running log's failure comes first; the others are of logs that ended before.
    for (qsizetype i = 0; i < failures.size(); ++i) {
        if (i == 0 && wasLogging && !isLogging())
            logFailed(failures[i]);
        else
            showLogFailure(failures[i]);
    }
}

bool Form1::waitForLogs(int timeoutMs)
{
    stopLog();
    const bool done = m_logSession.waitEnded(timeoutMs);
    serveLog();
    return done;
}

} // namespace Tervane
