#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Tervane::Bench {

// VmHWM: the most resident memory this process has held, in MiB; -1 when it cannot be read.
inline double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace Tervane::Bench
