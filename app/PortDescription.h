#pragma once

#include <QString>

class QSerialPortInfo;

namespace Tervane {

// What is known of a serial port, one fact per part, the parts joined by `separator`:
// "Description: …", "Manufacturer: …", "Serial number: …". Unknown facts are left out; empty
// when nothing is known.
QString describePort(const QString &description, const QString &manufacturer,
                     const QString &serialNumber, const QString &separator);
QString describePort(const QSerialPortInfo &info, const QString &separator);

} // namespace Tervane
