// Break and file sends: their controls and handlers.
#include "app/Form1.h"

#include "app/FileSendDialog.h"
#include "app/StatusTexts.h"
#include "serial/FileSend.h"
#include "serial/SerialPort.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

namespace Tervane {

// Both buttons start disabled; setTransferControls enables them once the port is open. The two
// timers are made here but started later, one by a break and one by a file send.
void Form1::makeTransferControls(QRect breakPlace, QRect sendFilePlace)
{
    BreakButton = new QPushButton(QStringLiteral("Break"), this);
    BreakButton->setGeometry(breakPlace);
    BreakButton->setAutoDefault(false);
    BreakButton->setEnabled(false);
    BreakButton->setAccessibleName(QStringLiteral("Break"));
    BreakButton->setToolTip(QStringLiteral("Hold the line low for a quarter second (a break): "
                                           "wakes some boot ROMs, SysRq on a Linux console"));
    m_breakHeld = new QTimer(this);
    m_breakHeld->setSingleShot(true);
    m_breakHeld->setInterval(BreakMs);
    // A single-shot timer is no longer active when its timeout is emitted, so the
    // setTransferControls it calls can enable Break again, provided the port is still open.
    connect(m_breakHeld, &QTimer::timeout, this, &Form1::setTransferControls);
    connect(BreakButton, &QPushButton::clicked, this, &Form1::BreakButton_Click);

    SendFile = new QPushButton(QStringLiteral("Send File..."), this);
    SendFile->setGeometry(sendFilePlace);
    SendFile->setAutoDefault(false);
    SendFile->setEnabled(false);
    SendFile->setAccessibleName(QStringLiteral("Send File"));
    SendFile->setToolTip(QStringLiteral("Send a file as it is, or by XMODEM or YMODEM, with "
                                        "its progress"));
    connect(SendFile, &QPushButton::clicked, this, &Form1::SendFile_Click);
    m_fileProgress = new QTimer(this);
    m_fileProgress->setInterval(200);
    connect(m_fileProgress, &QTimer::timeout, this, &Form1::showFileProgress);
}

void Form1::setTransferControls()
{
    // Lost and waiting for the device, the port is not open either.
    const bool open = serialPort1->IsOpen();
    BreakButton->setEnabled(open && !m_breakHeld->isActive());
    SendFile->setEnabled(open);
    // A running file send is told that its port is gone; without the isRunning test, later calls
    // with a closed port could report it again.
    if (!open && fileSend && fileSend->isRunning())
        fileSend->portClosed();
}

void Form1::BreakButton_Click()
{
    if (const auto result = serialPort1->SendBreak(BreakMs); !result.ok()) {
        showStatus(StatusText::BreakRefused, result.reason);
        return;
    }
    // One break at a time: the button comes back when the line is let go.
    m_breakHeld->start();
    // Comes after the timer's start: the button is disabled because isActive is already true.
    setTransferControls();
}

void Form1::SendFile_Click()
{
    // Both objects are made on the first click and kept for later ones. The sender comes first, as
    // the dialog's cancel signal is connected to it.
    if (!fileSend) {
        fileSend = new FileSend(serialPort1, this);
        connect(fileSend, &FileSend::finished, this, &Form1::fileSendEnded);
    }
    if (!fileSendDialog) {
        fileSendDialog = new FileSendDialog(FileSend::wayNames(), this);
        connect(fileSendDialog, &FileSendDialog::sendRequested, this, &Form1::startFileSend);
        connect(fileSendDialog, &FileSendDialog::cancelRequested, fileSend, &FileSend::cancel);
    }
    fileSendDialog->show();
    fileSendDialog->raise();
    fileSendDialog->activateWindow();
}

// Starts the send and only then switches the window over; a refused start changes just the status
// line and the dialog's outcome.
void Form1::startFileSend(const QString &path, const QString &way)
{
    QString reason;
    if (!fileSend->start(path, FileSend::wayFromName(way), reason)) {
        showStatus(StatusText::fileSendFailed(reason), reason);
        fileSendDialog->showOutcome(StatusText::fileSendFailed(reason));
        return;
    }
    m_divertReceived = fileSend->divertsReceived();
    // A file is told as one line, what and how, not as its bytes.
    if (ShowSent->isChecked())
        textBox2->appendSent(QStringLiteral("[%1: %2 bytes, %3]")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(fileSend->total())
                                 .arg(way)
                                 .toUtf8());
    // Must run before showFileProgress, which passes its elapsed time to the dialog.
    m_fileClock.start();
    fileSendDialog->setRunning(true);
    showFileProgress();
    m_fileProgress->start();
    setSendControls();
}

void Form1::showFileProgress()
{
    if (fileSendDialog && fileSend)
        fileSendDialog->showProgress(fileSend->done(), fileSend->total(), m_fileClock.elapsed());
}

void Form1::fileSendEnded(bool ok, const QString &reason)
{
    // The protocol's late answers are still taken for a short while.
    m_divertReceived = fileSend->divertsReceived();
    m_fileProgress->stop();
    // One last reading with the timer stopped, so the dialog shows the final count rather than one
    // up to 200 ms old.
    showFileProgress();
    const QString text = ok ? StatusText::FileSent : StatusText::fileSendFailed(reason);
    showStatus(text, ok ? QString() : reason);
    if (fileSendDialog) {
        fileSendDialog->setRunning(false);
        fileSendDialog->showOutcome(text);
        // Sent, the dialog has done its job; failed, it stays for another try.
        if (ok)
            fileSendDialog->hide();
    }
    setSendControls();
    // What the device said when it gave up is its own text: received, after the status.
    receiveBytes(fileSend->takeFailureText());
}

// Offers the end of a serial send to the file send first. True means the file send took it as its
// own; false leaves it to the caller.
bool Form1::fileSendTookSendEnd(SendResult result, qint64 written, qint64 total)
{
    if (!fileSend || !fileSend->sendEnded(result, written, total))
        return false;
    setSendControls();
    return true;
}

// Unpacks a record of up to four bytes and hands them to the file send; what it gives back goes on
// as ordinary received data. With AnzahlByteImPuffer at 2, only ByteNr0 and ByteNr1 are passed.
void Form1::divertToFileSend(const DatenVonSeriell &record)
{
    const char bytes[4] = {char(record.ByteNr0), char(record.ByteNr1), char(record.ByteNr2),
                           char(record.ByteNr3)};
    const QByteArray own =
        fileSend->received(QByteArray(bytes, qMin<int>(4, record.AnzahlByteImPuffer)));
    // Read again after each record, since taking these bytes may have changed the answer.
    m_divertReceived = fileSend->divertsReceived();
    receiveBytes(own);
}

} // namespace Tervane
