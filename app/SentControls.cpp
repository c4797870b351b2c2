// Hex send and the sent lines shown among the received ones: their controls and what they do.
#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "serial/SendText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace Tervane {

void Form1::makeSentControls(QPoint hexPlace, QPoint showSentPlace)
{
    HexSend = new QCheckBox(QStringLiteral("Hex"), this);
    HexSend->adjustSize();
    HexSend->move(hexPlace);
    HexSend->setAccessibleName(QStringLiteral("Hex send"));
    HexSend->setToolTip(QStringLiteral(
        "Send the box as hex bytes, exactly as typed: pairs of digits such as 01 03 00 0A, "
        "010300 or 0x01,0x03; no line end is added"));
    connect(HexSend, &QCheckBox::toggled, this, &Form1::hexSendToggled);
    // After the escapes box, whose place it takes for bytes.
    setTabOrder(Escapes, HexSend);

    ShowSent = new QCheckBox(QStringLiteral("Show sent"), this);
    ShowSent->adjustSize();
    ShowSent->move(showSentPlace);
    ShowSent->setAccessibleName(QStringLiteral("Show sent"));
    ShowSent->setToolTip(QStringLiteral(
        "Show what is sent among the received lines, marked \u2192 and coloured apart; it "
        "never goes into the capture, Save Buffer or the log"));
    m_anchors.add(ShowSent, EdgeAnchors::FollowBottom);
    // After the RECIVE group, below which it sits.
    setTabOrder(Recive, ShowSent);
}

void Form1::hexSendToggled(bool on)
{
    // The line end and the escapes are for text; hex bytes go out as they are.
    LineEnd->setEnabled(!on);
    LineEndLabel->setEnabled(!on);
    Escapes->setEnabled(!on);
    textBox1->setPlaceholderText(on ? QStringLiteral("01 03 00 0A") : QString());
}

bool Form1::bytesToSend(const QString &text, QByteArray &bytes, QByteArray &shown)
{
    if (!HexSend->isChecked()) {
        const LineEnding ending = lineEndingFromName(LineEnd->currentText());
        const SendBytes out = makeSendBytes(text, ending, Escapes->isChecked());
        if (!out.ok()) {
            showStatus(StatusText::EscapeInvalid, out.fault);
            return false;
        }
        bytes = out.bytes;
        // A sent line ends where a received one does: its line end is not drawn.
        shown = bytes.chopped(lineEndingBytes(ending).size());
        return true;
    }
    const HexBytes hex = parseHexBytes(text);
    if (!hex.ok()) {
        const HexFault &fault = hex.fault;
        const QString place = StatusText::hexPlace(fault.line, fault.column, !text.contains(u'\n'));
        showStatus(fault.kind == HexFault::OddDigit
                       ? StatusText::hexOddDigit(place)
                       : StatusText::hexBadCharacter(fault.character, place));
        // The fault is selected in the box, ready to be typed over.
        QTextCursor cursor = textBox1->textCursor();
        cursor.setPosition(int(fault.index));
        cursor.setPosition(int(fault.index + fault.character.size()), QTextCursor::KeepAnchor);
        textBox1->setTextCursor(cursor);
        return false;
    }
    bytes = hex.bytes;
    shown = bytes;
    return true;
}

void Form1::noteSent(const QByteArray &bytes)
{
    // To every view, each showing them its way (the hex view as rows of their own, marked, at
    // the time they went out).
    if (ShowSent && ShowSent->isChecked())
        receivedBytes.sent(bytes, hexClockUs());
}

} // namespace Tervane
