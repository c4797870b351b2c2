#pragma once

#include <QObject>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace Tervane {

// A synchronous single-producer channel from one producer thread to the thread this object
// lives on (the window thread): `invoke` runs a callback with a record of at most four bytes
// there and returns only once the callback has returned.
//
// The record travels inside one atomic rendezvous word. The first record of a burst posts one
// event; inside it the consumer serves that record and takes the following ones directly. The
// producer says with each record whether more follow at once. Between the records of a burst
// each side spins briefly for the other, but only while the other runs on another core (two
// threads that share a core only delay each other by spinning); otherwise it sleeps on the
// rendezvous word. After the last record the consumer returns to its event loop at once, and a
// producer whose first record finds the consumer in its event loop sleeps without spinning. So
// a flood costs about one round trip of a cache line per record, and a device that sends a line
// now and then costs a wake-up per line, not a spin. A burst ends after ~5 ms of serving, so
// painting, ticks and clicks go on.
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
    // Runs on the consumer thread with the record handed over.
    using Callback = void (*)(void *context, const Record &record);

    explicit HandOver(QObject *parent = nullptr);

    // Producer: runs `callback(context, record)` on the consumer thread and returns once it has
    // run. `more` tells that another record follows at once.
    void invoke(Callback callback, void *context, const Record &record, bool more);

    // Consumer: serves hand-overs until `done()` is true; for a consumer that waits for the
    // producer's thread, which may itself be waiting in `invoke`.
    void serveUntil(const std::function<bool()> &done);

protected:
    bool event(QEvent *event) override;

private:
    // The state of the record served, with ProducerAsleep when its producer slept; 0 when none
    // was waiting.
    quint64 serveOne();
    void serveBurst();
    // Consumer: sleeps until a record comes or `timeout` passed; true when one came.
    bool sleepForRecord(std::chrono::nanoseconds timeout);

    // Flags in bits 0-4, the count in bits 8-15, the four bytes in bits 16-47: a hand-over is
    // one atomic write on each side and moves one cache line to the consumer and back. Both
    // sides sleep on the word's low 32 bits, which hold every flag.
    enum : quint64 {
        Request = 1,
        Serving = 2,
        ProducerAsleep = 4,
        More = 8,
        ConsumerAsleep = 16,
        RecordBits = 0xFFFF'FFFF'FF00,
    };
    static quint64 pack(const Record &record);
    static Record unpack(quint64 state);

    alignas(64) std::atomic<quint64> m_state{0};
    // The core each side last ran on, to tell whether spinning can pay. On a line of their own:
    // they change seldom, and reading them must not pull the rendezvous line across.
    alignas(64) std::atomic<int> m_producerCpu{-1};
    std::atomic<int> m_consumerCpu{-1};
    // Written by the producer only when it changes, before the record that uses it is
    // published; otherwise both sides only read it and its line stays put.
    alignas(64) Callback m_callback = nullptr;
    void *m_context = nullptr;
    alignas(64) std::chrono::nanoseconds m_producerSpin;
    // The one producer thread, checked in debug builds only; present in every build, so that the
    // class has one layout whatever the build type.
    std::atomic<std::thread::id> m_producer{};
    alignas(64) std::chrono::nanoseconds m_consumerSpin;
};

} // namespace Tervane
