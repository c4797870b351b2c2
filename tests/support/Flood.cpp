/*
 * Feeds a pseudo-terminal from a background thread, in pieces small enough that stop() is noticed
 * soon, and builds the test data for it.
 */
#include "support/Flood.h"

namespace Tervane::Test {

Flood::Flood(PtyDevice &device, QByteArray data)
    : m_thread([this, &device, data = std::move(data)] {
          qsizetype done = 0;
          while (!m_stop.load() && done < data.size()) {
              const qsizetype n = qMin<qsizetype>(4096, data.size() - done);
              // May take only part of the piece; `done` advances by what went in, and the 100 ms
              // limit bounds stop()'s wait.
              done += device.writeSome(data.mid(done, n), 100);
              m_written.store(done);
          }
      })
{
}

Flood::~Flood()
{
    stop();
}

void Flood::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray numberedLines(int count)
{
    QByteArray all;
    // 8 digits, 26 characters of text and the newline make 35.
    all.reserve(qsizetype(count) * 35);
    for (int i = 0; i < count; ++i)
        all += QByteArray::number(i).rightJustified(8, '0') + " the quick brown fox jumps\n";
    return all;
}

} // namespace Tervane::Test
