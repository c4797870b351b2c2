// The channel that carries records from the port thread to the window thread, on its own: a
// producer thread and this test's event loop as the consumer.
#include "serial/HandOver.h"

#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Tervane;

namespace {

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

    static void take(void *context, const HandOver::Record &record)
    {
        auto *sink = static_cast<Sink *>(context);
        sink->wrongThread |= QThread::currentThread() != sink->consumerThread;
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

// Sends `count` records numbered 0, 1, 2, ... in bursts of `burst`: every record but a burst's
// last says that more follow. After each invoke the callback must already have run.
void produce(HandOver &channel, Sink &sink, int count, int burst, std::atomic<bool> &notSynchronous)
{
    for (int i = 0; i < count; ++i) {
        const HandOver::Record record = numbered(i);
        const bool more = (i + 1) % burst != 0 && i + 1 < count;
        channel.invoke(&Sink::take, &sink, record, more);
        if (sink.calls.load(std::memory_order_acquire) != i + 1)
            notSynchronous = true;
    }
}

} // namespace

class HandOverTest : public QObject {
    Q_OBJECT

private slots:
    void everyRecordOnceInOrder_data();
    void everyRecordOnceInOrder();
    void servedWhileConsumerWaits();
    void announcedRecordThatNeverComes();
};

void HandOverTest::everyRecordOnceInOrder_data()
{
    QTest::addColumn<int>("burst");
    QTest::newRow("single records, a wake-up each") << 1;
    QTest::newRow("bursts of ten, a line of 40 bytes") << 10;
    QTest::newRow("one long burst") << 1000000;
}

void HandOverTest::everyRecordOnceInOrder()
{
    QFETCH(int, burst);
    HandOver channel;
    Sink sink;
    sink.consumerThread = QThread::currentThread();
    constexpr int Count = 20000;
    std::atomic<bool> notSynchronous{false};
    std::atomic<bool> finished{false};
    // A real event loop serves the records, as the window's does; it ends when the producer
    // is done, or after two minutes as a watchdog.
    QEventLoop loop;
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    std::thread producer([&] {
        produce(channel, sink, Count, burst, notSynchronous);
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Ticks keep coming while records do: a burst gives the event loop back.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    loop.exec();
    QVERIFY(finished.load());
    producer.join();
    QVERIFY(ticks > 0);
    QVERIFY(!notSynchronous.load());
    QVERIFY(!sink.wrongThread);
    QByteArray why;
    QVERIFY2(sink.receivedNumbered(Count, why), why.constData());
}

void HandOverTest::servedWhileConsumerWaits()
{
    // The consumer waits for the producer's thread without its event loop (as the window waits
    // for the port thread on open, close and send), while the producer is handing over.
    HandOver channel;
    Sink sink;
    sink.consumerThread = QThread::currentThread();
    std::atomic<bool> notSynchronous{false};
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        produce(channel, sink, 5000, 10, notSynchronous);
        finished = true;
    });
    channel.serveUntil([&] { return finished.load(); });
    producer.join();
    QByteArray why;
    QVERIFY2(sink.receivedNumbered(5000, why), why.constData());
    QVERIFY(!notSynchronous.load());
    QVERIFY(!sink.wrongThread);
}

void HandOverTest::announcedRecordThatNeverComes()
{
    // A producer announces more and then stops (its port closed under it): the consumer must
    // return to its event loop all the same, and the next record still gets through.
    HandOver channel;
    Sink sink;
    sink.consumerThread = QThread::currentThread();
    std::atomic<bool> goOn{false};
    std::thread producer([&] {
        channel.invoke(&Sink::take, &sink, numbered(0), true);
        while (!goOn.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        channel.invoke(&Sink::take, &sink, numbered(1), false);
    });
    QTRY_COMPARE(sink.calls.load(), 1);
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    QTRY_VERIFY(timerRan);
    goOn = true;
    QTRY_COMPARE(sink.calls.load(), 2);
    producer.join();
    QByteArray why;
    QVERIFY2(sink.receivedNumbered(2, why), why.constData());
}

QTEST_GUILESS_MAIN(HandOverTest)
#include "tst_handover.moc"
