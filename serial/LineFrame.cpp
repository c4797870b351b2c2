/*
 * Converts serial frame settings to and from three-character names: data bits, parity letter, stop
 * bits. Writing goes through name(), reading through fromName(), which rejects a name as a whole
 * if one character is unknown. The list in names() is narrower than what fromName() accepts.
 */
#include "serial/LineFrame.h"

namespace Tervane {

namespace {

QChar parityLetter(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::EvenParity:
        return u'E';
    case QSerialPort::OddParity:
        return u'O';
    case QSerialPort::MarkParity:
        return u'M';
    case QSerialPort::SpaceParity:
        return u'S';
    // NoParity lands here, together with any value that has no letter of its own.
    default:
        return u'N';
    }
}

} // namespace

QString LineFrame::name() const
{
    // The data bits enum values equal the bit counts, so Data8 with even parity and TwoStop gives
    // "8E2". A stop setting other than TwoStop is written as 1.
    return QString::number(int(dataBits)) + parityLetter(parity) +
           QString::number(stopBits == QSerialPort::TwoStop ? 2 : 1);
}

std::optional<LineFrame> LineFrame::fromName(const QString &name)
{
    // Guards the three index accesses below; blanks around the name are not trimmed, so they fail
    // here.
    if (name.size() != 3)
        return std::nullopt;
    LineFrame frame;
    switch (name[0].unicode()) {
    case u'5':
        frame.dataBits = QSerialPort::Data5;
        break;
    case u'6':
        frame.dataBits = QSerialPort::Data6;
        break;
    case u'7':
        frame.dataBits = QSerialPort::Data7;
        break;
    case u'8':
        frame.dataBits = QSerialPort::Data8;
        break;
    default:
        return std::nullopt;
    }
    // Only capital letters match: "8n1" gives no frame.
    switch (name[1].unicode()) {
    case u'N':
        frame.parity = QSerialPort::NoParity;
        break;
    case u'E':
        frame.parity = QSerialPort::EvenParity;
        break;
    case u'O':
        frame.parity = QSerialPort::OddParity;
        break;
    case u'M':
        frame.parity = QSerialPort::MarkParity;
        break;
    case u'S':
        frame.parity = QSerialPort::SpaceParity;
        break;
    default:
        return std::nullopt;
    }
    switch (name[2].unicode()) {
    case u'1':
        frame.stopBits = QSerialPort::OneStop;
        break;
    case u'2':
        frame.stopBits = QSerialPort::TwoStop;
        break;
    default:
        return std::nullopt;
    }
    return frame;
}

QStringList LineFrame::names()
{
    // "5E2" is absent here yet still parses, so this list can't serve as the validity check. Each
    // entry added must be one that fromName() accepts.
    return {QStringLiteral("8N1"), QStringLiteral("8E1"), QStringLiteral("8O1"),
            QStringLiteral("8N2"), QStringLiteral("8E2"), QStringLiteral("8O2"),
            QStringLiteral("7E1"), QStringLiteral("7O1"), QStringLiteral("7N1"),
            QStringLiteral("7E2"), QStringLiteral("7O2"), QStringLiteral("7N2"),
            QStringLiteral("8M1"), QStringLiteral("8S1"), QStringLiteral("7M1"),
            QStringLiteral("7S1"), QStringLiteral("6N1"), QStringLiteral("5N1")};
}

} // namespace Tervane
