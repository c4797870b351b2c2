#include "app/PortDescription.h"

#include <QSerialPortInfo>
#include <QStringList>

namespace Tervane {

QString describePort(const QString &description, const QString &manufacturer,
                     const QString &serialNumber, const QString &separator)
{
    QStringList parts;
    if (!description.isEmpty())
        parts << QStringLiteral("Description: ") + description;
    if (!manufacturer.isEmpty())
        parts << QStringLiteral("Manufacturer: ") + manufacturer;
    if (!serialNumber.isEmpty())
        parts << QStringLiteral("Serial number: ") + serialNumber;
    return parts.join(separator);
}

QString describePort(const QSerialPortInfo &info, const QString &separator)
{
    return describePort(info.description(), info.manufacturer(), info.serialNumber(), separator);
}

} // namespace Tervane
