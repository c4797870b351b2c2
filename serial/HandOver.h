#pragma once

#include "app/Form1.h"

#include <QObject>
#include <atomic>
#include <chrono>

namespace Tervane {

// The synchronous hand-over of receive records from the port thread to the window thread.
//
// A record is published inside an atomic rendezvous word. The first record of a burst
// posts one event; inside it the window thread serves the record and then takes the following
// records directly, spinning briefly between them, and returns to its event loop after ~100 us
// without a record or ~5 ms of serving, so painting, ticks and clicks go on. Both sides spin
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

    // The rendezvous word carries the record itself next to its flags, so a hand-over is one
    // atomic write on each side and moves one cache line to the window thread and back: the
    // flags in bits 0-2, the count in bits 8-15, the four bytes in bits 16-47.
    enum : quint64 { Request = 1, Serving = 2, Waiter = 4, RecordBits = 0xFFFF'FFFF'FF00 };
    static quint64 pack(const Form1::DatenVonSeriell &record);
    static Form1::DatenVonSeriell unpack(quint64 state);

    alignas(64) std::atomic<quint64> m_state{0};
    // Written by the port thread only when it changes (at an open), before the record that
    // uses it is published; otherwise both threads only read it and its line stays put.
    alignas(64) Form1::UpdateUiTextDelegate m_delegate;
    alignas(64) std::chrono::nanoseconds m_portSpin;
    alignas(64) std::chrono::nanoseconds m_windowSpin;
};

} // namespace Tervane
