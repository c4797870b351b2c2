#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "capture/ReceiveView.h"
#include "serial/BaudRate.h"
#include "serial/SerialPort.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace Tervane {

namespace {

// A send that goes out quicker than this shows no progress.
constexpr int SendProgressAfterMs = 500;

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
    const bool ready = serialPort1->IsOpen() && !serialPort1->Sending();
    button3->setEnabled(ready);
    textBox1->setEnabled(ready);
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
    switch (serialPort1->Open()) {
    case SerialPort::NoError:
        break;
    case SerialPort::RtsError:
        showStatus(StatusText::RtsNotSupported);
        break;
    case SerialPort::NotFoundError:
        showStatus(StatusText::PortNotFound);
        return;
    case SerialPort::PermissionError:
        showStatus(StatusText::Unauthorized);
        return;
    case SerialPort::BaudRateError:
        showStatus(StatusText::BaudInvalid);
        return;
    default:
        showStatus(StatusText::PortOpenFailed);
        return;
    }
    obtainCaptureStorage();
    SchrittBeimZeichenEmpfang = 0;
    myDelegate = UpdateUiTextDelegate(this, &Form1::AddDataMethod);
    PortDataReceived::Main(1, serialPort1, textBox2, myDelegate);
    setOpenState(true);
}

void Form1::button9_Click()
{
    serialPort1->Close();
    PortDataReceived::Main(0, serialPort1, textBox2, myDelegate);
    setOpenState(false);
    setReceiving(false);
}

void Form1::portLost()
{
    // The port tells of a loss only for the connection open at that moment.
    button9_Click();
    showStatus(StatusText::PortLost);
}

void Form1::button3_Click()
{
    // The text goes out on the port thread; the window stays live meanwhile, with Send and the
    // send box disabled until it has ended (one send at a time).
    if (!serialPort1->WriteLine(textBox1->toPlainText()))
        return;
    m_sendClock.start();
    m_progressShown.clear();
    m_sendProgress->start();
    setSendControls();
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
    m_sendProgress->stop();
    // The progress goes; what the status line showed before it comes back.
    if (!m_progressShown.isEmpty() && textBox3->text() == m_progressShown)
        showStatus(m_statusBeforeSend);
    m_progressShown.clear();
    if (result == SendResult::Sent)
        textBox1->setPlainText(QString());
    else if (result == SendResult::Failed)
        showStatus(StatusText::sendFailed(written, total));
    setSendControls();
}

} // namespace Tervane
