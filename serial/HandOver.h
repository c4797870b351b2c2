#pragma once

#include "app/Form1.h"

#include <QObject>
#include <atomic>
#include <chrono>

namespace Tervane {

// The synchronous hand-over of receive records from the port thread to the window thread.
//
// A record is published in one slot with an atomic rendezvous word. The first record of a burst
// posts one event; inside it the window thread serves the record and then takes the following
// records directly, spinning briefly between them, and returns to its event loop after ~100 us
// without a record or ~8 ms of serving, so painting, ticks and clicks go on. Both sides spin
// adaptively (a failed spin halves the next one) so that a busy second core costs no more than
// the plain queued design.
class HandOver : public QObject {
    Q_OBJECT

public:
    // Created on first use; that must be on the window thread.
    static HandOver &instance();

    // Port thread: runs `delegate(record)` on the window thread and returns once it has run.
    void invoke(const Form1::UpdateUiTextDelegate &delegate, const Form1::DatenVonSeriell &record);

    // Window thread: waits until `done` is true, serving hand-overs meanwhile.
    void serveUntil(const std::atomic<bool> &done);

protected:
    bool event(QEvent *event) override;

private:
    HandOver();
    bool serveOne();
    void serveBurst();

    enum : unsigned { Request = 1, Serving = 2, Waiter = 4 };

    // The rendezvous word shares its cache line only with what the port thread writes along
    // with it, a copy of the delegate and of the record: each hand-over then moves one line to
    // the window thread and back. Anything else on that line would cost speed.
    struct alignas(64) Slot {
        std::atomic<unsigned> state{0};
        Form1::DatenVonSeriell record;
        Form1::UpdateUiTextDelegate delegate;
    };
    static_assert(sizeof(Slot) == 64);
    Slot m_slot;
    alignas(64) std::chrono::nanoseconds m_portSpin;
    alignas(64) std::chrono::nanoseconds m_windowSpin;
};

} // namespace Tervane
