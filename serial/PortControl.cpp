#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "capture/ReceiveView.h"
#include "serial/BaudRate.h"
#include "serial/DeviceWatcher.h"
#include "serial/SerialPort.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace Tervane {

namespace {

// A node that appears before udev has set its group and mode refuses the first open: tried
// again after 10, 20, 40, 80, 160 and 320 ms, then the refusal shows.
constexpr int ReopenTries = 6;
constexpr int FirstRetryMs = 10;

} // namespace

void Form1::setOpenState(bool open)
{
    progressBar1->setValue(open ? 100 : 0);
    button3->setEnabled(open);
    Recive->setEnabled(open);
    textBox1->setEnabled(open);
    button8->setEnabled(!open);
    button9->setEnabled(open);
}

void Form1::setWaitingState()
{
    progressBar1->setValue(0);
    button3->setEnabled(false);
    Recive->setEnabled(false);
    textBox1->setEnabled(false);
    button8->setEnabled(false);
    button9->setEnabled(true);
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
    const QString portName = comboBox1->currentText();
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

void Form1::portLost()
{
    if (deviceWatcher->isWaiting())
        return;
    PortDataReceived::Main(0, serialPort1, textBox2, myDelegate);
    setWaitingState();
    showStatus(StatusText::PortLost);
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
    switch (serialPort1->Open()) {
    case SerialPort::NoError:
    case SerialPort::RtsError:
        break;
    case SerialPort::PermissionError:
        if (m_reopenTries < ReopenTries)
            m_reopenRetry->start(FirstRetryMs << m_reopenTries++);
        else
            showStatus(StatusText::Unauthorized);
        return;
    case SerialPort::BaudRateError:
        showStatus(StatusText::BaudInvalid);
        return;
    default:
        // Gone again before it could be opened: the next change tells.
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
    if (!serialPort1->WriteLine(textBox1->toPlainText())) {
        showStatus(StatusText::SendFailed);
        return;
    }
    textBox1->setPlainText(QString());
}

} // namespace Tervane
