#pragma once

#include <QString>
#include <QtGlobal>

class QSerialPortInfo;

namespace Tervane {

// What the system knows of one serial port: its name and the facts about its adapter.
struct PortFacts {
    QString name;
    QString description;
    QString manufacturer;
    QString serialNumber;
    // The USB vendor and product ids, where the adapter is on USB.
    bool hasUsbIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
};

// The facts the system gives for `info`, under `name`.
PortFacts portFacts(const QSerialPortInfo &info, const QString &name);

// What is known of a serial port, one fact per part, the parts joined by `separator`:
// "Description: …", "Manufacturer: …", "USB ID: 10C4:EA60", "Serial number: …". Unknown facts
// are left out; empty when nothing is known.
QString describePort(const QString &description, const QString &manufacturer,
                     const QString &serialNumber, const QString &separator);
QString describePort(const PortFacts &facts, const QString &separator);
QString describePort(const QSerialPortInfo &info, const QString &separator);

// The same in a few words, drawn beside the port's name:
// "CP2102N USB to UART (Silicon Labs) 10C4:EA60 SN 01A2F3".
QString summarizePort(const PortFacts &facts);

} // namespace Tervane
