#include "app/Form1.h"

#include "app/StatusTexts.h"

#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>

namespace Tervane {

void Form1::resetStampCounters()
{
    StempelNullKomma1Sek = 0;
    Stempel1Sek = 0;
    Stempel1Min = 0;
    ZeitZaehlerStempel1 = 0;
    ZeitZaehlerStempel2 = 0;
    ZeitBeimEmpfang = 0;
}

void Form1::resetReceiveState()
{
    StelleInEmpfangsDatenPuffer = 0;
    PufferIstVoll = 0;
    SchrittBeimZeichenEmpfang = 0;
    AnKontrollBox.clear();
    ReadActive = 0;
    resetStampCounters();
    SekDiv10 = 0;
    Second = 0;
    Minute = 0;
}

bool Form1::obtainCaptureStorage()
{
    if (EmpfangsDatenPuffer)
        return true;
    // Obtained once and kept for the whole run; pages are touched only as the capture grows.
    EmpfangsDatenPuffer = static_cast<quint8 *>(std::malloc(StorageSize));
    if (!EmpfangsDatenPuffer) {
        showStatus(StatusText::MemoryNotAllocated);
        return false;
    }
    return true;
}

void Form1::setReceiving(bool on)
{
    ReadActive = on ? 1 : 0;
    Recive->setText(on ? QStringLiteral("Recive ON") : QStringLiteral("Recive OFF"));
}

void Form1::button4_Click_1()
{
    // A running log keeps what is cleared, and the bytes that follow.
    const bool logging = isLogging();
    handToLog();
    const bool logFailedNow = logging && !isLogging();
    m_logSession.captureCleared();
    m_captureContinues = false;
    StelleInEmpfangsDatenPuffer = 0;
    SchrittBeimZeichenEmpfang = 0;
    ZeitBeimEmpfang = 0;
    receivedBytes.cleared();
    // A log that failed taking the bytes keeps its message.
    if (!logFailedNow)
        showStatus(QString());
    Clearing->setEnabled(false);
    PufferSave->setEnabled(false);
    PufferIstVoll = 0;
}

} // namespace Tervane
