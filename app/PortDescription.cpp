/*
 * Reads what Qt reports about a serial port into a PortFacts, and turns such facts into a long
 * labelled text or a short one. The describePort overloads that take strings or a QSerialPortInfo
 * first build a PortFacts and pass it to the overload that takes one, so labels and order are
 * decided in one place. An empty string, or hasUsbIds being false, stands for an unknown fact and
 * adds nothing to the text.
 */
#include "app/PortDescription.h"

#include <QSerialPortInfo>
#include <QStringList>

namespace Tervane {

namespace {

// Pads each id with zeros to four hex digits and then upper-cases the whole: 0x403 and 0xea60 give
// "0403:EA60".
QString usbId(const PortFacts &facts)
{
    return QStringLiteral("%1:%2")
        .arg(facts.vendorId, 4, 16, QLatin1Char('0'))
        .arg(facts.productId, 4, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

PortFacts portFacts(const QSerialPortInfo &info, const QString &name)
{
    PortFacts facts;
    facts.name = name;
    facts.description = info.description();
    facts.manufacturer = info.manufacturer();
    facts.serialNumber = info.serialNumber();
    // Both ids must be known; with only one, the two fields stay 0 and hasUsbIds keeps those zeros
    // out of the texts.
    facts.hasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
    if (facts.hasUsbIds) {
        facts.vendorId = info.vendorIdentifier();
        facts.productId = info.productIdentifier();
    }
    return facts;
}

QString describePort(const QString &description, const QString &manufacturer,
                     const QString &serialNumber, const QString &separator)
{
    // hasUsbIds stays false here, so this form gives no USB ID part.
    PortFacts facts;
    facts.description = description;
    facts.manufacturer = manufacturer;
    facts.serialNumber = serialNumber;
    return describePort(facts, separator);
}

QString describePort(const PortFacts &facts, const QString &separator)
{
    QStringList parts;
    if (!facts.description.isEmpty())
        parts << QStringLiteral("Description: ") + facts.description;
    if (!facts.manufacturer.isEmpty())
        parts << QStringLiteral("Manufacturer: ") + facts.manufacturer;
    if (facts.hasUsbIds)
        parts << QStringLiteral("USB ID: ") + usbId(facts);
    if (!facts.serialNumber.isEmpty())
        parts << QStringLiteral("Serial number: ") + facts.serialNumber;
    return parts.join(separator);
}

QString describePort(const QSerialPortInfo &info, const QString &separator)
{
    // The location only fills the name field, which the description does not print.
    return describePort(portFacts(info, info.systemLocation()), separator);
}

// Leaves out the port's name; with no known facts the result is empty, which PortList::setEntries
// tests for when it joins marks and summary.
QString summarizePort(const PortFacts &facts)
{
    QStringList parts;
    if (!facts.description.isEmpty())
        parts << facts.description;
    // A maker already named in the description is not named twice.
    if (!facts.manufacturer.isEmpty() &&
        !facts.description.contains(facts.manufacturer, Qt::CaseInsensitive))
        parts << QLatin1Char('(') + facts.manufacturer + QLatin1Char(')');
    if (facts.hasUsbIds)
        parts << usbId(facts);
    if (!facts.serialNumber.isEmpty())
        parts << QStringLiteral("SN ") + facts.serialNumber;
    return parts.join(QLatin1Char(' '));
}

} // namespace Tervane
