#include "app/Form1.h"

#include "serial/HandOver.h"
#include "serial/SerialPort.h"

namespace Tervane {

Form1::DatenVonSeriell Form1::PortDataReceived::XX;
Form1::UpdateUiTextDelegate Form1::PortDataReceived::MyDelegate;

void Form1::PortDataReceived::Main(quint8 Aktion, SerialPort *PortName, QWidget *ddd,
                                   const UpdateUiTextDelegate &myDelegate)
{
    if (Aktion != 0) {
        // Set before attaching: the port thread reads them only from the attached handler.
        DatenZiel = ddd;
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
    if (BytesToRead <= 0)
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
    HandOver::instance().invoke(MyDelegate, XX);
}

} // namespace Tervane
