#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "capture/DateText.h"
#include "serial/HandOver.h"
#include "serial/SerialPort.h"
#include "view/ReceiveView.h"

#include <QPushButton>

namespace Tervane {

void Form1::button4_Click()
{
    setReceiving(ReadActive == 0);
}

// Kept out of line so that storing a byte stays small enough to inline.
[[gnu::noinline]] void Form1::captureOverflowed(quint8 c)
{
    // A running log takes the capture's bytes, so the capture can start again.
    bool logFailedNow = false;
    if (isLogging()) {
        if (rollOver()) {
            EmpfangsDatenPuffer[StelleInEmpfangsDatenPuffer++] = c;
            return;
        }
        logFailedNow = true;
    }
    if (!PufferIstVoll) {
        PufferIstVoll = 1;
        // Why the log failed says more than that the capture is full.
        if (!logFailedNow)
            showStatus(StatusText::BufferFull);
    }
}

inline void Form1::storeByte(quint8 c)
{
    // Nothing is ever written past the storage: a line that outgrows the headroom loses the
    // bytes that do not fit, and the capture counts as full.
    if (StelleInEmpfangsDatenPuffer < StorageSize) [[likely]]
        EmpfangsDatenPuffer[StelleInEmpfangsDatenPuffer++] = c;
    else
        captureOverflowed(c);
}

void Form1::startLine(StampUnit unit, QString &dateText, bool &dateTextMade)
{
    if (unit == StampUnit::DateTime || unit == StampUnit::DateTimeMs) {
        if (!dateTextMade) {
            dateText = unit == StampUnit::DateTime ? dateTimeText() : dateTimeMsText();
            dateTextMade = true;
        }
        for (QChar ch : std::as_const(dateText))
            storeByte(static_cast<quint8>(ch.unicode()));
        AnKontrollBox.append(dateText);
    } else {
        char digits[6];
        int n = 0;
        quint32 v = ZeitBeimEmpfang;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        // Replaces the pending text; keeping its capacity avoids an allocation per line.
        AnKontrollBox.resize(0);
        while (n > 0) {
            const char d = digits[--n];
            storeByte(quint8(d));
            AnKontrollBox.append(QLatin1Char(d));
        }
    }
    storeByte('>');
    AnKontrollBox.append(QLatin1Char('>'));
}

void Form1::endLine(quint8 c, bool cr, bool lf)
{
    const bool atLimit = StelleInEmpfangsDatenPuffer >= FillLimit;
    if (atLimit && !isLogging()) {
        showStatus(StatusText::BufferFull);
        PufferIstVoll = 1;
    }
    if (cr)
        storeByte(13);
    if (lf)
        storeByte(10);
    if (!cr && !lf)
        storeByte(c);
    textBox2->prependLine(AnKontrollBox, m_pendingTextStart);
    AnKontrollBox.resize(0);
    m_pendingTextStart = 0;
    if (isLogging()) {
        // With a log the capture's bytes are kept in the file: at the limit it starts again.
        if (atLimit) {
            if (!rollOver())
                PufferIstVoll = 1;
        } else if (m_logSession.wantsHandOver(StelleInEmpfangsDatenPuffer)) {
            handToLog();
        }
    }
}

void Form1::AddDataMethod(const DatenVonSeriell &record)
{
    // While XMODEM or YMODEM sends a file, what comes back are its answers.
    if (m_divertReceived) {
        divertToFileSend(record);
        return;
    }
    receiveRecord(record);
}

qint64 Form1::arrivalUs() const
{
    const qint64 stamp = serialPort1 ? serialPort1->handOver()->servedStamp() : -1;
    return stamp >= 0 ? stamp : hexClockUs();
}

void Form1::receiveBytes(const QByteArray &bytes)
{
    DatenVonSeriell record;
    quint8 *places[4] = {&record.ByteNr0, &record.ByteNr1, &record.ByteNr2, &record.ByteNr3};
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        const int n = int(qMin<qsizetype>(4, bytes.size() - i));
        for (int k = 0; k < n; ++k)
            *places[k] = static_cast<quint8>(bytes[i + k]);
        record.AnzahlByteImPuffer = static_cast<quint8>(n);
        receiveRecord(record);
    }
}

void Form1::receiveRecord(const DatenVonSeriell &record)
{
    if (ReadActive == 0) {
        // A log that failed at the capture's limit keeps saying why.
        if (PufferIstVoll && !logFailureShown())
            showStatus(StatusText::BufferFull);
        return;
    }
    const quint8 bytes[4] = {record.ByteNr0, record.ByteNr1, record.ByteNr2, record.ByteNr3};
    const int count = qMin<int>(record.AnzahlByteImPuffer, 4);
    // Every view gets the bytes; the capture's own rules below hold only for the capture and
    // the line view.
    receivedBytes.received(bytes, count, arrivalUs());
    if (PufferIstVoll) {
        if (!logFailureShown())
            showStatus(StatusText::BufferFull);
        return;
    }
    // Without storage (its request failed at open) nothing can be stored: the record is dropped.
    if (!EmpfangsDatenPuffer)
        return;
    if (!Clearing->isEnabled() || !PufferSave->isEnabled()) {
        Clearing->setEnabled(true);
        PufferSave->setEnabled(true);
    }
    if (!m_separatorValid)
        showStatus(StatusText::SeparatorInvalid);
    const quint8 separator = m_separator;
    const bool cr = m_cr;
    const bool lf = m_lf;
    const bool stamps = m_stamps;

    // Stamps count from the first record that finds the capture empty; a capture emptied into
    // the log goes on counting.
    if (StelleInEmpfangsDatenPuffer == 0 && !m_captureContinues)
        resetStampCounters();

    const StampUnit unit = m_stampUnit;
    switch (unit) {
    case StampUnit::Seconds:
    case StampUnit::DateTime:
    case StampUnit::DateTimeMs:
        ZeitBeimEmpfang = Stempel1Sek;
        break;
    case StampUnit::Tenths:
        ZeitBeimEmpfang = StempelNullKomma1Sek;
        break;
    case StampUnit::Minutes:
        ZeitBeimEmpfang = Stempel1Min;
        break;
    case StampUnit::Other:
        break;
    }

    QString dateText;
    bool dateTextMade = false;
    // The record's characters for the pending line go into it in one append, not one by one:
    // appending costs more than everything else done per byte.
    QChar shown[4];
    int shownCount = 0;
    auto show = [&] {
        if (shownCount > 0) {
            AnKontrollBox.append(shown, shownCount);
            shownCount = 0;
        }
    };
    for (int i = 0; i < count; ++i) {
        const quint8 c = bytes[i];
        if (SchrittBeimZeichenEmpfang == 0) {
            if (stamps)
                startLine(unit, dateText, dateTextMade);
            m_pendingTextStart = AnKontrollBox.size();
            if (c == separator) {
                endLine(c, cr, lf);
                continue;
            }
            storeByte(c);
            shown[shownCount++] = QChar(char16_t(c));
            SchrittBeimZeichenEmpfang = 1;
        } else if (c == separator) {
            show();
            endLine(c, cr, lf);
            SchrittBeimZeichenEmpfang = 0;
        } else {
            storeByte(c);
            shown[shownCount++] = QChar(char16_t(c));
        }
    }
    show();
    // While a log runs, the line in progress keeps only its newest characters: all its bytes
    // are in the capture and the file, and a device that sends no separator would otherwise
    // grow it without bound. Cut well below the bound, so that cutting is rare.
    if (AnKontrollBox.size() > PendingLimit && isLogging()) [[unlikely]] {
        const qsizetype cut = AnKontrollBox.size() - PendingKept;
        AnKontrollBox.remove(0, cut);
        m_pendingTextStart = qMax(qsizetype(0), m_pendingTextStart - cut);
    }
    // The view draws the line in progress from the pending text at its next coalesced repaint.
    textBox2->pendingChanged();
}

} // namespace Tervane
