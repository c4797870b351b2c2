// Break and file sends: their controls and handlers.
#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "serial/SerialPort.h"

#include <QPushButton>
#include <QTimer>

namespace Tervane {

void Form1::makeTransferControls(QRect breakPlace)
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
    connect(m_breakHeld, &QTimer::timeout, this, &Form1::setTransferControls);
    connect(BreakButton, &QPushButton::clicked, this, &Form1::BreakButton_Click);
}

void Form1::setTransferControls()
{
    // Lost and waiting for the device, the port is not open either.
    const bool open = serialPort1->IsOpen();
    BreakButton->setEnabled(open && !m_breakHeld->isActive());
}

void Form1::BreakButton_Click()
{
    if (!serialPort1->SendBreak(BreakMs)) {
        showStatus(StatusText::BreakRefused, serialPort1->ErrorString());
        return;
    }
    // One break at a time: the button comes back when the line is let go.
    m_breakHeld->start();
    setTransferControls();
}

} // namespace Tervane
