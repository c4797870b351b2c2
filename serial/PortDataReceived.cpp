#include "app/Form1.h"

#include "serial/HandOver.h"
#include "serial/SerialPort.h"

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
    BytesToRead = port->BytesToRead();
    if (BytesToRead <= 0 || !Kanal)
        return;
    const int wanted = BytesToRead > 4 ? 4 : BytesToRead;
    quint8 *places[4] = {&XX.ByteNr0, &XX.ByteNr1, &XX.ByteNr2, &XX.ByteNr3};
    int read = 0;
    while (read < wanted) {
        const int c = port->ReadByte();
        if (c < 0)
            break;
        *places[read++] = static_cast<quint8>(c);
    }
    if (read == 0)
        return;
    XX.AnzahlByteImPuffer = static_cast<quint8>(read);
    const HandOver::Record record{XX.AnzahlByteImPuffer,
                                  {XX.ByteNr0, XX.ByteNr1, XX.ByteNr2, XX.ByteNr3}};
    // Bytes left after this record, or still on their way in from the device, come with the
    // next notification at once.
    Kanal->invoke(&deliver, &MyDelegate, record, BytesToRead > read || port->MoreArriving());
}

} // namespace Tervane
