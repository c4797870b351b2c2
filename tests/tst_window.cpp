/*
 * Drives a Form1 window through Qt Test: it puts the window into a state by clicks, typed keys,
 * fed bytes or a pseudo-terminal device, then compares its widgets with what is expected.
 * Table-driven tests carry control names as text, and one lookup turns a name into the widget of
 * the current window. A new window is made before a test function, or before each of its data
 * rows, and dropped afterwards. Part of the state is static in Form1, such as ReadActive, the
 * clock's minute and second and the receive counter, so tests reach it through the class and not
 * through the window object.
 */
#include "app/Form1.h"
#include "app/PortDescription.h"
#include "app/PortList.h"
#include "serial/SerialPort.h"
#include "support/Flood.h"
#include "support/PluggableDevice.h"
#include "support/PtyDevice.h"
#include "support/WindowFixture.h"
#include "view/HexView.h"
#include "view/ReceiveView.h"
#include "view/TerminalView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the rows for the slot of the same name without the ending. Helpers that
// must not run as tests therefore stay in the plain private section.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every data row too, so a row can't see the texts, ticks or sizes that an earlier
    // row left in its window.
    void init() { window = makeWindow(); }
    // Also runs after a failed check. Where a test has given the window away, the pointer is null
    // and reset() does nothing.
    void cleanup() { window.reset(); }

    void title();
    void controls_data();
    void controls();
    void comboBoxItems();
    void typedTextStaysAsTyped_data();
    void typedTextStaysAsTyped();
    void portListHoldsMachinePorts();
    void portEntriesDescribeTheirPorts();
    void portDescription_data();
    void portDescription();
    void resizedWindowGivesTheViewTheRoom();
    void clockGrowsWithItsText_data();
    void clockGrowsWithItsText();
    void accessibleNames_data();
    void accessibleNames();
    void viewReadableByAssistiveTechnology();
    void tabOrderFollowsIndexes();
    void statusLineEmptiedByQ();
    void clearBufferFromItsButton();
    void logBoxInFreeSpace();
    void endsSoonAfterClose_data();
    void endsSoonAfterClose();

private:
    // Finds a widget of the current window by name, or gives null for a name it doesn't know.
    QWidget *control(const char *name);
    // The one owner of the window between init() and cleanup(). portListHoldsMachinePorts()
    // replaces it, and endsSoonAfterClose() releases it because that window deletes itself.
    std::unique_ptr<Form1> window;
};

// The table is built anew at each call because its pointers belong to the window of the moment; a
// static table would keep pointers into a destroyed window. A control that a data row names must
// be entered here first.
QWidget *WindowTest::control(const char *name)
{
    const QHash<QString, QWidget *> all = {
        {"button5", window->button5},
        {"textBox3", window->textBox3},
        {"comboBox1", window->comboBox1},
        {"RTS", window->RTS},
        {"comboBox2", window->comboBox2},
        {"progressBar1", window->progressBar1},
        {"groupBox1", window->groupBox1},
        {"textBox1", window->textBox1},
        {"button3", window->button3},
        {"groupBox2", window->groupBox2},
        {"textBox2", window->textBox2},
        {"Recive", window->Recive},
        {"Clearing", window->Clearing},
        {"textBox4", window->textBox4},
        {"CR", window->CR},
        {"LF", window->LF},
        {"StampZeit", window->StampZeit},
        {"TimeStamp", window->TimeStamp},
        {"PufferSave", window->PufferSave},
        {"TimerClr", window->TimerClr},
        {"Time", window->Time},
        {"button9", window->button9},
        {"button8", window->button8},
        {"label1", window->label1},
        {"label2", window->label2},
        {"label3", window->label3},
        {"label4", window->label4},
    };
    // For an unknown name value() returns a default-made pointer, which is null, so a misspelt row
    // fails at the caller's check.
    return all.value(QString::fromLatin1(name));
}

void WindowTest::title()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Serial Communikation"));
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
}

// One row for each control as the window first shows it. The row is named after the control, so a
// failure report says which one is wrong.
void WindowTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("ticked"); // -1: not a check box
    QTest::addColumn<QString>("container");

    // The container "window" stands for the form itself and has no entry in control(); controls()
    // treats it apart. Other containers must be names that control() knows.
    auto row = [](const char *name, const char *text, bool enabled, int ticked,
                  const char *container) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << enabled
                            << ticked << QString::fromLatin1(container);
    };
    row("button5", "Q:", true, -1, "window");
    row("textBox3", "", true, -1, "window");
    row("label1", "Port Name", true, -1, "window");
    row("comboBox1", "", true, -1, "window");
    row("RTS", "RTS", true, 0, "window");
    row("label2", "Baud Rate", true, -1, "window");
    row("comboBox2", "", true, -1, "window");
    row("label3", "Status", true, -1, "window");
    row("groupBox1", "SEND", true, -1, "window");
    // This field is disabled in its own right: its group box is expected to be enabled, so the
    // state can't come from the parent.
    row("textBox1", "", false, -1, "groupBox1");
    row("button3", "Send", false, -1, "window");
    row("groupBox2", "RECIVE", true, -1, "window");
    row("textBox2", "", true, -1, "groupBox2");
    row("Recive", "Recive OFF", false, -1, "groupBox2");
    row("Clearing", "Clear Buffer", false, -1, "window");
    row("textBox4", "10", true, -1, "window");
    row("label4", "Separator", true, -1, "window");
    row("CR", "CR", true, 1, "window");
    row("LF", "LF", true, 1, "window");
    row("StampZeit", "1 Sek.", true, -1, "window");
    row("TimeStamp", "Time stamp", true, 1, "window");
    row("PufferSave", "Save Buffer", false, -1, "window");
    row("TimerClr", "Clear:", true, -1, "window");
    row("Time", "0:0", true, -1, "window");
    row("button9", "Close Port", false, -1, "window");
    row("button8", "Open Port", true, -1, "window");
}

void WindowTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(int, ticked);
    QFETCH(QString, container);

    QWidget *w = control(name.toLatin1().constData());
    // QVERIFY leaves the function on failure, so the code below can use w without another null
    // check.
    QVERIFY(w);
    QString shown;
    // Different widget classes keep their visible text in different places, so the first cast that
    // succeeds picks the getter. Check boxes are QAbstractButtons as well and are served by this
    // first branch. A class that no branch knows leaves the text empty, which would match a row
    // expecting "".
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        shown = b->text();
    else if (auto *l = qobject_cast<QLineEdit *>(w))
        shown = l->text();
    else if (auto *c = qobject_cast<QComboBox *>(w))
        shown = c->currentText();
    else if (auto *l = qobject_cast<QLabel *>(w))
        shown = l->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        shown = g->title();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        shown = p->toPlainText();
    else if (auto *v = qobject_cast<ReceiveView *>(w))
        shown = v->text();
    QCOMPARE(shown, text);
    QCOMPARE(w->isEnabled(), enabled);
    // A row with -1 skips this. For 0 or 1 the control has to be a QCheckBox, as the cast result
    // is used straight away.
    if (ticked >= 0)
        QCOMPARE(qobject_cast<QCheckBox *>(w)->isChecked(), ticked == 1);
    QWidget *expectedParent = container == u"window" ? static_cast<QWidget *>(window.get())
                                                     : control(container.toLatin1().constData());
    // Checks the direct parent, so a control moved into or out of a group box fails even if it
    // looks the same on screen.
    QCOMPARE(w->parentWidget(), expectedParent);
}

// Checks what the lists offer and which fields can be edited. The order of the items counts too,
// since whole lists are compared. The baud list is filled although controls() expects its field to
// be empty at the start.
void WindowTest::comboBoxItems()
{
    auto items = [](QComboBox *box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    };
    QCOMPARE(items(window->comboBox2), QStringList({"9600", "19200", "4800", "2400", "115200"}));
    QCOMPARE(items(window->StampZeit),
             QStringList({"1 Sek.", "0.1 Sek.", "1 Min.", "DateTime", "DateTime ms"}));
    QVERIFY(window->comboBox1->isEditable());
    QVERIFY(window->comboBox2->isEditable());
    QVERIFY(window->StampZeit->isEditable());
    QVERIFY(window->textBox3->isReadOnly());
    QCOMPARE(window->progressBar1->value(), 0);
    QCOMPARE(window->progressBar1->maximum(), 100);
    // The cast gives both sides of the comparison the same type.
    QCOMPARE(Form1::ReadActive, quint8(0));
}

// Rows for the rule that an editable list keeps the text exactly as typed. Qt's combo boxes can
// complete a prefix or match an item without regard to case, so the typed texts are near misses:
// "960" begins "9600", "19" begins "19200", and "/DEV/TTYUSB0" differs from an item only in case.
void WindowTest::typedTextStaysAsTyped_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("typed"); // keys typed into the emptied field
    QTest::addColumn<int>("down");      // then Down presses (picks the next item)
    QTest::addColumn<int>("endKey");    // then this key
    QTest::addColumn<QString>("holds");
    // For the stamp unit: how a line received next starts ("" for other lists).
    QTest::addColumn<QString>("lineStart");

    const int tab = Qt::Key_Tab;
    const int ret = Qt::Key_Return;
    QTest::newRow("baud 960 tab") << "comboBox2"
                                  << "960" << 0 << tab << "960"
                                  << "";
    QTest::newRow("baud 19 tab") << "comboBox2"
                                 << "19" << 0 << tab << "19"
                                 << "";
    QTest::newRow("baud 1152 return") << "comboBox2"
                                      << "1152" << 0 << ret << "1152"
                                      << "";
    // One Down from no selection lands on index 0, which is "9600".
    QTest::newRow("baud picked") << "comboBox2"
                                 << "" << 1 << tab << "9600"
                                 << "";
    QTest::newRow("port bare prefix") << "comboBox1"
                                      << "/dev/ttyU" << 0 << tab << "/dev/ttyU"
                                      << "";
    QTest::newRow("port other case") << "comboBox1"
                                     << "/DEV/TTYUSB0" << 0 << ret << "/DEV/TTYUSB0"
                                     << "";
    // The unit has to match in case as well: "datetime" is not the item "DateTime", so the next
    // line starts with "0>" and not with a date.
    QTest::newRow("stamp datetime tab") << "StampZeit"
                                        << "datetime" << 0 << tab << "datetime"
                                        << "0>";
    QTest::newRow("stamp datetime return") << "StampZeit"
                                           << "datetime" << 0 << ret << "datetime"
                                           << "0>";
    QTest::newRow("stamp 1 min lower") << "StampZeit"
                                       << "1 min." << 0 << tab << "1 min."
                                       << "0>";
    QTest::newRow("stamp prefix D") << "StampZeit"
                                    << "D" << 0 << tab << "D"
                                    << "0>";
    // The counterpart to the near misses: the exact item text, typed and not picked, does switch
    // to the date stamp.
    QTest::newRow("stamp DateTime typed") << "StampZeit"
                                          << "DateTime" << 0 << tab << "DateTime"
                                          << "date";
    // Four Downs from index -1 give 0, 1, 2, 3, and item 3 is "DateTime".
    QTest::newRow("stamp picked") << "StampZeit"
                                  << "" << 4 << tab << "DateTime"
                                  << "date";
}

// Types into the list's field as a user would, ends the input with the row's key and checks that
// the text is unchanged. Rows with a lineStart go on to receive a line, which shows how the window
// understood the unit and not merely what the field displays.
void WindowTest::typedTextStaysAsTyped()
{
    QFETCH(QString, combo);
    QFETCH(QString, typed);
    QFETCH(int, down);
    QFETCH(int, endKey);
    QFETCH(QString, holds);
    QFETCH(QString, lineStart);

    // A port list whose entries the typed names resemble, whatever ports this machine has.
    window->comboBox1->insertItems(0,
                                   {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS0")});
    // A combo box that was empty makes an inserted item current. Index -1 undoes that, so the
    // field starts without a port.
    window->comboBox1->setCurrentIndex(-1);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *box = qobject_cast<QComboBox *>(control(combo.toLatin1().constData()));
    QVERIFY(box);
    QLineEdit *field = box->lineEdit();
    box->setFocus();
    // Select all and Delete go in as key presses, so the field is emptied by editing, and what it
    // holds later comes from this row alone.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    if (down > 0) {
        // Editing the text leaves the current index where it was, so the count of Downs needs a
        // fixed start. StampZeit begins at index 0, and four Downs from there would reach
        // "DateTime ms" instead of "DateTime".
        box->setCurrentIndex(-1);
        for (int i = 0; i < down; ++i)
            QTest::keyClick(field, Qt::Key_Down);
    }
    QTest::keyClicks(field, typed);
    // Tab leaves the field and Return confirms it. Both end the editing, which is when a combo box
    // may swap the typed text for an item.
    QTest::keyClick(field, Qt::Key(endKey));
    QCOMPARE(box->currentText(), holds);
    if (lineStart.isEmpty())
        return;
    window->TimeStamp->setChecked(true);
    // Receiving is turned on through the static flag before the bytes are fed, so that the line is
    // taken in and stamped.
    Form1::ReadActive = 1;
    feed(*window, "x\n");
    const QByteArray line = captured();
    // The date depends on the moment of the run, so only its form is checked. A counted line such
    // as "0>x" with CR and LF has 5 bytes, so more than 10 bytes and no "0>" at the front mean a
    // longer stamp.
    if (lineStart == u"date")
        QVERIFY2(line.size() > 10 && !line.startsWith("0>"), line.constData());
    else
        QVERIFY2(line.startsWith(lineStart.toLatin1()), line.constData());
}

void WindowTest::portListHoldsMachinePorts()
{
    // The window built on a machine with these ports lists them, in the system's order, each
    // with what the system knows of it for hovering and assistive technology; the field is empty.
    struct Expected {
        QString toolTip;
        QString accessibleDescription;
    };
    // The order is deliberately not alphabetical, with ttyUSB0 ahead of ttyACM0, so a list that
    // sorted its ports would fail. Between them the entries cover a port with nothing known, one
    // with two facts and one with a serial number alone.
    const QList<PortEntry> machine = {
        {QStringLiteral("/dev/ttyS0"), {}, {}, {}},
        {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USB-Serial"), QStringLiteral("FTDI"), {}},
        {QStringLiteral("/dev/ttyACM0"), {}, {}, QStringLiteral("A1B2")},
    };
    // The tool tip puts each fact on a line of its own, while the accessible description joins
    // them with a comma. A port with nothing known gets empty texts and no bare labels.
    const QList<Expected> expected = {
        {QString(), QString()},
        {QStringLiteral("Description: USB-Serial\nManufacturer: FTDI"),
         QStringLiteral("Description: USB-Serial, Manufacturer: FTDI")},
        {QStringLiteral("Serial number: A1B2"), QStringLiteral("Serial number: A1B2")},
    };
    // The source refers to the local list, so it must not stay set after this function returns.
    PortList::setDefaultSource([&] { return machine; });
    // The window from init() was built with the earlier source, so a second one is made, and the
    // assignment destroys the first.
    window = makeWindow();
    // Put back before the first check: a failing QCOMPARE returns at once, and later windows would
    // then read a list that no longer exists.
    PortList::setDefaultSource(&PortList::systemPorts);

    QCOMPARE(window->comboBox1->count(), int(machine.size()));
    for (int i = 0; i < window->comboBox1->count(); ++i) {
        QCOMPARE(window->comboBox1->itemData(i, Qt::DisplayRole).toString(), machine[i].name);
        QCOMPARE(window->comboBox1->itemData(i, Qt::ToolTipRole).toString(), expected[i].toolTip);
        QCOMPARE(window->comboBox1->itemData(i, Qt::AccessibleDescriptionRole).toString(),
                 expected[i].accessibleDescription);
    }
    QCOMPARE(window->comboBox1->currentText(), QString());
    QCOMPARE(window->comboBox1->currentIndex(), -1);
}

// Runs against the real machine, so it has no fixed names and compares separate readings of the
// same ports. It relies on the set of ports staying the same from init() to the last check. With
// no ports the loop is skipped and empty lists are compared.
void WindowTest::portEntriesDescribeTheirPorts()
{
    // The machine's ports as the list reads them: full device paths in the system's order, each
    // with what the system knows of that port.
    const QList<QSerialPortInfo> known = QSerialPortInfo::availablePorts();
    const QList<PortEntry> entries = PortList::systemPorts();
    QCOMPARE(entries.size(), known.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QVERIFY2(entries[i].name.startsWith(u'/'), qPrintable(entries[i].name));
        // systemLocation() is the full device path, whereas the port name Qt reports is the bare
        // name without its directory.
        QCOMPARE(entries[i].name, known[i].systemLocation());
        QCOMPARE(describePort(entries[i], QStringLiteral("\n")),
                 describePort(known[i], QStringLiteral("\n")));
    }
    // And the window built on this machine lists exactly those.
    QStringList listed;
    for (int i = 0; i < window->comboBox1->count(); ++i)
        listed << window->comboBox1->itemText(i);
    QCOMPARE(listed, SerialPort::GetPortNames(known));
}

// Rows with gaps in different places. An unknown part has to vanish with its label and its
// separator: "FTDI" alone gives "Manufacturer: FTDI" with no line break before or after it.
void WindowTest::portDescription_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("serialNumber");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all known") << "USB-Serial Controller"
                               << "Prolific"
                               << "A1B2"
                               << "Description: USB-Serial Controller\nManufacturer: "
                                  "Prolific\nSerial number: A1B2";
    QTest::newRow("manufacturer only") << ""
                                       << "FTDI"
                                       << ""
                                       << "Manufacturer: FTDI";
    QTest::newRow("serial number only") << ""
                                        << ""
                                        << "0042"
                                        << "Serial number: 0042";
    QTest::newRow("nothing known") << ""
                                   << ""
                                   << ""
                                   << "";
}

void WindowTest::portDescription()
{
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(QString, serialNumber);
    QFETCH(QString, expected);
    QCOMPARE(describePort(description, manufacturer, serialNumber, QStringLiteral("\n")), expected);
}

// Enlarges the window, compares each control with where it should have gone, then shrinks it again
// to see that nothing has drifted. The design size is also the minimum, so the layout is only ever
// stretched.
void WindowTest::resizedWindowGivesTheViewTheRoom()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QSize design = window->size();
    QCOMPARE(window->minimumSize(), design);
    // Geometries are relative to the parent, so a control inside groupBox2 is measured within the
    // group and not within the window.
    QHash<QWidget *, QRect> before;
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *w : all)
        before.insert(w, w->geometry());

    const int dx = 300;
    const int dy = 200;
    window->resize(design + QSize(dx, dy));
    // The window system may apply a new size later, so this waits for it before geometries are
    // read.
    QTRY_COMPARE(window->size(), design + QSize(dx, dy));
    // Names just the controls that react. adjusted() moves the right or bottom edge, so the
    // control grows; translated() shifts it at the same size. textBox3, for example, gets 300
    // wider, while button8 moves 300 to the right.
    const QHash<QWidget *, QRect> moved = {
        {window->textBox3, before[window->textBox3].adjusted(0, 0, dx, 0)},
        {window->groupBox2, before[window->groupBox2].adjusted(0, 0, dx, dy)},
        {window->textBox2, before[window->textBox2].adjusted(0, 0, dx, dy)},
        {window->Recive, before[window->Recive].translated(0, dy)},
        {window->hexView, before[window->hexView].adjusted(0, 0, dx, dy)},
        {window->terminalView, before[window->terminalView].adjusted(0, 0, dx, dy)},
        {window->RowGap, before[window->RowGap].translated(0, dy)},
        {window->RowEnd, before[window->RowEnd].translated(0, dy)},
        {window->HexBox, before[window->HexBox].translated(0, dy)},
        {window->ShowSent, before[window->ShowSent].translated(0, dy)},
        {window->KeysToDevice, before[window->KeysToDevice].translated(0, dy)},
        {window->button9, before[window->button9].translated(dx, 0)},
        {window->button8, before[window->button8].translated(dx, 0)},
    };
    // Controls missing from the table fall back to their old place, so one that moves unexpectedly
    // fails too. Deeper widgets, such as the field inside a combo box, are left out here because
    // their owner lays them out.
    for (QWidget *w : all) {
        if (w->parentWidget() == window.get() || w->parentWidget() == window->groupBox2)
            QCOMPARE(w->geometry(), moved.value(w, before[w]));
    }
    // The view fills its group, with the Recive button below it, inside the group.
    const QRect group = window->groupBox2->rect();
    // The view keeps its distance from the group's right edge. QRect::right() is the last pixel
    // inside, hence the 1. With a group 400 wide and the view ending at 390, the gap is 399 - 390
    // = 9, and after growing it is 699 - 690 = 9, equal to 700 - 300 - 390 - 1.
    QCOMPARE(group.right() - window->textBox2->geometry().right(),
             window->groupBox2->width() - dx - before[window->textBox2].right() - 1);
    QVERIFY(window->Recive->geometry().top() > window->textBox2->geometry().bottom());
    QVERIFY(group.contains(window->Recive->geometry()));
    QCOMPARE(window->width() - window->button8->geometry().right(),
             design.width() - before[window->button8].right());

    window->resize(design);
    QTRY_COMPARE(window->size(), design);
    // Back at the design size every widget is compared, the nested ones included.
    for (QWidget *w : all)
        QCOMPARE(w->geometry(), before[w]);
}

// Minutes may pass 99, and neither part is padded with zeros, so the text runs from three
// characters to five in these rows.
void WindowTest::clockGrowsWithItsText_data()
{
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("text");
    QTest::newRow("10:10") << 10 << 10 << "10:10";
    QTest::newRow("125:0") << 125 << 0 << "125:0";
    QTest::newRow("back to 0:0") << 0 << 0 << "0:0";
}

void WindowTest::clockGrowsWithItsText()
{
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QString, text);

    const QRect start = window->Time->geometry();
    // The clock's parts are static, so they are set through the class. One tick from SekDiv10 0 is
    // expected to show the minute and second just as they are set here.
    Form1::Minute = minute;
    Form1::Second = second;
    Form1::SekDiv10 = 0;
    window->timer1_Tick();
    QCOMPARE(window->Time->text(), text);
    // The whole text fits, centred where the clock was placed.
    const QFontMetrics metrics(window->Time->font());
    // The inner area has to hold the text as the font measures it, otherwise the label would cut
    // it off.
    QVERIFY(window->Time->contentsRect().width() >= metrics.horizontalAdvance(text));
    QVERIFY(window->Time->width() >= window->Time->sizeHint().width());
    // Growth by an odd number of pixels can't be split evenly between the two sides, so the centre
    // may be one pixel off.
    QVERIFY(qAbs(window->Time->geometry().center().x() - start.center().x()) <= 1);
    QCOMPARE(window->Time->y(), start.y());
}

// What a screen reader is told about a control. An empty name or description means that it isn't
// compared, not that it must be empty: StampZeit and Time are checked by description only.
void WindowTest::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    // The role travels as an int, and the test casts the interface's role the same way.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("description");

    auto row = [](const char *name, QAccessible::Role role, const char *accName,
                  const char *description) {
        QTest::newRow(name) << QString::fromLatin1(name) << int(role)
                            << QString::fromLatin1(accName) << QString::fromLatin1(description);
    };
    row("button8", QAccessible::Button, "Open Port", "");
    row("Recive", QAccessible::Button, "Recive OFF", "");
    row("CR", QAccessible::CheckBox, "CR", "");
    row("TimeStamp", QAccessible::CheckBox, "Time stamp", "");
    row("comboBox1", QAccessible::ComboBox, "Port Name", "");
    row("comboBox2", QAccessible::ComboBox, "Baud Rate", "");
    row("textBox4", QAccessible::EditableText, "Separator", "");
    row("progressBar1", QAccessible::ProgressBar, "Status", "");
    row("textBox3", QAccessible::EditableText, "Status line", "");
    row("textBox1", QAccessible::EditableText, "Send text", "");
    row("textBox2", QAccessible::EditableText, "Received lines", "");
    row("StampZeit", QAccessible::ComboBox, "", "Stamp unit");
    row("Time", QAccessible::StaticText, "", "Clock");
}

void WindowTest::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, accessibleName);
    QFETCH(QString, description);

    // Qt keeps and owns the interface it returns, so it is not deleted here.
    QAccessibleInterface *iface =
        QAccessible::queryAccessibleInterface(control(name.toLatin1().constData()));
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    if (!accessibleName.isEmpty())
        QCOMPARE(iface->text(QAccessible::Name), accessibleName);
    if (!description.isEmpty())
        QCOMPARE(iface->text(QAccessible::Description), description);
}

// The received text has to reach assistive technology both through the text interface and as the
// control's value.
void WindowTest::viewReadableByAssistiveTechnology()
{
    switchOn(*window);
    feed(*window, "first\nsecond\n");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window->textBox2);
    // Read-only, but focusable for reading.
    QVERIFY(iface->state().readOnly);
    QVERIFY(!iface->state().editable);
    QVERIFY(iface->state().focusable);
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    // The newest line comes first. The length is 10 for "0>second" with CR and LF plus 9 for
    // "0>first" with its own, 19 characters in all.
    const QString expected = QStringLiteral("0>second\r\n0>first\r\n");
    QCOMPARE(text->characterCount(), int(expected.size()));
    QCOMPARE(text->text(0, text->characterCount()), expected);
    QCOMPARE(iface->text(QAccessible::Value), expected);
}

void WindowTest::tabOrderFollowsIndexes()
{
    // Tab from the status line through the enabled controls, as a keyboard user would.
    window->show();
    // Waits for the window to be active and not merely exposed, because focusWidget() is null
    // while the application has no active window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->textBox3->setFocus();
    QList<QWidget *> seen{window->textBox3};
    // 26 steps plus the starting point make 27 entries. The expected list ends on textBox3 again,
    // so it proves that the ring closes and that no control holds on to Tab.
    for (int i = 0; i < 26; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        // If the focus is in the inner field of an editable list, the list itself is recorded,
        // since that is what the expected order names.
        if (auto *box = qobject_cast<QComboBox *>(w->parentWidget()))
            w = box;
        seen << w;
    }
    // The log's box follows the (disabled) Save Buffer, beside which it sits; the line's own
    // settings follow their groups: the send's after Send, the port's after RTS; how hex rows
    // end sits left of the (disabled) receive switch, the hex view's row gap, console mode, the
    // hex view's tick box, the terminal's and Show sent follow it, as they sit; Plot... follows Q:,
    // along the status line.
    const QList<QWidget *> expected = {
        window->textBox3,    window->LogToFile, window->comboBox1,    window->comboBox2,
        window->LineEnd,     window->Escapes,   window->HexSend,      window->textBox2,
        window->RowEnd,      window->RowGap,    window->KeysToDevice, window->HexBox,
        window->TerminalBox, window->ShowSent,  window->button8,      window->button5,
        window->PlotButton,  window->LF,        window->CR,           window->textBox4,
        window->TimeStamp,   window->StampZeit, window->RTS,          window->DTR,
        window->FrameList,   window->TimerClr,  window->textBox3};
    QCOMPARE(seen, expected);
}

void WindowTest::statusLineEmptiedByQ()
{
    window->textBox3->setText(QStringLiteral("Port not found"));
    QTest::mouseClick(window->button5, Qt::LeftButton);
    QCOMPARE(window->textBox3->text(), QString());
    // A second click finds the line empty already and must leave it so, without bringing the
    // message back.
    QTest::mouseClick(window->button5, Qt::LeftButton);
    QCOMPARE(window->textBox3->text(), QString());
}

void WindowTest::clearBufferFromItsButton()
{
    switchOn(*window);
    feed(*window, "abc\n");
    QVERIFY(window->Clearing->isEnabled());
    // A message is placed on the status line first, to show that clearing the buffer removes it as
    // well.
    window->textBox3->setText(QStringLiteral("Separator not valid"));
    QTest::mouseClick(window->Clearing, Qt::LeftButton);
    // The counter is unsigned, hence 0u. It has to fall to zero together with the shown text, and
    // the two buttons that need a filled buffer are switched off again.
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, 0u);
    QCOMPARE(window->textBox2->text(), QString());
    QCOMPARE(window->textBox3->text(), QString());
    QVERIFY(!window->Clearing->isEnabled());
    QVERIFY(!window->PufferSave->isEnabled());
}

void WindowTest::logBoxInFreeSpace()
{
    // Below Save Buffer, inside the window at its design size, over no other control.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCheckBox *box = window->LogToFile;
    QCOMPARE(box->text(), QStringLiteral("Log to file"));
    QVERIFY(!box->isChecked());
    QVERIFY(box->isEnabled());
    QCOMPARE(box->accessibleName(), QStringLiteral("Log to file"));
    QVERIFY(!box->toolTip().isEmpty());
    QVERIFY(window->rect().contains(box->geometry()));
    // bottom() is the last row inside the button, so this alone would let the two share one row.
    // The loop below rules that out.
    QVERIFY(box->geometry().top() >= window->PufferSave->geometry().bottom());
    // Direct children share the window's coordinates, so their rectangles can be compared. Hidden
    // ones are skipped because they keep a geometry without covering anything.
    for (QWidget *w : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w != box && w->isVisible())
            QVERIFY2(!w->geometry().intersects(box->geometry()), qPrintable(w->objectName()));
    }
}

namespace {

// What may be going on when the window is asked to close.
enum Busy : int {
    // Each value is one bit, so a row can combine several: UnreadSend | OpenAtClose | StuckLog is
    // 8 + 16 + 1 = 25, and the test picks them apart with &.
    StuckLog = 1,     // a log whose FIFO nobody reads
    LostDevice = 2,   // a device that went away, watched for its return
    Flooded = 4,      // the port open while the device floods it
    UnreadSend = 8,   // a send the device does not read, the port closed after it
    OpenAtClose = 16, // with UnreadSend: the port still open
    LongSend = 32,    // a send going on that the device does not read
};

} // namespace

void WindowTest::endsSoonAfterClose_data()
{
    QTest::addColumn<int>("busy");
    QTest::newRow("log to a stuck disk") << int(StuckLog);
    QTest::newRow("lost device watched") << int(LostDevice);
    QTest::newRow("flood") << int(Flooded);
    QTest::newRow("send unread, port closed") << int(UnreadSend);
    QTest::newRow("send unread, port open") << int(UnreadSend | OpenAtClose);
    QTest::newRow("send going on") << int(LongSend);
    QTest::newRow("flood, stuck log") << int(Flooded | StuckLog);
    QTest::newRow("send unread, stuck log") << int(UnreadSend | StuckLog);
    QTest::newRow("send unread, port open, stuck log") << int(UnreadSend | OpenAtClose | StuckLog);
    // The unread send's port is closed before the lost device is opened, which lets the same
    // serialPort1 serve both. That is why OpenAtClose is not part of this row.
    QTest::newRow("send unread, stuck log, lost device") << int(UnreadSend | StuckLog | LostDevice);
}

// Builds up the chosen troubles one after another, closes the window and measures how long it
// takes to go. Each trouble is waited for until it has really set in, otherwise the close would be
// timed against an idle window.
void WindowTest::endsSoonAfterClose()
{
    QFETCH(int, busy);
    window->TimeStamp->setChecked(false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int fifoReader = -1;
    if (busy & StuckLog) {
        // Takes the first bytes, then nothing.
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The reading end is opened before the log starts, because opening a FIFO for writing
        // blocks or fails while nobody has it open for reading. O_NONBLOCK lets this open return
        // at once although there is no writer yet.
        fifoReader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(fifoReader >= 0);
        QVERIFY(window->startLog(fifo, Form1::LogMode::Replace));
        switchOn(*window);
        // Nothing is read from the FIFO, so once its buffer is full the log can't get rid of the
        // remaining lines.
        feed(*window, numberedLines(30000));
    }
    PtyDevice device;
    QVERIFY(device.isValid());
    // Declared after the device, so it is destroyed before it.
    std::unique_ptr<Flood> flood;
    if (busy & Flooded) {
        openPort(*window, device.slavePath(), QStringLiteral("115200"));
        VERIFY_PORT_OPEN(*window);
        switchOn(*window);
        flood = std::make_unique<Flood>(device, numberedLines(200000));
        // The stuck log may already have fed lines, so the wait counts from the present value and
        // not from zero. 4096 more show that the flood is arriving when the close comes.
        const quint32 before = Form1::StelleInEmpfangsDatenPuffer;
        QTRY_VERIFY_WITH_TIMEOUT(Form1::StelleInEmpfangsDatenPuffer > before + 4096, 10000);
    }
    if (busy & (UnreadSend | LongSend)) {
        // Opens the port only if an earlier step has not, so a send could also be combined with
        // the flood on the same port.
        if (!window->serialPort1->IsOpen()) {
            openPort(*window, device.slavePath(), QStringLiteral("115200"));
            VERIFY_PORT_OPEN(*window);
        }
    }
    if (busy & UnreadSend) {
        // It all goes into the driver, and the device reads none of it: what Close leaves to
        // drain.
        QVERIFY(window->serialPort1->Write(QByteArray(1000, 'x')));
        QTRY_VERIFY_WITH_TIMEOUT(!window->serialPort1->Sending(), 10000);
        if (!(busy & OpenAtClose))
            QTest::mouseClick(window->button9, Qt::LeftButton);
    }
    if (busy & LongSend) {
        // More than the line holds: the rest waits in the port.
        QVERIFY(window->serialPort1->Write(QByteArray(200000, 'x')));
        // Waits until part of the send has gone out, so the close falls in the middle of it and
        // not before its start.
        QTRY_VERIFY_WITH_TIMEOUT(window->serialPort1->SendWritten() > 0, 10000);
    }

    PluggableDevice board;
    if (busy & LostDevice) {
        QVERIFY(board.plug());
        openPort(*window, board.linkPath(), QStringLiteral("115200"));
        VERIFY_PORT_OPEN(*window);
        board.unplug();
        // The window must have noticed the loss first: until then it would be closing an ordinary
        // open port and not watching for a lost one.
        QTRY_COMPARE_WITH_TIMEOUT(window->textBox3->text(), QStringLiteral("Port lost"), 10000);
    }

    // Closed as a window manager asks it to, the window goes, and soon: its promise is about
    // two seconds, the slack is for a loaded machine.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // With WA_DeleteOnClose the window deletes itself, so the unique_ptr has to let go or it would
    // be deleted twice. QPointer doesn't own it and turns null when the window is destroyed, which
    // is how its end is seen.
    const QPointer<Form1> closing = window.release();
    QElapsedTimer clock;
    clock.start();
    // close() returns true if the window accepted the request. The deletion follows later from the
    // event loop, so the next line has to keep that loop running.
    QVERIFY(closing->close());
    QTRY_VERIFY_WITH_TIMEOUT(closing.isNull(), 10000);
    // The wait above allows more time than this limit, so a close that is merely slow fails here
    // with its time in milliseconds, while one that hangs fails at the wait.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));

    // What it left behind ends by itself once what held it lets go.
    if (flood)
        flood->stop();
    // With its last reader gone, a write to the FIFO fails instead of blocking, which frees a log
    // writer that was stuck in it.
    if (fifoReader >= 0)
        ::close(fifoReader);
    // The log's thread may outlive the window, so its end is waited for here. Rows without a log
    // pass at once if no such thread is running.
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed("log writer"), 0, 10000);
}

// Makes the main function, with a QApplication since the tests use widgets. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
