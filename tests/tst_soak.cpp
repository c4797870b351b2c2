// Long runs through a real pseudo-terminal: a flood of tens of megabytes captured with Clear
// Buffer in between, and a thousand Send / Close / Open cycles while the device floods.
#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "support/Flood.h"
#include "support/PtyDevice.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// A wait that sees no progress for this long fails the test.
constexpr int StallMs = 20000;

int fromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Ends the process with a message when `beat()` is not called for `limit`: a call that hangs on
// the window thread cannot be interrupted from there, and a hang must fail, not stall CI.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit)
        : m_thread([this, limit] {
              auto last = m_beats.load();
              auto since = std::chrono::steady_clock::now();
              while (!m_stop.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  const auto now = std::chrono::steady_clock::now();
                  if (m_beats.load() != last) {
                      last = m_beats.load();
                      since = now;
                  } else if (now - since > limit) {
                      std::fprintf(stderr, "watchdog: no progress for %lld ms at step %d\n",
                                   static_cast<long long>(limit.count()), m_step.load());
                      std::abort();
                  }
              }
          })
    {
    }
    ~Watchdog()
    {
        m_stop.store(true);
        m_thread.join();
    }
    void beat(int step)
    {
        m_step.store(step);
        m_beats.fetch_add(1);
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_beats{0};
    std::atomic<int> m_step{0};
    std::thread m_thread;
};

} // namespace

class SoakTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void init()
    {
        start();
        QVERIFY(isValid());
    }
    void cleanup() { stop(); }

    void floodWithClearsLosesNothing();
    void sendCloseOpenCyclesDuringFlood();

private:
    void openPort() { openDevice(QStringLiteral("115200")); }
    // Every control that shows the open state agrees; false after the first that does not.
    bool openStateIs(bool open)
    {
        Test::verifyOpenState(*window, open);
        return !QTest::currentTestFailed();
    }
};

void SoakTest::floodWithClearsLosesNothing()
{
    // Without stamps and with neither CR nor LF ticked, the capture is the received bytes.
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    window->LF->setChecked(false);
    openPort();
    VERIFY_PORT_OPEN(*window);
    window->button4_Click();

    const int megabytes = fromEnvironment("TERVANE_SOAK_MB", 50);
    const QByteArray sent = numberedLines(int(qint64(megabytes) * 1000000 / 35) + 1);
    constexpr quint32 ClearAt = 4000000;
    Flood flood(*device, sent);

    qsizetype checked = 0; // bytes of `sent` matched by the captures so far
    int clears = 0;
    while (checked + qsizetype(Form1::StelleInEmpfangsDatenPuffer) < sent.size()) {
        const quint32 before = Form1::StelleInEmpfangsDatenPuffer;
        const qsizetype remaining = sent.size() - checked;
        // Bounded: fails when the capture stops growing. Served batch by batch, as the window
        // serves them when no test waits.
        const bool moved = waitServing(
            [&] {
                return Form1::StelleInEmpfangsDatenPuffer != before ||
                       qsizetype(Form1::StelleInEmpfangsDatenPuffer) >= remaining;
            },
            StallMs);
        QVERIFY2(moved, qPrintable(QStringLiteral("capture stalled at %1 of %2 bytes")
                                       .arg(checked + before)
                                       .arg(sent.size())));
        if (Form1::StelleInEmpfangsDatenPuffer >= ClearAt) {
            const QByteArray part = captured();
            QVERIFY2(part == sent.mid(checked, part.size()),
                     qPrintable(QStringLiteral("capture differs after %1 bytes").arg(checked)));
            checked += part.size();
            QTest::mouseClick(window->Clearing, Qt::LeftButton);
            QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, 0u);
            ++clears;
        }
    }
    flood.stop();
    QVERIFY(nothingMoreFrom(*device)); // nothing beyond what was sent may follow
    const QByteArray last = captured();
    QCOMPARE(checked + last.size(), sent.size());
    QVERIFY2(last == sent.mid(checked), "the last part of the capture differs");
    QCOMPARE(Form1::PufferIstVoll, quint8(0));
    QVERIFY(clears >= megabytes / 5);
}

void SoakTest::sendCloseOpenCyclesDuringFlood()
{
    const int cycles = fromEnvironment("TERVANE_SOAK_CYCLES", 1000);
    openPort();
    window->button4_Click();
    Flood flood(*device, numberedLines(2000000));
    // The device also reads what the window sends, so sends never wait on a full line.
    std::atomic<bool> reading{true};
    QByteArray received;
    std::thread drain([&] {
        while (reading.load())
            received += device->read(1 << 20, 20);
    });
    auto stopDrain = [&] {
        reading.store(false);
        if (drain.joinable())
            drain.join();
    };
    // Stops the reader on every way out, failures included.
    const auto drainGuard = qScopeGuard(stopDrain);
    {
        Watchdog watchdog{std::chrono::milliseconds(StallMs)};
        for (int i = 0; i < cycles; ++i) {
            watchdog.beat(i);
            if (Form1::StelleInEmpfangsDatenPuffer >= 4000000) // the limit is never reached
                QTest::mouseClick(window->Clearing, Qt::LeftButton);
            window->textBox1->setPlainText(QStringLiteral("ping %1").arg(i));
            QTest::mouseClick(window->button3, Qt::LeftButton);
            // The line goes out on the port thread; the send box empties once it has.
            QVERIFY(
                waitServing([&] { return window->textBox1->toPlainText().isEmpty(); }, StallMs));
            QCOMPARE(window->textBox3->text(), QString());
            QTest::mouseClick(window->button9, Qt::LeftButton);
            QVERIFY(openStateIs(false));
            openPort();
            QVERIFY(openStateIs(true));
            window->button4_Click();
            QTest::qWait(1);
        }
        QTest::mouseClick(window->button9, Qt::LeftButton);
        QVERIFY(openStateIs(false));
    }
    flood.stop();
    stopDrain();
    QVERIFY(Form1::StelleInEmpfangsDatenPuffer > 0);

    // Every line sent went out once, whole and in order; what the reader had not taken yet is
    // read here.
    QByteArray expected;
    for (int i = 0; i < cycles; ++i)
        expected += "ping " + QByteArray::number(i) + '\n';
    if (received.size() < expected.size())
        received += device->read(expected.size() - received.size(), StallMs);
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
}

QTEST_MAIN(SoakTest)
#include "tst_soak.moc"
