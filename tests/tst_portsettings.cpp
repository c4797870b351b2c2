// The line's settings beyond port and rate: the frame, the modem lines while open, and the port
// list that follows the adapters. The device is a pseudo-terminal, whose driver keeps 8 data bits
// without parity whatever it is asked and has no modem lines: what it takes and what it refuses
// are both seen through the window.
#include "app/Form1.h"
#include "app/PortList.h"
#include "serial/LineFrame.h"
#include "serial/SerialPort.h"
#include "serial/platform/Platform.h"
#include "support/PluggableDevice.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr int WaitMs = 10000;

// The terminal settings of the tty behind `path`, read through a handle of the test's own.
bool readTermios(const QString &path, termios &tio)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    return ok;
}

} // namespace

class PortSettingsTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void init()
    {
        start();
        QVERIFY(isValid());
    }
    void cleanup() { stop(); }

    void frameNames_data();
    void frameNames();
    void frameAtOpen_data();
    void frameAtOpen();
    void frameAtReopen();
    void modemLinesAtOpen_data();
    void modemLinesAtOpen();
    void modemLinesWhileOpen_data();
    void modemLinesWhileOpen();
    void portListFollowsAdapters();
    void portListShowsLongNames();
    void newControlsInFreeSpace();
    void newControlsDescribed_data();
    void newControlsDescribed();

private:
    void openPort(const QString &port = {})
    {
        if (port.isEmpty())
            openDevice(QStringLiteral("9600"));
        else
            Test::openPort(*window, port, QStringLiteral("9600"));
    }
};

void PortSettingsTest::frameNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("8N1") << "8N1" << 8 << int(QSerialPort::NoParity) << 1;
    QTest::newRow("8E1") << "8E1" << 8 << int(QSerialPort::EvenParity) << 1;
    QTest::newRow("8O1") << "8O1" << 8 << int(QSerialPort::OddParity) << 1;
    QTest::newRow("8N2") << "8N2" << 8 << int(QSerialPort::NoParity) << 2;
    QTest::newRow("7E1") << "7E1" << 7 << int(QSerialPort::EvenParity) << 1;
    QTest::newRow("7O1") << "7O1" << 7 << int(QSerialPort::OddParity) << 1;
    QTest::newRow("7N1") << "7N1" << 7 << int(QSerialPort::NoParity) << 1;
    QTest::newRow("7E2") << "7E2" << 7 << int(QSerialPort::EvenParity) << 2;
    QTest::newRow("8M1") << "8M1" << 8 << int(QSerialPort::MarkParity) << 1;
    QTest::newRow("8S1") << "8S1" << 8 << int(QSerialPort::SpaceParity) << 1;
    QTest::newRow("5N1") << "5N1" << 5 << int(QSerialPort::NoParity) << 1;
    QTest::newRow("lower case") << "8n1" << 0 << 0 << 0;
    QTest::newRow("9 bits") << "9N1" << 0 << 0 << 0;
    QTest::newRow("1.5 stop bits") << "8N3" << 0 << 0 << 0;
    QTest::newRow("too long") << "8N1 " << 0 << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0 << 0;
}

void PortSettingsTest::frameNames()
{
    QFETCH(QString, name);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    const auto frame = LineFrame::fromName(name);
    QCOMPARE(frame.has_value(), dataBits != 0);
    if (!frame)
        return;
    QCOMPARE(int(frame->dataBits), dataBits);
    QCOMPARE(int(frame->parity), parity);
    QCOMPARE(int(frame->stopBits), stopBits);
    QCOMPARE(frame->name(), name);
    // Every frame offered is one that reads back as itself; 8N1 comes first, as the default.
    for (const QString &offered : LineFrame::names())
        QCOMPARE(LineFrame::fromName(offered).value_or(LineFrame()).name(), offered);
    QCOMPARE(LineFrame::names().first(), QStringLiteral("8N1"));
    QCOMPARE(window->FrameList->currentText(), QStringLiteral("8N1"));
    QCOMPARE(window->FrameList->count(), LineFrame::names().size());
}

void PortSettingsTest::frameAtOpen_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("twoStopBits");
    // A pseudo-terminal's driver takes the stop bits and keeps 8 data bits without parity.
    QTest::newRow("8N1") << "8N1" << true << false;
    QTest::newRow("8N2") << "8N2" << true << true;
    QTest::newRow("8E1") << "8E1" << false << false;
    QTest::newRow("8O1") << "8O1" << false << false;
    QTest::newRow("7E1") << "7E1" << false << false;
    QTest::newRow("7O1") << "7O1" << false << false;
    QTest::newRow("7N1") << "7N1" << false << false;
    QTest::newRow("7N2") << "7N2" << false << false;
    QTest::newRow("8M1") << "8M1" << false << false;
}

void PortSettingsTest::frameAtOpen()
{
    QFETCH(QString, frame);
    QFETCH(bool, taken);
    QFETCH(bool, twoStopBits);

    // The line starts the other way round, so the frame set is seen to be the one asked for.
    termios before{};
    QVERIFY(readTermios(device->slavePath(), before));
    before.c_cflag = twoStopBits ? before.c_cflag & ~CSTOPB : before.c_cflag | CSTOPB;
    {
        const int fd = ::open(device->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(::tcsetattr(fd, TCSANOW, &before), 0);
        ::close(fd);
    }

    window->FrameList->setCurrentText(frame);
    QCOMPARE(window->FrameList->currentText(), frame);
    openPort();
    if (!taken && Platform::Portable && window->textBox3->text().isEmpty()) {
        // The portable build does not read the frame back: a driver that keeps another frame
        // without saying so is not seen there.
        verifyOpenState(*window, true);
        return;
    }
    if (!taken) {
        QCOMPARE(window->textBox3->text(), QStringLiteral("Frame not supported"));
        // The reason, for the user and for assistive technology alike: the frame asked for and
        // what the driver kept instead, whether it refused the frame or kept it without saying so.
        const QString reason = QStringLiteral("%1 asked, the device kept 8N1").arg(frame);
        QCOMPARE(window->textBox3->toolTip(), reason);
        QCOMPARE(window->textBox3->accessibleDescription(), reason);
        verifyOpenState(*window, false);
        // Nothing was left open: a frame it takes opens it.
        window->FrameList->setCurrentText(QStringLiteral("8N1"));
        openPort();
        verifyOpenState(*window, true);
        return;
    }
    QCOMPARE(window->textBox3->text(), QString());
    verifyOpenState(*window, true);
    QCOMPARE(window->serialPort1->Frame().name(), frame);
    termios tio{};
    QVERIFY(readTermios(device->slavePath(), tio));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(bool(tio.c_cflag & PARENB), false);
    QCOMPARE(bool(tio.c_cflag & CSTOPB), twoStopBits);
    // Bytes pass both ways in that frame.
    switchOn(*window);
    QVERIFY(device->write("ok\n"));
    QVERIFY(QTest::qWaitFor([] { return Form1::StelleInEmpfangsDatenPuffer >= 6; }, WaitMs));
    window->textBox1->setPlainText(QStringLiteral("AT"));
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(device->read(3, WaitMs), QByteArray("AT\n"));
}

void PortSettingsTest::frameAtReopen()
{
    // A board that is reset comes back under its stable name and gets the frame it was opened
    // with, whatever the list shows by then.
    PluggableDevice board;
    QVERIFY(board.isValid());
    QVERIFY(board.plug());
    window->FrameList->setCurrentText(QStringLiteral("8N2"));
    openPort(board.linkPath());
    verifyOpenState(*window, true);
    window->FrameList->setCurrentText(QStringLiteral("8N1"));

    board.unplug();
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Port lost"; }, WaitMs));
    QString node;
    QVERIFY(board.plug([&](const QString &path) {
        node = path;
        // The new node starts without two stop bits.
        termios tio{};
        if (readTermios(path, tio)) {
            tio.c_cflag &= ~CSTOPB;
            const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            ::tcsetattr(fd, TCSANOW, &tio);
            ::close(fd);
        }
    }));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Port reopened"; }, WaitMs));
    verifyOpenState(*window, true);
    termios tio{};
    QVERIFY(readTermios(node, tio));
    QVERIFY(tio.c_cflag & CSTOPB);
}

void PortSettingsTest::modemLinesAtOpen_data()
{
    QTest::addColumn<bool>("rts");
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<QString>("status");
    // A pseudo-terminal has no modem lines: only a line asked to differ from what every open
    // gives (RTS down, DTR up) is news.
    QTest::newRow("defaults: RTS off, DTR on") << false << true << "";
    QTest::newRow("RTS on") << true << true << "RTS not supported";
    QTest::newRow("DTR off") << false << false << "DTR not supported";
    QTest::newRow("RTS on, DTR off") << true << false << "RTS not supported";
}

void PortSettingsTest::modemLinesAtOpen()
{
    QFETCH(bool, rts);
    QFETCH(bool, dtr);
    QFETCH(QString, status);

    QCOMPARE(window->RTS->isChecked(), false);
    QCOMPARE(window->DTR->isChecked(), true);
    // Closed, the boxes change nothing on the line and say nothing.
    window->RTS->setChecked(rts);
    window->DTR->setChecked(dtr);
    QCOMPARE(window->textBox3->text(), QString());
    openPort();
    QCOMPARE(window->textBox3->text(), status);
    // The port's own reason goes to the tool tip.
    QCOMPARE(window->textBox3->toolTip().isEmpty(), status.isEmpty());
    verifyOpenState(*window, true);
    QCOMPARE(window->serialPort1->RtsEnable(), rts);
    QCOMPARE(window->serialPort1->DtrEnable(), dtr);
}

void PortSettingsTest::modemLinesWhileOpen_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("RTS") << "RTS";
    QTest::newRow("DTR") << "DTR";
}

void PortSettingsTest::modemLinesWhileOpen()
{
    QFETCH(QString, line);
    QCheckBox *box = line == u"RTS" ? window->RTS : window->DTR;
    openPort();
    QCOMPARE(window->textBox3->text(), QString());
    // Ticked while open, the line is set at once: the device's refusal shows at once, with the
    // port's own reason, and the port stays open.
    box->click();
    QCOMPARE(window->textBox3->text(), line + QStringLiteral(" not supported"));
    QVERIFY(!window->textBox3->toolTip().isEmpty());
    verifyOpenState(*window, true);
    QCOMPARE(line == u"RTS" ? window->serialPort1->RtsEnable() : window->serialPort1->DtrEnable(),
             box->isChecked());
    window->button5_Click();
    box->click();
    QCOMPARE(window->textBox3->text(), line + QStringLiteral(" not supported"));
    // Still receiving.
    switchOn(*window);
    QVERIFY(device->write("x\n"));
    QVERIFY(QTest::qWaitFor([] { return Form1::StelleInEmpfangsDatenPuffer >= 5; }, WaitMs));
    // Closed again, the boxes are quiet.
    window->button9_Click();
    window->button5_Click();
    box->click();
    QCOMPARE(window->textBox3->text(), QString());
}

void PortSettingsTest::portListFollowsAdapters()
{
    PortList *list = window->comboBox1;
    QList<PortEntry> ports = {named(QStringLiteral("/dev/ttyS0"))};
    list->setSource([&] { return ports; });

    // Typed text stays as typed while the list is read again.
    list->setEditText(QStringLiteral("/dev/ttyT"));
    list->lineEdit()->setCursorPosition(5);
    list->showPopup();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), QStringLiteral("/dev/ttyT"));
    QCOMPARE(list->lineEdit()->cursorPosition(), 5);
    list->hidePopup();

    // An adapter plugged in after the start is there the next time the list opens.
    ports.append(named(device->slavePath(), QStringLiteral("test adapter")));
    QSignalSpy textChanges(list, &QComboBox::currentTextChanged);
    list->showPopup();
    QCOMPARE(list->count(), 2);
    // New since the start: listed first.
    QCOMPARE(list->itemText(0), device->slavePath());
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(),
             QStringLiteral("Description: test adapter"));
    QCOMPARE(list->currentText(), QStringLiteral("/dev/ttyT"));
    QCOMPARE(textChanges.count(), 0);
    list->hidePopup();

    // Picked, it opens; the list read again while open keeps the pick.
    list->setCurrentIndex(0);
    QCOMPARE(list->currentText(), device->slavePath());
    window->comboBox2->setEditText(QStringLiteral("9600"));
    QTest::mouseClick(window->button8, Qt::LeftButton);
    QCOMPARE(window->textBox3->text(), QString());
    verifyOpenState(*window, true);
    ports.removeFirst();
    list->showPopup();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), device->slavePath());
    list->hidePopup();
    // Unplugged, the name stays in the field and in the list, marked absent.
    ports.clear();
    list->showPopup();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->itemData(0, PortList::MarksRole).toInt(), int(PortList::Absent));
    QCOMPARE(list->currentText(), device->slavePath());
    list->hidePopup();

    // The machine's own list: whatever it holds, the field keeps its text.
    list->setSource(&PortList::systemPorts);
    list->setEditText(QStringLiteral("typed by hand"));
    list->showPopup();
    QCOMPARE(list->currentText(), QStringLiteral("typed by hand"));
    list->hidePopup();
}

void PortSettingsTest::portListShowsLongNames()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    PortList *list = window->comboBox1;
    const QString longName =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString other =
        QStringLiteral("/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_0001-if00-port0");
    list->setSource([&] {
        return QList<PortEntry>{named(QStringLiteral("/dev/ttyS0")), named(longName), named(other)};
    });
    list->showPopup();
    // The drop-down shows every name whole.
    QAbstractItemView *view = list->view();
    QTRY_VERIFY(view->isVisible());
    const int widest = view->fontMetrics().horizontalAdvance(other);
    QVERIFY2(view->viewport()->width() >= widest,
             qPrintable(QStringLiteral("%1 < %2").arg(view->viewport()->width()).arg(widest)));
    QVERIFY(list->width() < widest); // the field itself keeps its size
    list->hidePopup();

    // Picked, the field shows the end of the name, where by-id names differ, and its tool tip
    // the whole name.
    list->setCurrentIndex(1);
    QCOMPARE(list->toolTip(), longName);
    QCOMPARE(list->lineEdit()->cursorPosition(), int(longName.size()));
    // Typed and left, the same.
    list->lineEdit()->setFocus();
    list->lineEdit()->setCursorPosition(0);
    QTest::keyClick(list->lineEdit(), Qt::Key_Tab);
    QCOMPARE(list->lineEdit()->cursorPosition(), int(longName.size()));
    list->setEditText(QString());
    QVERIFY(!list->toolTip().isEmpty());
}

void PortSettingsTest::newControlsInFreeSpace()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QList<QWidget *> added = {window->DTR,          window->FrameLabel, window->FrameList,
                                    window->LineEndLabel, window->LineEnd,    window->Escapes};
    const QRect inside = window->rect();
    for (QWidget *w : added) {
        QVERIFY2(inside.contains(w->geometry()), qPrintable(w->accessibleName()));
        QCOMPARE(w->parentWidget(), window.get());
        // Whole: the text of each fits.
        QVERIFY2(w->width() >= w->minimumSizeHint().width() || qobject_cast<QComboBox *>(w),
                 qPrintable(w->accessibleName()));
        for (QWidget *other : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other == w || !other->isVisible() || other->isWindow())
                continue;
            QVERIFY2(!w->geometry().intersects(other->geometry()),
                     qPrintable(
                         QStringLiteral("%1 overlaps %2")
                             .arg(w->metaObject()->className(), other->metaObject()->className())));
        }
    }
}

void PortSettingsTest::newControlsDescribed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::newRow("DTR") << "DTR" << int(QAccessible::CheckBox);
    QTest::newRow("Frame") << "Frame" << int(QAccessible::ComboBox);
    QTest::newRow("Line end") << "Line end" << int(QAccessible::ComboBox);
    QTest::newRow("Escapes") << "Escapes" << int(QAccessible::CheckBox);
}

void PortSettingsTest::newControlsDescribed()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QWidget *w = nullptr;
    for (QWidget *candidate :
         {static_cast<QWidget *>(window->DTR), static_cast<QWidget *>(window->FrameList),
          static_cast<QWidget *>(window->LineEnd), static_cast<QWidget *>(window->Escapes)}) {
        if (candidate->accessibleName() == name)
            w = candidate;
    }
    QVERIFY(w);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(w->accessibleName(), name);
    if (role == QAccessible::ComboBox) {
        // On Linux a list's accessible name is its value; its label names it, by relation.
        const auto labels = iface->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), name);
    } else {
        QCOMPARE(iface->text(QAccessible::Name), name);
    }
    QVERIFY(!w->toolTip().isEmpty());
    QVERIFY(w->focusPolicy() & Qt::TabFocus);
}

QTEST_MAIN(PortSettingsTest)
#include "tst_portsettings.moc"
