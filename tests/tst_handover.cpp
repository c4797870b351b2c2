// The channel that carries records from the port thread to the window thread: first on its own,
// a producer thread and this test's event loop as the consumer; then end to end, the window's
// port flooded through a pseudo-terminal, on two cores and on one.
#include "app/Form1.h"
#include "capture/ArrivalClock.h"
#include "serial/HandOver.h"
#include "serial/SerialPort.h"
#include "support/Flood.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/HexRows.h"
#include "view/HexView.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr int WaitMs = 10000;

// Record number i: its count and all four bytes differ from record to record, so that a byte
// lost, swapped or taken from another record shows.
HandOver::Record numbered(int i)
{
    HandOver::Record record;
    record.count = quint8(1 + i % 4);
    for (int b = 0; b < 4; ++b)
        record.bytes[b] = quint8(i * (2 * b + 1) + 0x40 * b + (i >> 8));
    return record;
}

// What the consumer saw: every record whole, in order, and whether it ran on its thread.
struct Sink {
    QThread *consumerThread = nullptr;
    std::vector<HandOver::Record> records;
    std::atomic<int> calls{0};
    bool wrongThread = false;
    // Where set, each batch carries its first record's number and its size as its stamp.
    static constexpr qint64 StampScale = 4096;
    const HandOver *stamped = nullptr;
    bool wrongStamp = false;

    static void take(void *context, const HandOver::Record &record)
    {
        auto *sink = static_cast<Sink *>(context);
        sink->wrongThread |= QThread::currentThread() != sink->consumerThread;
        if (sink->stamped) {
            // The stamp names the batch the record came in: its first record and its size.
            const qint64 stamp = sink->stamped->servedStamp();
            const qint64 index = qint64(sink->records.size());
            sink->wrongStamp |= stamp < 0 || index < stamp / StampScale ||
                                index >= stamp / StampScale + stamp % StampScale;
        }
        sink->records.push_back(record);
        sink->calls.fetch_add(1, std::memory_order_release);
    }

    // Every record numbered 0 .. count-1 came, once, in order, each with its count and its four
    // bytes.
    bool receivedNumbered(int count, QByteArray &why) const
    {
        if (int(records.size()) != count) {
            why = "got " + QByteArray::number(qulonglong(records.size())) + " records";
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const HandOver::Record want = numbered(i);
            const HandOver::Record &got = records[size_t(i)];
            if (got.count != want.count || std::memcmp(got.bytes, want.bytes, 4) != 0) {
                why = "record " + QByteArray::number(i) + " differs";
                return false;
            }
        }
        return true;
    }
};

// How the producer waits for a batch: at once (`invoke`), or only before it fills the next one
// (`post`, then `batch`), as the port's reader does.
enum class Mode { Invoke, Post };

// The size of batch number n: a fixed size, or (0) sizes that change from batch to batch, one
// record to a full batch.
int batchSize(int size, int n)
{
    if (size > 0)
        return size;
    static const int sizes[] = {1, 10, 3, HandOver::Capacity, 7, 2, 257, 1, 40};
    return sizes[n % int(std::size(sizes))];
}

// Sends `count` records numbered 0, 1, 2, ... in batches. Whenever the producer goes on, every
// record it handed over before has been processed.
void produce(HandOver &channel, Sink &sink, Mode mode, int count, int size,
             std::atomic<bool> &wentOnEarly)
{
    int sent = 0;
    for (int n = 0; sent < count; ++n) {
        HandOver::Record *batch = channel.batch();
        if (sink.calls.load(std::memory_order_acquire) != sent)
            wentOnEarly = true;
        const int records = qMin(batchSize(size, n), count - sent);
        for (int i = 0; i < records; ++i)
            batch[i] = numbered(sent + i);
        sent += records;
        if (mode == Mode::Invoke) {
            channel.invoke(&Sink::take, &sink, records,
                           qint64(sent - records) * Sink::StampScale + records);
            if (sink.calls.load(std::memory_order_acquire) != sent)
                wentOnEarly = true;
        } else {
            channel.post(&Sink::take, &sink, records,
                         qint64(sent - records) * Sink::StampScale + records);
        }
    }
    channel.awaitServed();
    if (sink.calls.load(std::memory_order_acquire) != sent)
        wentOnEarly = true;
}

// Keeps every thread of this process, and every thread started meanwhile, on one core: two
// threads that hand over to each other then never run at the same time.
class OneCore {
public:
    OneCore()
    {
        CPU_ZERO(&m_all);
        if (::sched_getaffinity(0, sizeof m_all, &m_all) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_all)) {
                CPU_SET(cpu, &one);
                break;
            }
        m_pinned = setForEveryThread(one);
    }
    ~OneCore() { setForEveryThread(m_all); }
    bool pinned() const { return m_pinned; }

private:
    static bool setForEveryThread(const cpu_set_t &set)
    {
        bool all = true;
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs);
        for (const QString &task : tasks) {
            bool number = false;
            const int tid = task.toInt(&number);
            // A thread that ended between the listing and the call is no longer to be pinned.
            if (number && ::sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH)
                all = false;
        }
        return all && !tasks.isEmpty();
    }

    cpu_set_t m_all;
    bool m_pinned = false;
};

// Writes `pieces` into the device from a thread of its own, each `apartUs` after the one
// before: a device that streams. `pauseBefore` (index, microseconds) holds the device silent
// before that piece.
class Stream {
public:
    Stream(PtyDevice &device, QList<QByteArray> pieces, int apartUs,
           QList<std::pair<int, int>> pauseBefore = {})
        : m_thread([this, &device, pieces = std::move(pieces), apartUs,
                    pauseBefore = std::move(pauseBefore)] {
              for (int i = 0; i < pieces.size(); ++i) {
                  for (const auto &[index, us] : pauseBefore)
                      if (index == i)
                          std::this_thread::sleep_for(std::chrono::microseconds(us));
                  m_writtenUs.push_back(arrivalClockUs());
                  if (!device.write(pieces[i]))
                      break;
                  std::this_thread::sleep_for(std::chrono::microseconds(apartUs));
              }
              m_done = true;
          })
    {
    }
    ~Stream() { m_thread.join(); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    bool done() const { return m_done.load(); }
    // Once done: how long before piece i (from 1 on) the one before it was written.
    qint64 apartUs(int i) const { return m_writtenUs[size_t(i)] - m_writtenUs[size_t(i - 1)]; }

private:
    std::atomic<bool> m_done{false};
    std::vector<qint64> m_writtenUs;
    std::thread m_thread;
};

QList<QByteArray> linesOf(const QByteArray &lines)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < lines.size();) {
        const qsizetype end = lines.indexOf('\n', at) + 1;
        pieces.append(lines.mid(at, end - at));
        at = end;
    }
    return pieces;
}

bool waitForCapture(qsizetype bytes)
{
    // Fails only when the capture stops growing, however slow the machine.
    while (qsizetype(Form1::StelleInEmpfangsDatenPuffer) < bytes) {
        const quint32 before = Form1::StelleInEmpfangsDatenPuffer;
        if (!QTest::qWaitFor([&] { return Form1::StelleInEmpfangsDatenPuffer != before; }, WaitMs))
            return false;
    }
    return true;
}

} // namespace

class HandOverTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void everyRecordOnceInOrder_data();
    void everyRecordOnceInOrder();
    void servedWhileConsumerWaits_data();
    void servedWhileConsumerWaits();
    void batchPostedBeforeTheWaitEnds();
    void channelGoneWithBatchPosted();
    void stampsFollowTheReads();
    void floodThen_data();
    void floodThen();
    void streamGatheredThen_data();
    void streamGatheredThen();
    void lonePromptAfterAStream();
    void hexRowEndsAtAPauseAfterAStream();
    void cleanup() { stop(); }
};

void HandOverTest::everyRecordOnceInOrder_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("oneCore");
    for (const bool oneCore : {false, true}) {
        const char *where = oneCore ? ", one core" : "";
        QTest::addRow("invoke, single records%s", where) << Mode::Invoke << 1 << oneCore;
        QTest::addRow("invoke, batches of ten%s", where) << Mode::Invoke << 10 << oneCore;
        QTest::addRow("invoke, full batches%s", where)
            << Mode::Invoke << int(HandOver::Capacity) << oneCore;
        QTest::addRow("invoke, changing batches%s", where) << Mode::Invoke << 0 << oneCore;
        QTest::addRow("post, single records%s", where) << Mode::Post << 1 << oneCore;
        QTest::addRow("post, batches of ten%s", where) << Mode::Post << 10 << oneCore;
        QTest::addRow("post, full batches%s", where)
            << Mode::Post << int(HandOver::Capacity) << oneCore;
        QTest::addRow("post, changing batches%s", where) << Mode::Post << 0 << oneCore;
    }
}

void HandOverTest::everyRecordOnceInOrder()
{
    QFETCH(Mode, mode);
    QFETCH(int, size);
    QFETCH(bool, oneCore);
    std::unique_ptr<OneCore> pin;
    if (oneCore) {
        pin = std::make_unique<OneCore>();
        QVERIFY(pin->pinned());
    }
    HandOver channel;
    Sink sink;
    sink.consumerThread = QThread::currentThread();
    sink.stamped = &channel;
    constexpr int Count = 60000;
    std::atomic<bool> wentOnEarly{false};
    std::atomic<bool> finished{false};
    // A real event loop serves the records, as the window's does; it ends when the producer
    // is done, or after two minutes as a watchdog.
    QEventLoop loop;
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    std::thread producer([&] {
        produce(channel, sink, mode, Count, size, wentOnEarly);
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Ticks keep coming while records do.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    loop.exec();
    QVERIFY(finished.load());
    producer.join();
    QVERIFY(ticks > 0);
    QVERIFY(!wentOnEarly.load());
    QVERIFY(!sink.wrongThread);
    // Each batch's stamp is read with that batch, and with no other; outside, there is none.
    QVERIFY(!sink.wrongStamp);
    QCOMPARE(channel.servedStamp(), qint64(-1));
    QByteArray why;
    QVERIFY2(sink.receivedNumbered(Count, why), why.constData());
}

void HandOverTest::servedWhileConsumerWaits_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("invoke") << Mode::Invoke;
    QTest::newRow("post") << Mode::Post;
}

void HandOverTest::servedWhileConsumerWaits()
{
    // The consumer waits for the producer's thread without its event loop (as the window waits
    // for the port thread on open, close and send), while the producer is handing over.
    QFETCH(Mode, mode);
    HandOver channel;
    Sink sink;
    sink.consumerThread = QThread::currentThread();
    std::atomic<bool> wentOnEarly{false};
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        produce(channel, sink, mode, 20000, 0, wentOnEarly);
        finished = true;
    });
    channel.serveUntil([&] { return finished.load(); });
    producer.join();
    QByteArray why;
    QVERIFY2(sink.receivedNumbered(20000, why), why.constData());
    QVERIFY(!wentOnEarly.load());
    QVERIFY(!sink.wrongThread);
}

void HandOverTest::batchPostedBeforeTheWaitEnds()
{
    // The producer's thread posts a batch and then finishes what the consumer waits for (a close
    // on the port thread after a read): the batch is processed before the wait ends, as it would
    // have been had the producer waited for it there.
    HandOver channel;
    Sink sink;
    sink.consumerThread = QThread::currentThread();
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        HandOver::Record *batch = channel.batch();
        for (int i = 0; i < 100; ++i)
            batch[i] = numbered(i);
        channel.post(&Sink::take, &sink, 100);
        finished = true;
    });
    channel.serveUntil([&] { return finished.load(); });
    QCOMPARE(sink.calls.load(), 100);
    producer.join();
    // The event that was posted for the batch finds it served and does nothing more.
    QCoreApplication::processEvents();
    QByteArray why;
    QVERIFY2(sink.receivedNumbered(100, why), why.constData());
}

void HandOverTest::channelGoneWithBatchPosted()
{
    // A batch in flight when the channel goes (the window closes while the port thread, which is
    // no longer there to wait, had posted one) never reaches its callback.
    Sink sink;
    sink.consumerThread = QThread::currentThread();
    {
        HandOver channel;
        std::thread producer([&] {
            channel.batch()[0] = numbered(0);
            channel.post(&Sink::take, &sink, 1);
        });
        producer.join();
    }
    QCoreApplication::processEvents();
    QCOMPARE(sink.calls.load(), 0);
}

void HandOverTest::stampsFollowTheReads()
{
    // A batch gathered from several reads: each record carries its own read's time, and a
    // batch without stamps of its own carries the one it was posted with.
    HandOver channel;
    std::vector<qint64> seen;
    const auto note = [](void *context, const HandOver::Record &) {
        auto *pair = static_cast<std::pair<HandOver *, std::vector<qint64> *> *>(context);
        pair->second->push_back(pair->first->servedStamp());
    };
    std::pair<HandOver *, std::vector<qint64> *> context{&channel, &seen};
    std::thread producer([&] {
        HandOver::Record *batch = channel.batch();
        for (int i = 0; i < 10; ++i)
            batch[i] = numbered(i);
        channel.stampFrom(0, 100);
        channel.stampFrom(3, 200);
        channel.stampFrom(4, 300);
        channel.invoke(note, &context, 10, 999);
        batch = channel.batch();
        batch[0] = numbered(0);
        batch[1] = numbered(1);
        channel.invoke(note, &context, 2, 400);
    });
    channel.serveUntil([&] { return seen.size() == 12; });
    producer.join();
    const std::vector<qint64> want{100, 100, 100, 200, 300, 300, 300, 300, 300, 300, 400, 400};
    QCOMPARE(seen, want);
    QCOMPARE(channel.servedStamp(), qint64(-1));
}

enum class Ending { Whole, ClosePort, WindowClosed, DeviceVanishes };

void HandOverTest::floodThen_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("oneCore");
    for (const bool oneCore : {false, true}) {
        const char *where = oneCore ? "one core" : "two cores";
        QTest::addRow("every byte, %s", where) << Ending::Whole << oneCore;
        QTest::addRow("Close Port mid-flood, %s", where) << Ending::ClosePort << oneCore;
        QTest::addRow("window closed mid-flood, %s", where) << Ending::WindowClosed << oneCore;
        QTest::addRow("device vanishes mid-flood, %s", where) << Ending::DeviceVanishes << oneCore;
    }
}

void HandOverTest::floodThen()
{
    // The window's port flooded through a pseudo-terminal: batches are always in flight when
    // the flood ends one way or another. What was captured is what was sent, from its start,
    // in order, with nothing twice; the window stays usable.
    QFETCH(Ending, ending);
    QFETCH(bool, oneCore);
    std::unique_ptr<OneCore> pin;
    if (oneCore) {
        pin = std::make_unique<OneCore>();
        QVERIFY(pin->pinned());
    }
    // Made while pinned, so that the port thread starts on the one core too.
    start();
    QVERIFY(isValid());
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    // About 0.7 MB; fewer where instrumentation makes every hand-over slow.
    const int count = qEnvironmentVariableIsSet("TERVANE_FLOOD_LINES")
                          ? qEnvironmentVariableIntValue("TERVANE_FLOOD_LINES")
                          : 20000;
    const QByteArray sent = numberedLines(count);
    Flood flood(*device, sent);
    if (ending == Ending::Whole) {
        QVERIFY2(waitForCapture(sent.size()), "the capture stopped growing");
        flood.stop();
        QVERIFY(nothingMoreFrom(*device));
        QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, quint32(sent.size()));
        QVERIFY(captured() == sent);
        QCOMPARE(window->textBox2->lineCount(), qsizetype(count));
        return;
    }
    QVERIFY2(waitForCapture(sent.size() / 4), "the capture stopped growing");
    switch (ending) {
    case Ending::ClosePort:
        QTest::mouseClick(window->button9, Qt::LeftButton);
        QVERIFY(!window->serialPort1->IsOpen());
        break;
    case Ending::WindowClosed:
        window.reset();
        flood.stop();
        return;
    case Ending::DeviceVanishes:
        flood.stop();
        device->closeMaster();
        QVERIFY(QTest::qWaitFor([&] { return !window->serialPort1->IsOpen(); }, WaitMs));
        QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Port lost"; }, WaitMs));
        break;
    case Ending::Whole:
        break;
    }
    flood.stop();
    // Nothing comes after the port closed: the port thread reads no more, and what it posted
    // before is delivered here.
    const quint32 atClose = Form1::StelleInEmpfangsDatenPuffer;
    QCoreApplication::sendPostedEvents();
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, atClose);
    const QByteArray got = captured();
    QVERIFY(!got.isEmpty());
    QVERIFY2(sent.startsWith(got), "the capture is not the start of what was sent");
    if (ending == Ending::ClosePort) {
        // The same port opens again and receives (after what the device had sent before).
        QVERIFY(openAndReceive(QStringLiteral("115200")));
        QVERIFY(device->write("again\n"));
        QVERIFY(QTest::qWaitFor([] { return captured().endsWith("again\n"); }, WaitMs));
        QVERIFY(captured().startsWith(got));
    }
}

void HandOverTest::streamGatheredThen_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("byteByByte");
    QTest::newRow("every byte") << Ending::Whole << false;
    QTest::newRow("Close Port while gathering") << Ending::ClosePort << false;
    // More reads than one batch has places for records: the close hands them over in several.
    QTest::newRow("Close Port while gathering a byte a read") << Ending::ClosePort << true;
    QTest::newRow("window closed while gathering") << Ending::WindowClosed << false;
    QTest::newRow("device vanishes while gathering") << Ending::DeviceVanishes << false;
}

void HandOverTest::streamGatheredThen()
{
    // Lines a fraction of a millisecond apart: the port thread gathers them. Every record
    // arrives whole and in order; a gathering cut short hands over what it held, so nothing
    // the port had read before the end is lost.
    QFETCH(Ending, ending);
    QFETCH(bool, byteByByte);
    start();
    QVERIFY(isValid());
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    SerialPort &port = *window->serialPort1;
    // Caught in the act: a gathering that the end, not the limit, stops. A whole stream is
    // gathered even where instrumentation slows the port thread's reads to milliseconds apart.
    port.setGatherLimit(ending == Ending::Whole ? std::chrono::microseconds(20000)
                                                : std::chrono::microseconds(60000000));
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    // Less than the 4 KiB that end a gathering, where one is to be caught.
    const QByteArray sent = numberedLines(ending == Ending::Whole ? 3000 : byteByByte ? 116 : 60);
    QList<QByteArray> pieces = linesOf(sent);
    if (byteByByte) {
        pieces.clear();
        for (const char c : sent)
            pieces.append(QByteArray(1, c));
    }
    const quint64 before = port.Gatherings();
    {
        Stream stream(*device, pieces, byteByByte ? 50 : 200);
        if (ending == Ending::Whole) {
            QVERIFY2(waitForCapture(sent.size()), "the capture stopped growing");
            QVERIFY(captured() == sent);
            QCOMPARE(window->textBox2->lineCount(), qsizetype(3000));
            QVERIFY(port.Gatherings() > before);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(stream.done() && device->allRead(), WaitMs);
    }
    // The first line came alone and went at once; the rest is held.
    QVERIFY(port.Gatherings() > before);
    QVERIFY(captured().size() < sent.size());
    switch (ending) {
    case Ending::ClosePort:
        QTest::mouseClick(window->button9, Qt::LeftButton);
        QVERIFY(!window->serialPort1->IsOpen());
        break;
    case Ending::WindowClosed:
        window.reset();
        return;
    case Ending::DeviceVanishes:
        device->closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(window->textBox3->text() == u"Port lost", WaitMs);
        break;
    case Ending::Whole:
        break;
    }
    QCoreApplication::sendPostedEvents();
    QVERIFY(captured() == sent);
}

void HandOverTest::lonePromptAfterAStream()
{
    // A stream ends, and after a pause the device sends a prompt without a line end: it comes
    // alone, so it is handed over at once rather than gathered.
    start();
    QVERIFY(isValid());
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    SerialPort &port = *window->serialPort1;
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    const QByteArray lines = numberedLines(200);
    const quint64 before = port.Gatherings();
    {
        Stream stream(*device, linesOf(lines), 200);
        QVERIFY2(waitForCapture(lines.size()), "the capture stopped growing");
    }
    QVERIFY(port.Gatherings() > before);
    QTRY_VERIFY_WITH_TIMEOUT(!port.InStream(), WaitMs);
    const quint64 streamed = port.Gatherings();
    QVERIFY(device->write("=> "));
    QTRY_VERIFY_WITH_TIMEOUT(captured().endsWith("=> "), WaitMs);
    QCOMPARE(port.Gatherings(), streamed);
    QVERIFY(captured() == lines + "=> ");
}

void HandOverTest::hexRowEndsAtAPauseAfterAStream()
{
    // Bytes a fraction of a millisecond apart are gathered, yet each keeps the time it was
    // read: a pause just longer than the smallest row gap still ends a hex row, and the bytes
    // of one burst stay in one row.
    start();
    QVERIFY(isValid());
    window->HexBox->setChecked(true);
    window->RowEnd->setCurrentIndex(0);
    window->RowGap->setCurrentIndex(window->RowGap->findText(QStringLiteral("5 ms")));
    QCOMPARE(window->RowGap->currentText(), QStringLiteral("5 ms"));
    SerialPort &port = *window->serialPort1;
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    const HexRows &rows = window->hexView->rows();
    const qint64 gapUs = rows.gapUs();
    QCOMPARE(gapUs, qint64(5000));
    // Each received byte's time as the views were given it: shared, as the window may still
    // hand bytes over after this function has returned.
    auto readUs = std::make_shared<std::vector<qint64>>();
    window->receivedBytes.subscribe(
        {.received = [readUs](const quint8 *, int count, qint64 timeUs) {
            readUs->insert(readUs->end(), size_t(count), timeUs);
        }});
    // A burst of four bytes, 6 ms of nothing, two more; a 20 ms pause before each next try. A
    // try is judged only where both the device's writes and the port's reads came as meant:
    // on a machine so busy (or so instrumented) that the device's own bytes came apart by more
    // than a millisecond or its pause grew past 7 ms, or that the port thread read late and so
    // saw the pause shrink under the gap (or a burst come apart), the try shows nothing and is
    // made again.
    int judged = 0;
    for (int attempt = 0; attempt < 60 && judged < 3; ++attempt) {
        const quint64 before = port.Gatherings();
        const qint64 firstRow = rows.endRow();
        const qint64 firstByte = rows.endByte();
        const size_t firstRead = readUs->size();
        Stream stream(*device, {"a", "b", "c", "d", "e", "f"}, 200, {{0, 20000}, {4, 6000}});
        QTRY_VERIFY_WITH_TIMEOUT(stream.done(), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rows.endByte() - firstByte, qint64(6), WaitMs);
        QCOMPARE(readUs->size() - firstRead, size_t(6));
        bool asMeant = stream.apartUs(4) < 7000;
        for (const int i : {1, 2, 3, 5})
            asMeant = asMeant && stream.apartUs(i) < 1000;
        // As read: a new row is due at the first byte and at the fifth, and at no other.
        const auto readApart = [&](size_t i) { return (*readUs)[i] - (*readUs)[i - 1]; };
        const size_t a = firstRead;
        asMeant = asMeant && (a == 0 || readApart(a) > gapUs) && readApart(a + 4) > gapUs;
        for (const size_t i : {a + 1, a + 2, a + 3, a + 5})
            asMeant = asMeant && readApart(i) <= gapUs;
        if (!asMeant || port.Gatherings() == before)
            continue;
        ++judged;
        QStringList got;
        for (qint64 r = firstRow; r < rows.endRow(); ++r)
            got.append(rows.rowHexBytes(r));
        QVERIFY2(got == QStringList({"61 62 63 64", "65 66"}), qPrintable(got.join(" | ")));
    }
    QVERIFY2(judged > 0, "no burst came and was read as meant and gathered");
}

QTEST_MAIN(HandOverTest)
#include "tst_handover.moc"
