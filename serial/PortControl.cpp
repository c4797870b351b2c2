#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "serial/BaudRate.h"
#include "serial/DeviceWatcher.h"
#include "serial/FileSend.h"
#include "serial/LineFrame.h"
#include "serial/SendText.h"
#include "serial/SerialPort.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <iterator>

namespace Tervane {

namespace {

// A node that appears before udev has set its group and mode refuses the first open: tried
// again after 10, 20, 40, 80, 160 and 320 ms, then the refusal shows.
constexpr int ReopenTries = 6;
constexpr int FirstRetryMs = 10;

// A send that goes out quicker than this shows no progress.
constexpr int SendProgressAfterMs = 500;

// What the status line shows when a port call fails.
struct ErrorStatus {
    SerialPort::Error error;
    const QString &text;
    // Whether a reopen of a device that came back shows it too; otherwise the window goes on
    // waiting with "Port lost" (a device gone again, ...), or, where the port opened all the
    // same, says nothing but that the port is back.
    bool atReopen;
};

const ErrorStatus ErrorStatuses[] = {
    {SerialPort::NotFoundError, StatusText::PortNotFound, false},
    {SerialPort::PermissionError, StatusText::Unauthorized, true},
    {SerialPort::BaudRateError, StatusText::BaudInvalid, true},
    {SerialPort::OpenError, StatusText::PortOpenFailed, false},
    {SerialPort::RtsError, StatusText::RtsNotSupported, false},
    {SerialPort::FrameError, StatusText::FrameNotSupported, true},
    {SerialPort::DtrError, StatusText::DtrNotSupported, false},
    {SerialPort::BreakError, StatusText::BreakRefused, false},
};

const ErrorStatus &errorStatus(SerialPort::Error error)
{
    const auto *found =
        std::find_if(std::begin(ErrorStatuses), std::end(ErrorStatuses),
                     [error](const ErrorStatus &row) { return row.error == error; });
    // Every error is in the table; one that is not counts as an open that failed.
    return found != std::end(ErrorStatuses) ? *found : errorStatus(SerialPort::OpenError);
}

} // namespace

void Form1::setOpenState(bool open)
{
    progressBar1->setValue(open ? 100 : 0);
    Recive->setEnabled(open);
    button8->setEnabled(!open);
    button9->setEnabled(open);
    setSendControls();
}

void Form1::setSendControls()
{
    const bool ready =
        serialPort1->IsOpen() && !serialPort1->Sending() && !(fileSend && fileSend->isRunning());
    button3->setEnabled(ready);
    textBox1->setEnabled(ready);
    setTransferControls();
}

void Form1::setWaitingState()
{
    progressBar1->setValue(0);
    button3->setEnabled(false);
    Recive->setEnabled(false);
    textBox1->setEnabled(false);
    button8->setEnabled(false);
    button9->setEnabled(true);
    setTransferControls();
}

void Form1::attachReader()
{
    obtainCaptureStorage();
    SchrittBeimZeichenEmpfang = 0;
    myDelegate = UpdateUiTextDelegate(this, &Form1::AddDataMethod);
    PortDataReceived::Main(1, serialPort1, textBox2, myDelegate);
    setOpenState(true);
}

void Form1::button8_Click()
{
    // Blanks around the name are no part of it, as around the baud text.
    const QString portName = comboBox1->currentText().trimmed();
    const QString baudText = comboBox2->currentText();
    if (portName.isEmpty() || baudText.isEmpty()) {
        showStatus(StatusText::PleaseSelect);
        return;
    }
    const auto baudRate = parseBaudRate(baudText);
    if (!baudRate) {
        showStatus(StatusText::BaudInvalid);
        return;
    }
    serialPort1->setPortName(portName);
    serialPort1->setBaudRate(*baudRate);
    serialPort1->setRtsEnable(RTS->isChecked());
    serialPort1->setDtrEnable(DTR->isChecked());
    serialPort1->setFrame(LineFrame::fromName(FrameList->currentText()).value_or(LineFrame()));
    const SerialPort::Result result = serialPort1->Open();
    if (!result.ok())
        showStatus(errorStatus(result.error).text, result.reason);
    if (!result.opened())
        return;
    // The names to follow should the device go away: known only while it is there.
    deviceWatcher->follow(portName);
    attachReader();
}

void Form1::button9_Click()
{
    // Also ends the waiting for a lost device: one that comes back later is not opened.
    stopWaiting();
    serialPort1->Close();
    PortDataReceived::Main(0, serialPort1, textBox2, myDelegate);
    setOpenState(false);
    setReceiving(false);
}

void Form1::portLost(const QString &reason)
{
    if (deviceWatcher->isWaiting())
        return;
    PortDataReceived::Main(0, serialPort1, textBox2, myDelegate);
    setWaitingState();
    showStatus(StatusText::PortLost, reason);
    deviceWatcher->start();
}

void Form1::deviceReturned(const QString &path)
{
    m_reopenTries = 0;
    reopen(path);
}

void Form1::reopen(const QString &path)
{
    if (!deviceWatcher->isWaiting() || serialPort1->IsOpen())
        return;
    // The settings of the last open; what the controls show now may have been edited since.
    serialPort1->setPortName(path);
    const SerialPort::Result result = serialPort1->Open();
    if (!result.opened()) {
        if (result.error == SerialPort::PermissionError && m_reopenTries < ReopenTries) {
            m_reopenRetry->start(FirstRetryMs << m_reopenTries++);
            return;
        }
        // Gone again before it could be opened, or refused otherwise: still waiting, and why
        // the last try failed goes with "Port lost". The next change tries again.
        const ErrorStatus &status = errorStatus(result.error);
        showStatus(status.atReopen ? status.text : StatusText::PortLost, result.reason);
        return;
    }
    stopWaiting();
    attachReader();
    showStatus(StatusText::PortBack);
}

void Form1::stopWaiting()
{
    deviceWatcher->stop();
    m_reopenRetry->stop();
}

void Form1::button3_Click()
{
    // The text goes out on the port thread; the window stays live meanwhile, with Send and the
    // send box disabled until it has ended (one send at a time).
    // The bytes are made here: text with the chosen ending and escapes, or hex bytes as they
    // are. A text that does not parse sends nothing and stays in the box.
    const QString text = textBox1->toPlainText();
    QByteArray bytes;
    QByteArray shown;
    if (!bytesToSend(text, bytes, shown))
        return;
    // Hex of no bytes has nothing to send (a text always has its line end, unless none).
    if (HexSend->isChecked() && bytes.isEmpty())
        return;
    if (!serialPort1->Write(bytes))
        return;
    noteSent(shown);
    sendHistory.add(text);
    m_sendBoxHadFocus = textBox1->hasFocus();
    m_sendClock.start();
    m_progressShown.clear();
    m_sendProgress->start();
    setSendControls();
    m_focusDuringSend = QApplication::focusWidget();
}

void Form1::showSendProgress()
{
    if (!serialPort1->Sending() || m_sendClock.elapsed() < SendProgressAfterMs)
        return;
    const qint64 total = qMax<qint64>(1, serialPort1->SendTotal());
    const QString text = StatusText::sending(int(serialPort1->SendWritten() * 100 / total));
    if (m_progressShown.isEmpty())
        m_statusBeforeSend = textBox3->text();
    m_progressShown = text;
    showStatus(text);
}

void Form1::sendEnded(SendResult result, qint64 written, qint64 total)
{
    if (fileSendTookSendEnd(result, written, total))
        return;
    m_sendProgress->stop();
    // The progress goes; what the status line showed before it comes back.
    if (!m_progressShown.isEmpty() && textBox3->text() == m_progressShown)
        showStatus(m_statusBeforeSend);
    m_progressShown.clear();
    if (result == SendResult::Sent)
        textBox1->setPlainText(QString());
    else if (result == SendResult::Failed)
        showStatus(StatusText::sendFailed(written, total), serialPort1->SendFailureReason());
    setSendControls();
    // The next command can be typed, or the last one brought back, at once.
    QWidget *focus = QApplication::focusWidget();
    if (m_sendBoxHadFocus && textBox1->isEnabled() && (!focus || focus == m_focusDuringSend))
        textBox1->setFocus();
    m_sendBoxHadFocus = false;
}

void Form1::rtsToggled(bool on)
{
    // While the port is open the line follows the box at once, so a board can be reset by hand.
    const SerialPort::Result result = serialPort1->applyModemLine(SerialPort::ModemLine::Rts, on);
    if (!result.ok())
        showStatus(errorStatus(result.error).text, result.reason);
}

void Form1::dtrToggled(bool on)
{
    const SerialPort::Result result = serialPort1->applyModemLine(SerialPort::ModemLine::Dtr, on);
    if (!result.ok())
        showStatus(errorStatus(result.error).text, result.reason);
}

} // namespace Tervane
