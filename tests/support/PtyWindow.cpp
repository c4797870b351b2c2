#include "support/PtyWindow.h"

#include "serial/SerialPort.h"
#include "support/WindowFixture.h"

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
    if (!window->serialPort1->IsOpen())
        return false;
    switchOn(*window);
    return true;
}

} // namespace Tervane::Test
