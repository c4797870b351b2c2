// The port list follows the machine: devices that come and go while the drop-down is closed,
// what is known of each adapter beside its name, new ones first, busy and absent ones marked.
// The machine's list is stood in for by a folder of the test's own, whose links to a
// pseudo-terminal the list is told of; the folder's change notifications are real.
#include "app/Form1.h"
#include "app/PortList.h"
#include "serial/platform/Platform.h"
#include "support/PtyDevice.h"
#include "support/WindowFixture.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr int WaitMs = 10000;

QStringList itemTexts(const QComboBox &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.itemText(i);
    return texts;
}

int marksOf(const PortList &list, const QString &name)
{
    const int row = list.findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return row < 0 ? -1 : list.itemData(row, PortList::MarksRole).toInt();
}

} // namespace

class PortListTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void followsDevicesWhileClosed();
    void newComeFirst();
    void entryDetails_data();
    void entryDetails();
    void busyWhileAnotherHoldsIt();
    void pollsWhereNothingIsWatched();

private:
    // The names the list is told of: the links in the test's folder, in name order, each with
    // the description the test gave it.
    QList<PortEntry> linked() const;
    bool plug(const QString &name);
    void unplug(const QString &name);

    std::unique_ptr<Form1> window;
    std::unique_ptr<PtyDevice> device;
    std::unique_ptr<QTemporaryDir> folder;
    QHash<QString, QString> descriptions;
    PortList *list = nullptr;
};

void PortListTest::init()
{
    window = makeWindow();
    device = std::make_unique<PtyDevice>();
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(device->isValid());
    QVERIFY(folder->isValid());
    descriptions.clear();
    list = window->comboBox1;
    list->setSource([this] { return linked(); });
    list->setWatchedFolders({folder->path()});
    list->refresh();
    QVERIFY(!list->isPolling());
}

void PortListTest::cleanup()
{
    window.reset();
    device.reset();
    folder.reset();
}

QList<PortEntry> PortListTest::linked() const
{
    QList<PortEntry> entries;
    const QDir dir(folder->path());
    for (const QFileInfo &info : dir.entryInfoList(QDir::System | QDir::Files, QDir::Name))
        entries << named(info.absoluteFilePath(), descriptions.value(info.fileName()));
    return entries;
}

bool PortListTest::plug(const QString &name)
{
    return QFile::link(device->slavePath(), folder->filePath(name));
}

void PortListTest::unplug(const QString &name)
{
    QFile::remove(folder->filePath(name));
}

void PortListTest::followsDevicesWhileClosed()
{
    const QString path = folder->filePath(QStringLiteral("ttyUSB7"));
    list->setEditText(QStringLiteral("/dev/ttyT"));
    list->lineEdit()->setCursorPosition(5);
    QSignalSpy textChanges(list, &QComboBox::currentTextChanged);

    // Plugged in while the drop-down is closed: there, marked new, and the typed text untouched.
    descriptions.insert(QStringLiteral("ttyUSB7"), QStringLiteral("CP2102N USB to UART"));
    QVERIFY(plug(QStringLiteral("ttyUSB7")));
    QTRY_COMPARE_WITH_TIMEOUT(itemTexts(*list), QStringList{path}, WaitMs);
    QVERIFY(!list->view()->isVisible());
    QCOMPARE(marksOf(*list, path), int(PortList::New));
    QCOMPARE(list->currentText(), QStringLiteral("/dev/ttyT"));
    QCOMPARE(list->lineEdit()->cursorPosition(), 5);
    QCOMPARE(textChanges.count(), 0);

    // Unplugged: gone, the text still as typed.
    unplug(QStringLiteral("ttyUSB7"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, WaitMs);
    QCOMPARE(list->currentText(), QStringLiteral("/dev/ttyT"));

    // Chosen and then unplugged: still chosen, marked absent in the list and in the field.
    QVERIFY(plug(QStringLiteral("ttyUSB7")));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, WaitMs);
    list->setCurrentIndex(0);
    QVERIFY(!list->lineEdit()->font().italic());
    unplug(QStringLiteral("ttyUSB7"));
    QTRY_COMPARE_WITH_TIMEOUT(marksOf(*list, path), int(PortList::Absent), WaitMs);
    QCOMPARE(list->currentText(), path);
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(list->lineEdit()->font().italic());
    QVERIFY(list->toolTip().contains(QStringLiteral("[absent]")));
    QVERIFY(list->accessibleDescription().contains(QStringLiteral("[absent]")));

    // Back again: a plain new entry, still the one chosen.
    QVERIFY(plug(QStringLiteral("ttyUSB7")));
    QTRY_COMPARE_WITH_TIMEOUT(marksOf(*list, path), int(PortList::New), WaitMs);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), path);
    QVERIFY(!list->lineEdit()->font().italic());

    // Chosen, the port opens by the name the list gives.
    window->comboBox2->setEditText(QStringLiteral("9600"));
    QTest::mouseClick(window->button8, Qt::LeftButton);
    QCOMPARE(window->textBox3->text(), QString());
    verifyOpenState(*window, true);
}

void PortListTest::newComeFirst()
{
    // Present at the start: in the system's order, not new.
    QVERIFY(plug(QStringLiteral("ttyS1")));
    QVERIFY(plug(QStringLiteral("ttyS0")));
    list->setSource([this] { return linked(); });
    list->refresh();
    const QString s0 = folder->filePath(QStringLiteral("ttyS0"));
    const QString s1 = folder->filePath(QStringLiteral("ttyS1"));
    QCOMPARE(itemTexts(*list), (QStringList{s0, s1}));
    QCOMPARE(marksOf(*list, s0), 0);
    // Each that came later goes first, the latest on top.
    QVERIFY(plug(QStringLiteral("ttyACM0")));
    const QString acm = folder->filePath(QStringLiteral("ttyACM0"));
    QTRY_COMPARE_WITH_TIMEOUT(itemTexts(*list), (QStringList{acm, s0, s1}), WaitMs);
    QVERIFY(plug(QStringLiteral("ttyUSB0")));
    const QString usb = folder->filePath(QStringLiteral("ttyUSB0"));
    QTRY_COMPARE_WITH_TIMEOUT(itemTexts(*list), (QStringList{usb, acm, s0, s1}), WaitMs);
    // One of the start's, unplugged and plugged again, is new as well.
    unplug(QStringLiteral("ttyS1"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, WaitMs);
    QVERIFY(plug(QStringLiteral("ttyS1")));
    QTRY_COMPARE_WITH_TIMEOUT(itemTexts(*list), (QStringList{s1, usb, acm, s0}), WaitMs);
    QCOMPARE(marksOf(*list, s1), int(PortList::New));
    QCOMPARE(marksOf(*list, s0), 0);
}

void PortListTest::entryDetails_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<QString>("tip");

    QTest::newRow("USB adapter")
        << "CP2102N USB to UART"
        << "Silicon Labs" << 0x10C4 << 0xEA60 << "01A2F3"
        << "CP2102N USB to UART (Silicon Labs) 10C4:EA60 SN 01A2F3"
        << "Description: CP2102N USB to UART\nManufacturer: Silicon Labs\nUSB ID: 10C4:EA60\n"
           "Serial number: 01A2F3";
    QTest::newRow("maker in description")
        << "FT232R USB UART by FTDI"
        << "FTDI" << 0x0403 << 0x6001 << ""
        << "FT232R USB UART by FTDI 0403:6001"
        << "Description: FT232R USB UART by FTDI\nManufacturer: FTDI\nUSB ID: 0403:6001";
    QTest::newRow("no USB") << ""
                            << "" << -1 << -1 << ""
                            << ""
                            << "";
    QTest::newRow("serial only") << ""
                                 << "" << -1 << -1 << "A50285BI"
                                 << "SN A50285BI"
                                 << "Serial number: A50285BI";
}

void PortListTest::entryDetails()
{
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(QString, serial);
    QFETCH(QString, drawn);
    QFETCH(QString, tip);

    // Told of at the start, so not new; the name stays the item's text.
    PortEntry entry = named(QStringLiteral("/dev/ttyUSB9"), description);
    entry.manufacturer = manufacturer;
    entry.serialNumber = serial;
    entry.hasUsbIds = vendor >= 0;
    entry.vendorId = quint16(qMax(0, vendor));
    entry.productId = quint16(qMax(0, product));
    list->setSource([entry] { return QList<PortEntry>{entry}; });
    list->refresh();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->itemText(0), entry.name);
    QCOMPARE(list->itemData(0, PortList::DetailsRole).toString(), drawn);
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), tip);
    QCOMPARE(list->itemData(0, Qt::AccessibleDescriptionRole).toString(),
             QString(tip).replace(u'\n', QStringLiteral(", ")));
    // Read out as drawn.
    const QVariant spoken = list->itemData(0, Qt::AccessibleTextRole);
    QCOMPARE(spoken.toString(), drawn.isEmpty() ? QString() : entry.name + ", " + drawn);
    // The drop-down is wide enough for name and details together.
    const QFontMetrics fm(list->view()->font());
    QVERIFY(list->view()->minimumWidth() >=
            fm.horizontalAdvance(drawn.isEmpty() ? entry.name : entry.name + "   " + drawn));
    // Picked, the field's tool tip holds both.
    list->setCurrentIndex(0);
    QCOMPARE(list->toolTip(), drawn.isEmpty() ? entry.name : entry.name + "\n" + drawn);
    QCOMPARE(list->accessibleDescription(), drawn);
}

void PortListTest::busyWhileAnotherHoldsIt()
{
    if (Platform::Portable)
        QSKIP("Standard C++ and Qt cannot tell which process holds a device");
    QVERIFY(plug(QStringLiteral("ttyUSB3")));
    const QString path = folder->filePath(QStringLiteral("ttyUSB3"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, WaitMs);
    QVERIFY(!(marksOf(*list, path) & PortList::Busy));
    // Another program opens the device: busy the next time the list is read.
    QProcess holder;
    holder.setStandardInputFile(device->slavePath());
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            list->refresh();
            return bool(marksOf(*list, path) & PortList::Busy);
        }(),
        WaitMs);
    QVERIFY(list->itemData(0, PortList::DetailsRole).toString().contains(u"[busy]"));
    holder.kill();
    holder.waitForFinished();
    list->refresh();
    QVERIFY(!(marksOf(*list, path) & PortList::Busy));
}

void PortListTest::pollsWhereNothingIsWatched()
{
    list->setWatchedFolders({folder->filePath(QStringLiteral("not-there"))});
    QVERIFY(list->isPolling());
    list->setPollInterval(50);
    QVERIFY(plug(QStringLiteral("ttyUSB1")));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, WaitMs);
    unplug(QStringLiteral("ttyUSB1"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, WaitMs);
}

QTEST_MAIN(PortListTest)
#include "tst_portlist.moc"
