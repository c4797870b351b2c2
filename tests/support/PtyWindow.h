#pragma once

#include "app/Form1.h"
#include "support/PtyDevice.h"

#include <QString>
#include <memory>

namespace Tervane::Test {

// A window whose serial device is a pseudo-terminal: the fixture of the tests that drive the
// window through a real port. A test class derives from it, calls start() in init() and stop()
// in cleanup(), and uses `window` and `device`.
class PtyWindow {
public:
    // A fresh window (receive state at its start values, capture storage present) and a fresh
    // device; isValid() tells whether both are there.
    void start();
    // The window goes first, so its port closes before its device does.
    void stop();
    bool isValid() const { return window && device && device->isValid(); }

    // Types the device's path and `baud` and clicks Open Port.
    void openDevice(const QString &baud);
    // Opens the device as openDevice() does and switches receiving on; false, and the test
    // failed with why, when the port did not open.
    bool openAndReceive(const QString &baud);
    // Sends what the box holds with Send and returns what the device read: `expected` bytes,
    // waited for up to `waitMs`, and anything that follows them within a tenth of a second, so
    // that a test sees what more was sent.
    QByteArray sendAndRead(qsizetype expected, int waitMs = 10000);

    std::unique_ptr<Form1> window;
    std::unique_ptr<PtyDevice> device;
};

} // namespace Tervane::Test
