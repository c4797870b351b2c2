// The terminal view: its tick box, the bytes it is fed and what it answers the device.
#include "app/Form1.h"

#include "serial/SerialPort.h"
#include "view/HexView.h"
#include "view/ReceiveView.h"
#include "view/TerminalView.h"
#include "view/ViewSwitch.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

namespace Tervane {

void Form1::makeTerminalControls(QRect place)
{
    // Lies where the text view lies, in its group, and takes its place while "Terminal" is
    // ticked.
    terminalView = new TerminalView(groupBox2);
    terminalView->setGeometry(textBox2->geometry());
    // Every received byte, shown or not: switched on, the view shows what came before. Sent
    // bytes are the device's to echo; time stamps are the capture's, not the screen's.
    receivedBytes.subscribe({.received = [this](const quint8 *bytes, int count,
                                                qint64) { terminalView->receive(bytes, count); },
                             .cleared = [this] { terminalView->clear(); }});
    terminalView->setAccessibleName(QStringLiteral("Terminal"));
    terminalView->setToolTip(QStringLiteral(
        "The device's screen, as a terminal shows it; older rows above. Wheel or "
        "Shift+PageUp/PageDown scroll back; drag to select, Ctrl+Shift+C copies, Ctrl+Shift+F "
        "finds"));
    views->add(terminalView);
    // What the emulator answers (the cursor's place, what the terminal is) goes to the device
    // in order with the keys typed, only while the device sees this screen. It is no send of
    // the user's: never shown as sent, never captured.
    connect(terminalView, &TerminalView::answered, this, [this](const QByteArray &bytes) {
        if (serialPort1->IsOpen() && shownView() == terminalView)
            consoleTyped(bytes);
    });

    TerminalBox = new QCheckBox(QStringLiteral("Terminal"), this);
    TerminalBox->setChecked(false);
    // Its text whole in whatever font the machine has: where its place is too narrow, wider
    // and moved left, between the Status bar and Close Port.
    const int left = progressBar1->geometry().right() + 4;
    const int right = button9->geometry().left() - 2;
    place.setWidth(qMax(place.width(), TerminalBox->sizeHint().width()));
    if (place.right() > right)
        place.moveRight(right);
    if (place.left() < left)
        place.setLeft(left);
    TerminalBox->setGeometry(place);
    TerminalBox->setAccessibleName(QStringLiteral("Terminal"));
    TerminalBox->setToolTip(QStringLiteral(
        "Show what was received as a terminal's screen, for a board's shell, editors and "
        "menus; keys go to the device. The capture is not touched"));
    connect(TerminalBox, &QCheckBox::toggled, this, &Form1::TerminalBox_Toggled);
    // One view at a time: Hex ticked takes the terminal's place.
    connect(HexBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on && TerminalBox->isChecked()) {
            const QSignalBlocker blocker(TerminalBox);
            TerminalBox->setChecked(false);
        }
    });
    setTabOrder(HexBox, TerminalBox);
    // In the receive area's place in the tab order, as the hex view is.
    setTabOrder(hexView, terminalView);

    m_anchors.add(terminalView, EdgeAnchors::GrowWidth | EdgeAnchors::GrowHeight);
}

void Form1::TerminalBox_Toggled(bool on)
{
    if (!on) {
        views->show(HexBox->isChecked() ? static_cast<ReadingView *>(hexView) : textBox2);
        // Keys to device stays as it is: the user may go on typing into the lines.
        keysStayWithTheBox();
        return;
    }
    if (HexBox->isChecked()) {
        const QSignalBlocker blocker(HexBox);
        HexBox->setChecked(false);
    }
    views->show(terminalView);
    // A terminal is typed into: the keys go to the device, from the terminal.
    KeysToDevice->setChecked(true);
    terminalView->setFocus(Qt::OtherFocusReason);
}

} // namespace Tervane
