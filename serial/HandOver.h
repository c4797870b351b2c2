#pragma once

#include <QObject>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <thread>

namespace Tervane {

// A synchronous single-producer channel from one producer thread to the thread this object
// lives on (the window thread): a batch of records of at most four bytes crosses at once, and the
// consumer runs a callback for each record, in order.
//
// The producer fills the channel's batch, posts it and waits until every callback has run
// (`invoke`), or posts it and waits only before it fills the next batch (`post`, then `batch`
// waits): either way the producer never goes on past a batch that has not been served. One
// crossing costs a posted event and, where the producer waits, one sleep and one wake on the
// rendezvous word; nothing spins, so two threads that share a core, or a core that another
// process keeps busy, never wait for a partner that is not running.
//
// One producer thread only (checked in debug builds); the consumer side and `serveUntil` run on
// the thread that owns this object.
class HandOver : public QObject {
    Q_OBJECT

public:
    struct Record {
        quint8 count = 0; // 1 to 4
        quint8 bytes[4] = {};
    };
    // Runs on the consumer thread with each record handed over, in order.
    using Callback = void (*)(void *context, const Record &record);

    // The most records one batch carries: 4 KiB of bytes, what the port reads in one go.
    static constexpr int Capacity = 1024;

    explicit HandOver(QObject *parent = nullptr);

    // Producer: the place for the next batch, `Capacity` records long; waits until the batch
    // posted before has been served.
    Record *batch();
    // Producer: records `first` on of the batch being filled carry `stamp` (not negative; the
    // time their bytes were read), up to the next record given a stamp of its own. Called in
    // the order of the records, the first time for record 0.
    void stampFrom(int first, qint64 stamp);
    // Producer: the first `count` records of `batch()` cross; `callback(context, record)` runs
    // for each on the consumer thread. Returns at once; `batch()` and `awaitServed()` wait for
    // them. Where no record was given a stamp, all carry `stamp` (not negative).
    void post(Callback callback, void *context, int count, qint64 stamp = 0);
    // Producer: returns once the batch posted last has been served.
    void awaitServed();
    // Producer: whether the batch posted last has been served, without waiting.
    bool served() const { return !(m_state.load(std::memory_order_acquire) & Request); }
    // Producer: `post` and `awaitServed`.
    void invoke(Callback callback, void *context, int count, qint64 stamp = 0);

    // Consumer: the stamp of the record whose callback is running, or -1 outside the callbacks.
    qint64 servedStamp() const { return m_serving ? m_stamp : -1; }

    // Consumer: batches from now on are taken without running their callbacks, for a consumer
    // that goes away while its producer is still held elsewhere.
    void discard() { m_discarding = true; }

    // Consumer: serves batches until `done()` is true, and the one posted by then; for a
    // consumer that waits for the producer's thread, which may itself be waiting for a batch.
    void serveUntil(const std::function<bool()> &done);

protected:
    bool event(QEvent *event) override;

private:
    // Runs the waiting batch, if any; true when it did.
    bool serve();
    void checkProducer();

    // The rendezvous word: a batch waits (Request), its producer sleeps on the word
    // (ProducerAsleep), an event to serve it is on its way (Posted), the consumer sleeps on the
    // word in serveUntil (ConsumerAsleep). Both sides sleep on its low 32 bits.
    enum : quint64 {
        Request = 1,
        ProducerAsleep = 2,
        Posted = 4,
        ConsumerAsleep = 8,
    };
    alignas(64) std::atomic<quint64> m_state{0};
    // Written by the producer before it sets Request, read by the consumer after it saw Request.
    alignas(64) Callback m_callback = nullptr;
    void *m_context = nullptr;
    int m_count = 0;
    // The batch's stamps: records from `from` on carry `us`.
    struct Stamp {
        int from;
        qint64 us;
    };
    int m_stampCount = 0;
    Stamp m_stamps[Capacity];
    // Consumer only: the stamp of the record being served.
    qint64 m_stamp = 0;
    // Consumer only: a callback is running, so a wait inside it serves nothing twice.
    bool m_serving = false;
    bool m_discarding = false;
    // The one producer thread, checked in debug builds only; present in every build, so that the
    // class has one layout whatever the build type.
    std::atomic<std::thread::id> m_producer{};
    alignas(64) Record m_batch[Capacity];
};

} // namespace Tervane
