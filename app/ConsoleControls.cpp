// Console mode: its tick box, the keys it sends and the window's find key.
#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "serial/FileSend.h"
#include "serial/SendText.h"
#include "serial/SerialPort.h"
#include "view/ConsoleInput.h"
#include "view/ConsoleKeys.h"
#include "view/ReadingView.h"
#include "view/ViewSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QShortcut>

namespace Tervane {

void Form1::makeConsoleControls(QRect place)
{
    KeysToDevice = new QCheckBox(QStringLiteral("Keys to device"), this);
    KeysToDevice->adjustSize();
    KeysToDevice->move(place.topLeft());
    // It shares its row with the controls beside it: never wider than its place.
    if (KeysToDevice->width() > place.width())
        KeysToDevice->resize(place.width(), KeysToDevice->height());
    KeysToDevice->setAccessibleName(QStringLiteral("Keys to device"));
    KeysToDevice->setToolTip(QStringLiteral(
        "Console mode (Ctrl+Shift+K): keys typed in the received lines go to the device at "
        "once. Ctrl+Shift+C copies, Ctrl+Shift+V pastes, Shift+PageUp/PageDown scroll, "
        "Ctrl+Tab leaves, Ctrl+Shift+F finds"));
    setTabOrder(Recive, KeysToDevice);

    // Every view of the receive area takes keys alike: the one shown has them.
    consoleInput = new ConsoleInput(views);
    connect(KeysToDevice, &QCheckBox::toggled, this, [this](bool on) {
        consoleInput->setOn(on);
        // Ticked, the keys go to the device from the next one on.
        if (on)
            shownView()->setFocus(Qt::OtherFocusReason);
    });
    connect(consoleInput, &ConsoleInput::typed, this, &Form1::consoleTyped);
    connect(consoleInput, &ConsoleInput::pasted, this, &Form1::consolePasted);
    // A view that makes its paste's bytes itself (the terminal: bracketed when the device asks)
    // has them go out as they are, shown as sent as every paste is.
    connect(consoleInput, &ConsoleInput::pastedBytes, this, [this](const QByteArray &bytes) {
        if (consoleTyped(bytes))
            noteSent(bytes);
    });
    connect(consoleInput, &ConsoleInput::togglePressed, KeysToDevice, &QCheckBox::toggle);
    auto *toggle = new QShortcut(QKeySequence(ConsoleKeys::ToggleKey), this);
    connect(toggle, &QShortcut::activated, KeysToDevice, &QCheckBox::toggle);
    // Enter sends the send's line end; with none, CR, which every console takes as Enter.
    auto enterFollows = [this] {
        QByteArray enter =
            makeSendBytes(QString(), lineEndingFromName(LineEnd->currentText()), false).bytes;
        consoleInput->setEnter(enter.isEmpty() ? QByteArrayLiteral("\r") : enter);
    };
    connect(LineEnd, &QComboBox::currentTextChanged, this, enterFollows);
    enterFollows();
    connect(serialPort1, &SerialPort::keysFailed, this, [this](qint64 written, qint64 total) {
        showStatus(StatusText::sendFailed(written, total), serialPort1->SendFailureReason());
    });

    // Ctrl+F finds in the view shown from anywhere in the window, so a search never lands in the
    // send box nor in a hidden view; the view in console mode takes Ctrl+F for the device and
    // finds on Ctrl+Shift+F instead.
    auto *find = new QShortcut(this);
    find->setKeys(
        {QKeySequence(QKeySequence::Find), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)});
    connect(find, &QShortcut::activated, this, [this] { shownView()->openFind(); });
}

bool Form1::consoleTyped(const QByteArray &bytes)
{
    // A file going out owns the line. A closed port takes nothing, as Send is then disabled.
    if (fileSend && fileSend->isRunning())
        return false;
    return serialPort1->WriteKeys(bytes);
}

void Form1::consolePasted(const QString &text)
{
    // As a send of the text makes it, line breaks as the chosen line end, but with no end of its
    // own: the user ends the line with Enter.
    const LineEnding ending = lineEndingFromName(LineEnd->currentText());
    QByteArray bytes = makeSendBytes(text, ending, false).bytes;
    bytes.chop(makeSendBytes(QString(), ending, false).bytes.size());
    // A paste is shown as sent, as a send is; single keys are not: the device's echo shows
    // them, and a line per key would bury its answers.
    if (!bytes.isEmpty() && consoleTyped(bytes))
        noteSent(bytes);
}

} // namespace Tervane
