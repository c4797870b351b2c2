#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "capture/ReceiveView.h"
#include "serial/BaudRate.h"
#include "serial/SerialPort.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace Tervane {

void Form1::setOpenState(bool open)
{
    progressBar1->setValue(open ? 100 : 0);
    button3->setEnabled(open);
    Recive->setEnabled(open);
    textBox1->setEnabled(open);
    button8->setEnabled(!open);
    button9->setEnabled(open);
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
    if (!button9->isEnabled())
        return;
    button9_Click();
    showStatus(StatusText::PortLost);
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
