#include "app/Form1.h"

#include "serial/HandOver.h"
#include "serial/SerialPort.h"

#include <algorithm>

namespace Tervane {

namespace {

// Window thread: turns the record that crossed the channel back into the receive record.
void deliver(void *delegate, const HandOver::Record &record)
{
    Form1::DatenVonSeriell XX;
    XX.AnzahlByteImPuffer = record.count;
    XX.ByteNr0 = record.bytes[0];
    XX.ByteNr1 = record.bytes[1];
    XX.ByteNr2 = record.bytes[2];
    XX.ByteNr3 = record.bytes[3];
    (*static_cast<const Form1::UpdateUiTextDelegate *>(delegate))(XX);
}

} // namespace

alignas(64) Form1::DatenVonSeriell Form1::PortDataReceived::XX;
alignas(64) Form1::UpdateUiTextDelegate Form1::PortDataReceived::MyDelegate;

void Form1::PortDataReceived::Main(quint8 Aktion, SerialPort *PortName, QWidget *ddd,
                                   const UpdateUiTextDelegate &myDelegate)
{
    if (Aktion != 0) {
        // Set before attaching: the port thread reads them only from the attached handler.
        DatenZiel = ddd;
        Kanal = PortName->handOver();
        MyDelegate = myDelegate;
        PortName->addDataReceived(&DataReceivedHandler);
    } else {
        PortName->removeDataReceived(&DataReceivedHandler);
    }
}

void Form1::PortDataReceived::DataReceivedHandler(SerialPort *sender,
                                                  const SerialDataReceivedEventArgs &e)
{
    Q_UNUSED(e);
    SerialPort *port = sender;
    if (!Kanal)
        return;
    // The records handed over last have been processed before the port is read on.
    HandOver::Record *batch = Kanal->batch();
    BytesToRead = port->BytesToRead();
    if (BytesToRead <= 0)
        return;
    // What waits is cut into records of four bytes, the last of what is left, and they cross
    // together: one crossing per read of the port rather than one per record.
    const int wanted = qMin(BytesToRead, 4 * HandOver::Capacity);
    quint8 *places[4] = {&XX.ByteNr0, &XX.ByteNr1, &XX.ByteNr2, &XX.ByteNr3};
    int taken = 0;
    int records = 0;
    // Each record carries the time its bytes were read from the device (a gathered stream
    // spans several reads), so a busy window thread or a gathering delays the bytes, not their
    // time; a record ends where a read does, so a pause between two reads stays one.
    qint64 stampUs = -1;
    // Records cut short at reads may run out of places before the bytes do: the rest waits.
    while (taken < wanted && records < HandOver::Capacity) {
        const int want = std::min({4, wanted - taken, qMax(1, port->ReadRun())});
        if (const qint64 readUs = port->ReadTimeUs(); readUs != stampUs) {
            Kanal->stampFrom(records, readUs);
            stampUs = readUs;
        }
        int read = 0;
        while (read < want) {
            const int c = port->ReadByte();
            if (c < 0)
                break;
            *places[read++] = static_cast<quint8>(c);
        }
        if (read == 0)
            break;
        XX.AnzahlByteImPuffer = static_cast<quint8>(read);
        batch[records++] = {XX.AnzahlByteImPuffer,
                            {XX.ByteNr0, XX.ByteNr1, XX.ByteNr2, XX.ByteNr3}};
        taken += read;
        if (read < want)
            break;
    }
    if (records == 0)
        return;
    // Returns while the window thread processes them; the next notification waits for that
    // before it reads.
    Kanal->post(&deliver, &MyDelegate, records, stampUs);
}

} // namespace Tervane
