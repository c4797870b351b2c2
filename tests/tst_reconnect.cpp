#include "app/Form1.h"
#include "serial/DeviceWatcher.h"
#include "serial/SerialPort.h"
#include "serial/platform/Platform.h"
#include "support/PluggableDevice.h"
#include "support/PtyDevice.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// Fails the test instead of hanging CI when a wait never ends.
constexpr int WaitMs = 10000;

} // namespace

// The device goes away while the port is open and comes back: the window waits for it and
// opens it again by itself.
class ReconnectTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void returnRestoresReceiveSwitch_data();
    void returnRestoresReceiveSwitch();
    void closePortEndsWaiting();
    void windowClosedWhileWaiting();
    void hundredUnplugPlugCycles();
    void flappingDevice();
    void strangeReturns();
    void settingsEditedWhileWaiting();
    void stableNameFollowedToNewNode();
    void refusedAtFirst_data();
    void refusedAtFirst();
    void reopenFailingShowsWhy();
    void bareNamesBecomePaths_data();
    void bareNamesBecomePaths();

private:
    void openLink();
    void unplugAndWait();
    bool waitOpen();
    // Every control that shows the waiting state; the receive switch keeps its text.
    void verifyWaitingState();
    // Makes `change` and returns once the window has looked at it: a watch of the test's own on
    // the board's folder reports it, and the window's watch there got the same report in the
    // same round of the event loop.
    bool seenByWindow(const std::function<void()> &change);
    // The folders the window watches for the device's return.
    QStringList watchedFolders() const;

    std::unique_ptr<Form1> window;
    std::unique_ptr<PluggableDevice> board;
};

void ReconnectTest::init()
{
    window = makeWindow();
    // The capture then holds exactly what the device sent, each line ending in "\n".
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    board = std::make_unique<PluggableDevice>();
    QVERIFY(board->isValid());
    QVERIFY(board->plug());
}

void ReconnectTest::cleanup()
{
    window.reset();
    board.reset();
}

void ReconnectTest::openLink()
{
    openPort(*window, board->linkPath(), QStringLiteral("115200"));
    verifyOpenState(*window, true);
}

void ReconnectTest::unplugAndWait()
{
    board->unplug();
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Port lost"; }, WaitMs));
    QVERIFY(!statusReason(*window).isEmpty());
    verifyWaitingState();
}

bool ReconnectTest::waitOpen()
{
    return QTest::qWaitFor([&] { return window->progressBar1->value() == 100; }, WaitMs);
}

void ReconnectTest::verifyWaitingState()
{
    Test::verifyWaitingState(*window);
}

bool ReconnectTest::seenByWindow(const std::function<void()> &change)
{
    QFileSystemWatcher witness({board->folder()});
    QSignalSpy seen(&witness, &QFileSystemWatcher::directoryChanged);
    change();
    return QTest::qWaitFor([&] { return !seen.isEmpty(); }, WaitMs);
}

QStringList ReconnectTest::watchedFolders() const
{
    const auto *watcher = window->deviceWatcher->findChild<QFileSystemWatcher *>();
    return watcher ? watcher->directories() : QStringList();
}

void ReconnectTest::returnRestoresReceiveSwitch_data()
{
    QTest::addColumn<bool>("receiving");
    QTest::newRow("switch on") << true;
    QTest::newRow("switch off") << false;
}

void ReconnectTest::returnRestoresReceiveSwitch()
{
    QFETCH(bool, receiving);
    openLink();
    switchOn(*window);
    QVERIFY(board->device().write("before\nhalf"));
    QVERIFY(QTest::qWaitFor([] { return captured() == "before\nhalf"; }, WaitMs));
    if (!receiving)
        window->button4_Click();

    unplugAndWait();
    QCOMPARE(Form1::ReadActive, quint8(receiving ? 1 : 0));
    // The board prints its banner as soon as it is back, before the window has reopened it.
    QVERIFY(board->plug());
    ReadWatch banner(*window, board->device());
    QVERIFY(board->device().write("banner\n"));
    QVERIFY(waitOpen());
    verifyOpenState(*window, true);
    QCOMPARE(window->textBox3->text(), QStringLiteral("Port reopened"));
    QCOMPARE(window->Recive->text(),
             receiving ? QStringLiteral("Recive ON") : QStringLiteral("Recive OFF"));

    if (receiving) {
        // The half line stays pending; the new connection's bytes follow it.
        QVERIFY(QTest::qWaitFor([] { return captured() == "before\nhalfbanner\n"; }, WaitMs));
    } else {
        // The banner came while the switch was off: it is read and dropped.
        QVERIFY(banner.taken());
        QCOMPARE(captured(), QByteArray("before\nhalf"));
        window->button4_Click();
        QVERIFY(board->device().write("after\n"));
        QVERIFY(QTest::qWaitFor([] { return captured().endsWith("after\n"); }, WaitMs));
        QCOMPARE(captured(), QByteArray("before\nhalfafter\n"));
    }
    // The port talks to the new device both ways.
    window->textBox1->setPlainText(QStringLiteral("AT"));
    window->button3_Click();
    QCOMPARE(board->device().read(3), QByteArray("AT\n"));
}

void ReconnectTest::closePortEndsWaiting()
{
    openLink();
    switchOn(*window);
    unplugAndWait();
    QTest::mouseClick(window->button9, Qt::LeftButton);
    verifyOpenState(*window, false);
    QCOMPARE(window->Recive->text(), QStringLiteral("Recive OFF"));
    // Nothing is watched any more, and the return, seen, opens nothing.
    QVERIFY(!window->deviceWatcher->isWaiting());
    QCOMPARE(watchedFolders(), QStringList());
    QVERIFY(seenByWindow([&] { QVERIFY(board->plug()); }));
    verifyOpenState(*window, false);
    // Opening by hand works as ever.
    openLink();
}

void ReconnectTest::windowClosedWhileWaiting()
{
    openLink();
    switchOn(*window);
    unplugAndWait();
    window.reset();
    // A device that comes back now finds no window and no watch.
    QVERIFY(seenByWindow([&] { QVERIFY(board->plug()); }));
}

void ReconnectTest::hundredUnplugPlugCycles()
{
    openLink();
    switchOn(*window);
    QByteArray expected;
    for (int cycle = 0; cycle < 100; ++cycle) {
        const QByteArray line = "cycle " + QByteArray::number(cycle) + "\n";
        expected += line;
        QVERIFY(board->device().write(line));
        QVERIFY2(QTest::qWaitFor([&] { return captured() == expected; }, WaitMs),
                 qPrintable(QStringLiteral("cycle %1").arg(cycle)));
        board->unplug();
        QVERIFY(QTest::qWaitFor([&] { return !window->serialPort1->IsOpen(); }, WaitMs));
        QVERIFY(board->plug());
        QVERIFY2(waitOpen(), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
    }
    QCOMPARE(captured(), expected);
    QCOMPARE(Form1::ReadActive, quint8(1));
}

void ReconnectTest::flappingDevice()
{
    openLink();
    switchOn(*window);
    unplugAndWait();
    // A cable that makes and breaks contact: the device is there for a moment only.
    for (int i = 0; i < 30; ++i) {
        QVERIFY(board->plug());
        QTest::qWait(i % 3);
        board->unplug();
        QTest::qWait(i % 2);
    }
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Port lost"; }, WaitMs));
    verifyWaitingState();
    // Then it stays.
    QVERIFY(board->plug());
    QVERIFY(waitOpen());
    QVERIFY(board->device().write("steady\n"));
    QVERIFY(QTest::qWaitFor([] { return captured().endsWith("steady\n"); }, WaitMs));
    QVERIFY(!captured().contains("steady\nsteady"));
}

void ReconnectTest::strangeReturns()
{
    openLink();
    switchOn(*window);
    unplugAndWait();
    const QString link = board->linkPath();
    const QString folder = board->folder();

    // A link that points nowhere.
    QVERIFY(seenByWindow(
        [&] { QVERIFY(QFile::link(QStringLiteral("/dev/no-such-serial-device"), link)); }));
    verifyWaitingState();
    QVERIFY(QFile::remove(link));
    // A regular file in its place.
    QVERIFY(seenByWindow([&] {
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a device");
    }));
    verifyWaitingState();
    QVERIFY(QFile::remove(link));
    // A folder in its place.
    QVERIFY(seenByWindow([&] { QVERIFY(QDir().mkdir(link)); }));
    verifyWaitingState();
    // The folder that holds the names goes away, and comes back with the device.
    QVERIFY(seenByWindow([&] { QVERIFY(QDir(folder).removeRecursively()); }));
    verifyWaitingState();
    QVERIFY(board->plug());
    QVERIFY(waitOpen());
    QCOMPARE(window->textBox3->text(), QStringLiteral("Port reopened"));
}

void ReconnectTest::settingsEditedWhileWaiting()
{
    openLink();
    switchOn(*window);
    unplugAndWait();
    window->comboBox1->setEditText(QStringLiteral("/dev/elsewhere"));
    window->comboBox2->setEditText(QStringLiteral("not a rate"));
    window->RTS->setChecked(true);
    QVERIFY(board->plug());
    QVERIFY(waitOpen());
    // Reopened as it was opened: no RTS complaint, no baud complaint.
    QCOMPARE(window->textBox3->text(), QStringLiteral("Port reopened"));
    QVERIFY(board->device().write("ok\n"));
    QVERIFY(QTest::qWaitFor([] { return captured() == "ok\n"; }, WaitMs));
}

void ReconnectTest::stableNameFollowedToNewNode()
{
    // The user opens the node itself; a stable link in the system's folder points at it.
    window->deviceWatcher->setStableNameFolder(board->folder());
    const QString firstNode = board->device().slavePath();
    openPort(*window, firstNode, QStringLiteral("115200"));
    verifyOpenState(*window, true);
    switchOn(*window);
    unplugAndWait();
    // Another device takes the old node's name meanwhile, so the board comes back elsewhere.
    std::vector<std::unique_ptr<PtyDevice>> others;
    while (others.size() < 64 && (others.empty() || others.back()->slavePath() != firstNode))
        others.push_back(std::make_unique<PtyDevice>());
    // Taking the lowest free number, they reach it unless another program on the machine took
    // it first: another device at the old name all the same.
    const bool ours = others.back()->slavePath() == firstNode;
    // The window watches the folder of the stable name only: the new node there is not seen.
    QCOMPARE(watchedFolders(), QStringList{board->folder()});
    verifyWaitingState();
    QVERIFY(board->plug());
    QVERIFY(waitOpen());
    QVERIFY(board->device().write("found\n"));
    QVERIFY(QTest::qWaitFor([] { return captured() == "found\n"; }, WaitMs));
    window->textBox1->setPlainText(QStringLiteral("AT"));
    window->button3_Click();
    QCOMPARE(board->device().read(3), QByteArray("AT\n"));
    if (ours)
        QCOMPARE(others.back()->readAll(50), QByteArray());
}

void ReconnectTest::refusedAtFirst_data()
{
    // The device comes back held by another program (as a node is refused until udev has set
    // its permissions): the window tries again for a while, then shows the refusal.
    // Refusing a port another program holds with flock() is Linux's own: the portable build
    // opens it.
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("reopensOnLinux");
    QTest::addColumn<bool>("reopensPortable");
    QTest::newRow("released after 50 ms") << 50 << true << true;
    QTest::newRow("held for good") << -1 << false << true;
}

void ReconnectTest::refusedAtFirst()
{
    QFETCH(int, heldMs);
    QFETCH(bool, reopensOnLinux);
    QFETCH(bool, reopensPortable);
    const bool reopens = Platform::Portable ? reopensPortable : reopensOnLinux;
    openLink();
    switchOn(*window);
    unplugAndWait();
    int holder = -1;
    QVERIFY(board->plug([&](const QString &node) {
        holder = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NOCTTY);
        ::flock(holder, LOCK_EX | LOCK_NB);
    }));
    QVERIFY(holder >= 0);
    // Goes with the test, so it never fires after it.
    QTimer release;
    release.setSingleShot(true);
    connect(&release, &QTimer::timeout, [&holder] {
        ::close(holder);
        holder = -1;
    });
    if (heldMs >= 0)
        release.start(heldMs);
    if (reopens) {
        QVERIFY(waitOpen());
        QCOMPARE(window->textBox3->text(), QStringLiteral("Port reopened"));
        if (holder >= 0)
            ::close(holder);
    } else {
        QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Unauthorized Access"; },
                                WaitMs));
        QVERIFY(!statusReason(*window).isEmpty());
        verifyWaitingState();
        ::close(holder);
    }
}

void ReconnectTest::reopenFailingShowsWhy()
{
    openLink();
    switchOn(*window);
    unplugAndWait();
    // The user empties the status line meanwhile.
    window->button5_Click();
    QCOMPARE(statusReason(*window), QString());
    // The name comes back as a device that is no serial port: every try fails, and the status
    // line says again that the port is lost, now with why the last try failed.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), board->linkPath()));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Port lost"; }, WaitMs));
    QCOMPARE(window->textBox3->text(), QStringLiteral("Port lost"));
    QVERIFY(!statusReason(*window).isEmpty());
    verifyWaitingState();
    // The board itself comes back: it opens.
    QVERIFY(QFile::remove(board->linkPath()));
    QVERIFY(board->plug());
    QVERIFY(waitOpen());
    QCOMPARE(window->textBox3->text(), QStringLiteral("Port reopened"));
    QCOMPARE(statusReason(*window), QString());
}

void ReconnectTest::bareNamesBecomePaths_data()
{
    // A bare name is where the system keeps its devices: /dev on Linux. The portable build does
    // not know that, and keeps names it does not know (a Windows COM3) as they are.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("onLinux");
    QTest::addColumn<QString>("portable");
    QTest::newRow("a path") << "/dev/pts/7"
                            << "/dev/pts/7"
                            << "/dev/pts/7";
    QTest::newRow("a bare name unknown here") << "ttyNOPE42"
                                              << "/dev/ttyNOPE42"
                                              << "ttyNOPE42";
    QTest::newRow("a Windows name") << "COM3"
                                    << "/dev/COM3"
                                    << "COM3";
}

void ReconnectTest::bareNamesBecomePaths()
{
    QFETCH(QString, name);
    QFETCH(QString, onLinux);
    QFETCH(QString, portable);
    QCOMPARE(Platform::devicePath(name), Platform::Portable ? portable : onLinux);
    QCOMPARE(Platform::stableNameFolder().isEmpty(), Platform::Portable);
}

QTEST_MAIN(ReconnectTest)
#include "tst_reconnect.moc"
