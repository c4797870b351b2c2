#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <optional>

namespace Tervane {

// How each character travels on the line: data bits, parity and stop bits, written the way
// device manuals write them ("8N1", "7E1").
struct LineFrame {
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    bool operator==(const LineFrame &) const = default;

    // "8N1", "7E2", ...
    QString name() const;
    // The frame a name stands for; nothing for a name that is not one.
    static std::optional<LineFrame> fromName(const QString &name);
    // The frames offered to choose from, the usual one first.
    static QStringList names();
};

} // namespace Tervane
