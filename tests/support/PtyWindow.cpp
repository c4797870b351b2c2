/*
 * Ties a window to a pseudo-terminal and drives it through its own widgets: start() makes both,
 * openDevice() or openAndReceive() connects them, and stop() takes them down.
 */
#include "support/PtyWindow.h"

#include "serial/SerialPort.h"
#include "support/WindowFixture.h"

#include <QPushButton>
#include <QTest>

namespace Tervane::Test {

void PtyWindow::start()
{
    window = makeWindow();
    device = std::make_unique<PtyDevice>();
}

void PtyWindow::stop()
{
    window.reset();
    device.reset();
}

void PtyWindow::openDevice(const QString &baud)
{
    openPort(*window, device->slavePath(), baud);
}

bool PtyWindow::openAndReceive(const QString &baud)
{
    openDevice(baud);
    // Fails here too, so that the test says why.
    if (!QTest::qVerify(window->serialPort1->IsOpen(), "window->serialPort1->IsOpen()",
                        qPrintable(openFailure(*window)), __FILE__, __LINE__))
        return false;
    switchOn(*window);
    return true;
}

QByteArray PtyWindow::sendAndRead(qsizetype expected, int waitMs)
{
    QTest::mouseClick(window->button3, Qt::LeftButton);
    const QByteArray got = device->read(expected, waitMs);
    // A read can return more than `expected`, and the quiet period then collects late bytes, so a
    // comparison with the result also catches surplus output.
    return got + device->readAll(100);
}

} // namespace Tervane::Test
