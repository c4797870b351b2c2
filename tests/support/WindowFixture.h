#pragma once

#include "app/Form1.h"
#include "app/PortList.h"
#include "support/PtyDevice.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace Tervane::Test {

// A fresh window with its receive state at the start values and the capture storage present.
std::unique_ptr<Form1> makeWindow();

// The captured bytes: the first fill-position bytes of the capture storage.
QByteArray captured();

// Hands `bytes` to the line assembler on this (the window) thread in records of at most
// `recordSize` bytes, as the reader would.
void feed(Form1 &window, const QByteArray &bytes, int recordSize = 4);

// A port the list is told of, with what is known of its adapter.
PortEntry named(const QString &name, const QString &description = QString());

// Types the port name and baud text and clicks Open Port.
void openPort(Form1 &window, const QString &portName, const QString &baud);

// Why the port is not open, as the window tells it: the status line's text and its reason;
// "" while it is open.
QString openFailure(Form1 &window);

// Fails the test unless the port is open, saying why it is not.
#define VERIFY_PORT_OPEN(window)                                                                   \
    QVERIFY2((window).serialPort1->IsOpen(), qPrintable(::Tervane::Test::openFailure(window)))

// Checks every control that shows whether the port is open; a port that did not open fails
// with why.
void verifyOpenState(Form1 &window, bool open);

// Checks every control that shows the window waiting for a lost device: only Close Port
// enabled; the receive switch keeps its text.
void verifyWaitingState(Form1 &window);

// The system's reason shown with the status line's message: its tool tip, which assistive
// technology gets as the line's description. A marker text when the two differ.
QString statusReason(Form1 &window);

// Watches the window take what a device sends, received or dropped: made before the bytes are
// written, taken() tells once the device has nothing left for the port and the window has
// served a batch of received records since. For a few bytes written at once, which the port
// reads and hands over in one batch, with nothing else arriving meanwhile.
class ReadWatch : public QObject {
public:
    ReadWatch(Form1 &window, const PtyDevice &device);
    ~ReadWatch() override;
    // Waits up to `timeoutMs` for it; false when it did not happen.
    bool taken(int timeoutMs = 10000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *m_handOver;
    const PtyDevice &m_device;
    int m_served = 0;
};

// Waits until `device` has nothing left for the port, then delivers to the window what the
// port thread has posted so far: for a check that nothing beyond what was sent arrived. False
// when the device still had bytes for the port after `timeoutMs`.
bool nothingMoreFrom(const PtyDevice &device, int timeoutMs = 10000);

// Runs this thread's event loop until `done()` holds, looking again after every pass of it, and
// false when it did not hold within `timeoutMs`. For a state that changes only as this thread
// serves its events, such as what a stream of batches from the port thread brings: qWaitFor
// sleeps 10 ms between its passes, and a port thread that waits for its batch to be served idles
// with it, so a flood would cross one batch per sleep.
bool waitServing(const std::function<bool()> &done, int timeoutMs);

// How many threads of this process carry `name` (as the system's tools show them); the
// window's helpers name theirs ("log writer", "log sync", "serial port").
int threadsNamed(const QByteArray &name);

// Turns the receive switch on (the button is disabled while the port is closed).
void switchOn(Form1 &window);

} // namespace Tervane::Test
