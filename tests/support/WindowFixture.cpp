/*
 * Builds windows for tests, drives them as the reader or a user would, and checks the state they
 * show. The waiting helpers combine two signs, what the device still holds for the port and what
 * the window's thread has served, because bytes pass through the port thread in between. They run
 * or deliver this thread's events, so they belong on the window's thread.
 */
#include "support/WindowFixture.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "serial/HandOver.h"
#include "serial/SerialPort.h"

namespace Tervane::Test {

std::unique_ptr<Form1> makeWindow()
{
    auto window = std::make_unique<Form1>();
    window->obtainCaptureStorage();
    return window;
}

QByteArray captured()
{
    if (!Form1::EmpfangsDatenPuffer)
        return {};
    return QByteArray(reinterpret_cast<const char *>(Form1::EmpfangsDatenPuffer),
                      qsizetype(Form1::StelleInEmpfangsDatenPuffer));
}

// The 7 bytes of "before\n" go in as records of 4 and 3 with the default size. recordSize must be
// 1 to 4: there are four places, and 0 would never advance.
void feed(Form1 &window, const QByteArray &bytes, int recordSize)
{
    Form1::DatenVonSeriell record;
    quint8 *places[4] = {&record.ByteNr0, &record.ByteNr1, &record.ByteNr2, &record.ByteNr3};
    for (qsizetype i = 0; i < bytes.size(); i += recordSize) {
        const int n = int(qMin<qsizetype>(recordSize, bytes.size() - i));
        for (int k = 0; k < n; ++k)
            *places[k] = static_cast<quint8>(bytes[i + k]);
        // The record is reused, so after a short last one the places beyond n still hold older
        // bytes; this count marks the valid ones.
        record.AnzahlByteImPuffer = static_cast<quint8>(n);
        window.AddDataMethod(record);
    }
}

PortEntry named(const QString &name, const QString &description)
{
    PortEntry entry;
    entry.name = name;
    entry.description = description;
    return entry;
}

void openPort(Form1 &window, const QString &portName, const QString &baud)
{
    window.comboBox1->setEditText(portName);
    window.comboBox2->setEditText(baud);
    QTest::mouseClick(window.button8, Qt::LeftButton);
}

QString openFailure(Form1 &window)
{
    if (window.serialPort1->IsOpen())
        return QString();
    return QStringLiteral("the port is not open; status line \"%1\", reason \"%2\"")
        .arg(window.textBox3->text(), statusReason(window));
}

// A failed check returns from this function only, so the caller carries on after it with the test
// already marked as failed.
void verifyOpenState(Form1 &window, bool open)
{
    if (open)
        VERIFY_PORT_OPEN(window);
    QCOMPARE(window.progressBar1->value(), open ? 100 : 0);
    QCOMPARE(window.button8->isEnabled(), !open);
    QCOMPARE(window.button9->isEnabled(), open);
    QCOMPARE(window.button3->isEnabled(), open);
    QCOMPARE(window.textBox1->isEnabled(), open);
    QCOMPARE(window.Recive->isEnabled(), open);
    QCOMPARE(window.serialPort1->IsOpen(), open);
}

// Differs from the plain closed state in two buttons: here button8 is disabled and button9
// enabled, the reverse of verifyOpenState() with false.
void verifyWaitingState(Form1 &window)
{
    QCOMPARE(window.progressBar1->value(), 0);
    QVERIFY(!window.serialPort1->IsOpen());
    QVERIFY(!window.button8->isEnabled());
    QVERIFY(window.button9->isEnabled());
    QVERIFY(!window.button3->isEnabled());
    QVERIFY(!window.textBox1->isEnabled());
    QVERIFY(!window.Recive->isEnabled());
    QCOMPARE(window.Recive->text(),
             Form1::ReadActive ? QStringLiteral("Recive ON") : QStringLiteral("Recive OFF"));
}

QString statusReason(Form1 &window)
{
    const QString tip = window.textBox3->toolTip();
    if (window.textBox3->accessibleDescription() != tip)
        return QStringLiteral("<tool tip and accessible description differ>");
    return tip;
}

ReadWatch::ReadWatch(Form1 &window, const PtyDevice &device)
    : m_handOver(window.serialPort1->handOver()), m_device(device)
{
    // Qt calls an event filter only when both objects live in the same thread, so the watch must
    // be made in the hand-over's thread.
    m_handOver->installEventFilter(this);
}

ReadWatch::~ReadWatch()
{
    // The pointer is used once more here, so the hand-over must still exist when the watch ends.
    m_handOver->removeEventFilter(this);
}

bool ReadWatch::taken(int timeoutMs)
{
    // m_served is never reset: a batch counted for an earlier write would satisfy a later call
    // too, so each write needs a new watch.
    return QTest::qWaitFor([&] { return m_served > 0 && m_device.allRead(); }, timeoutMs);
}

bool ReadWatch::eventFilter(QObject *watched, QEvent *event)
{
    // The hand-over gets an event of its own type for each batch it is to serve; it has served
    // the batch by the time the wait above looks again.
    if (watched == m_handOver && event->type() >= QEvent::User)
        ++m_served;
    // Returning true would swallow the event, and the hand-over would never serve its batch.
    return false;
}

bool nothingMoreFrom(const PtyDevice &device, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return device.allRead(); }, timeoutMs))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

bool waitServing(const std::function<bool()> &done, int timeoutMs)
{
    // If the state holds already, there may be no further event to wake the loop before the
    // timeout.
    if (done())
        return true;
    QEventLoop loop;
    bool held = false;
    // Once seen, success is kept in `held`, even if events served later in the same pass change
    // the state again.
    const auto look = [&] {
        if (!held && done()) {
            held = true;
            loop.quit();
        }
    };
    // The loop wakes for every batch posted to this thread and goes on to serve it; it is
    // about to block once it has served what came. Looking at both catches each pass, whichever
    // way the dispatcher runs its passes.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection woke =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, look);
    const QMetaObject::Connection blocks =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, look);
    // With the loop as the timer's context, a timeout still pending when the function returns is
    // dropped along with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(woke);
    QObject::disconnect(blocks);
    // The last look covers a state reached just as the timeout ended the loop.
    return held || done();
}

// Linux keeps at most 15 bytes of a thread's name, so a longer `name` never matches. The file ends
// in a newline, which trimmed() removes.
int threadsNamed(const QByteArray &name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread that ended meanwhile has no file any more.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

void switchOn(Form1 &window)
{
    // button4_Click() toggles, so calling it while receiving is on would switch it off. ReadActive
    // is static, not a state of this one window.
    if (Form1::ReadActive == 0)
        window.button4_Click();
}

} // namespace Tervane::Test
