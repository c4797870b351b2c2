/*
 * Answers which lines show, where the selection and the current match lie, and what assistive
 * technology reads, all from one line store and a finder over it. Serials grow as lines arrive,
 * while the screen and the accessible text run from the newest line down. The current match, the
 * selection and the counted accessible lengths refer to stored lines, so the methods that drop or
 * shorten lines adjust them too. While filtered, steps between lines go through the finder's list
 * of matching lines, otherwise through plain serials. The line in progress stays outside the store
 * until append() adds it finished.
 */
#include "view/ShownLines.h"

#include "view/DrawnText.h"
#include "view/LineParser.h"
#include "view/TerminalLine.h"

namespace Tervane {

// ---- The lines

namespace {

// Drawing the line in progress anew walks all of it. While a long one only grows, its last
// drawing stays until this many times the time that drawing took has passed, so a line of
// megabytes costs at most a small share of the window thread.
constexpr qsizetype LongPending = 64 * 1024;
constexpr qint64 PendingDrawShare = 10;

} // namespace

// The result points into either *m_pending or m_pendingDrawn, so it holds just until that string
// changes or the next call redraws it.
QStringView ShownLines::pendingView() const
{
    if (!hasPending())
        return {};
    const QStringView received(*m_pending);
    // Text that needs no reworking is shown as received, without a copy, and an older drawing is
    // let go.
    if (!TerminalLine::reworks(received)) {
        if (!m_pendingReceived.isNull()) {
            m_pendingReceived = QString();
            m_pendingDrawn = QString();
        }
        return received;
    }
    if (received == m_pendingReceived)
        return m_pendingDrawn;
    // A drawing that took 5 ms is kept for 50 ms, so the result may lag behind what was received.
    // This holds just for text that grew at its end: if the old text is no longer its start, the
    // drawing would be wrong and is made anew at once.
    if (received.size() >= LongPending && !m_pendingReceived.isEmpty() &&
        m_sincePendingDrawn.isValid() &&
        m_sincePendingDrawn.nsecsElapsed() < PendingDrawShare * m_pendingDrawNs &&
        received.startsWith(m_pendingReceived))
        return m_pendingDrawn;
    const qsizetype start = pendingTextStart();
    m_sincePendingDrawn.start();
    m_pendingReceived = received.toString();
    m_pendingDrawn = TerminalLine::drawn(received, start);
    // The timer first measures how long the drawing took, then starts over to measure the
    // drawing's age.
    m_pendingDrawNs = m_sincePendingDrawn.nsecsElapsed();
    m_sincePendingDrawn.start();
    return m_pendingDrawn;
}

void ShownLines::append(const QString &line, qsizetype start)
{
    m_lines.append(line, start);
    // The line in progress has ended: its drawing goes.
    if (!m_pendingReceived.isNull()) {
        m_pendingReceived = QString();
        m_pendingDrawn = QString();
    }
    if (m_finder.needle().isEmpty())
        return;
    // The store already holds the new line, as the finder reads it from there.
    m_finder.lineAdded(m_lines);
    // Matches are numbered from the oldest, so the last one is the newest. A current match that
    // exists stays, so new lines don't take the reader away from it.
    if (m_current < 0 && m_finder.count() > 0)
        m_current = m_finder.count() - 1;
}

void ShownLines::appendSent(const QString &line)
{
    m_lines.appendSent(line);
    if (!m_finder.needle().isEmpty()) {
        m_finder.lineAdded(m_lines);
        if (m_current < 0 && m_finder.count() > 0)
            m_current = m_finder.count() - 1;
    }
    // Shortened a quarter at a time, so the lines are found and counted again rarely.
    if (m_lines.sentKept() <= SentKept + SentKept / 4)
        return;
    // If SentKept were 100, a count of 125 would still pass, and 126 would shorten the oldest 26,
    // back to 100.
    m_lines.shortenOldestSent(m_lines.sentKept() - SentKept, SentShortened);
    // Some counted lines are shorter now, so their lengths no longer fit. Emptying the list makes
    // accessibleLength() count again from the first line.
    m_accessibleLengths.clear();
    m_accessibleLength = 0;
    if (!m_finder.needle().isEmpty()) {
        const QString needle = m_finder.needle();
        // Matches hold offsets into the text that was just shortened, so everything is searched
        // again. The newest match becomes the current one, or -1 when the count is 0.
        m_finder.setNeedle(needle, m_lines);
        m_current = m_finder.count() - 1;
    }
}

QString ShownLines::sentLine(const QByteArray &bytes)
{
    QString line = QLatin1String("\xe2\x86\x92 ");
    line += QLatin1String(bytes.left(SentShownBytes));
    if (bytes.size() > SentShownBytes)
        line += QString(QLatin1String(" \xe2\x80\xa6 (%1 bytes)")).arg(bytes.size());
    return line;
}

// Empties the lines but keeps the needle, so lines that arrive later are still searched. Whether
// the filter is on does not change either.
void ShownLines::clear()
{
    m_lines.clear();
    m_pendingReceived = QString();
    m_pendingDrawn = QString();
    m_accessibleLengths.clear();
    m_accessibleLength = 0;
    m_selection.clear();
    const QString needle = m_finder.needle();
    m_finder.setNeedle(needle, m_lines);
    m_current = -1;
}

// Drops whole lines from the oldest on until at most maxChars remain, and returns how many went.
// With three received lines of 8 characters, each counted as 10 with its line break, and a limit
// of 15, two are dropped. A single line longer than the limit goes as well.
qsizetype ShownLines::trimOldest(qsizetype maxChars)
{
    qsizetype length = m_lines.textLength();
    qsizetype drop = 0;
    for (qint64 serial = m_lines.first(); serial < m_lines.end() && length > maxChars; ++serial) {
        // Sent lines don't count towards the length, but those older than the last line dropped go
        // with it.
        if (!m_lines.isSent(serial))
            length -= m_lines.received(serial).size() + 2;
        ++drop;
    }
    if (drop == 0)
        return 0;
    // Accessible lengths counted so far go with their lines.
    for (qsizetype i = 0; i < drop && !m_accessibleLengths.empty(); ++i) {
        // Lengths are counted on demand, so there may be fewer than dropped lines. The list then
        // ends empty and counting resumes at the new first line.
        m_accessibleLength -= m_accessibleLengths.front();
        m_accessibleLengths.pop_front();
    }
    m_lines.dropOldest(drop);
    const qint64 first = m_lines.first();
    const qsizetype before = m_finder.count();
    m_finder.dropBefore(first);
    if (m_current >= 0) {
        // Match indexes shift down by the number of matches dropped. With 4 gone, match 6 becomes
        // 2; match 3 is itself gone, so the oldest one left, 0, takes its place.
        m_current -= before - m_finder.count();
        if (m_current < 0)
            m_current = m_finder.count() > 0 ? 0 : -1;
    }
    m_selection.dropBefore(first);
    return drop;
}

// What was received, newest line first and raw rather than as drawn. Sent lines are left out.
QString ShownLines::text() const
{
    QString all;
    all.reserve(m_lines.textLength());
    for (qint64 serial = m_lines.end() - 1; serial >= m_lines.first(); --serial) {
        if (m_lines.isSent(serial))
            continue;
        all.append(m_lines.received(serial));
        all.append(QLatin1String("\r\n"));
    }
    return all;
}

// ---- Which lines show

qint64 ShownLines::newestShown() const
{
    if (isFiltered())
        return m_finder.lineCount() > 0 ? m_finder.line(m_finder.lineCount() - 1) : -1;
    return m_lines.count() > 0 ? m_lines.end() - 1 : -1;
}

qint64 ShownLines::oldestShown() const
{
    if (isFiltered())
        return m_finder.lineCount() > 0 ? m_finder.line(0) : -1;
    return m_lines.count() > 0 ? m_lines.first() : -1;
}

qint64 ShownLines::olderShown(qint64 serial) const
{
    if (isFiltered()) {
        const qsizetype index = m_finder.lineAtOrBefore(serial - 1);
        return index >= 0 ? m_finder.line(index) : -1;
    }
    return serial - 1 >= m_lines.first() ? serial - 1 : -1;
}

qint64 ShownLines::newerShown(qint64 serial) const
{
    if (isFiltered()) {
        const qsizetype index = m_finder.lineAtOrBefore(serial) + 1;
        return index < m_finder.lineCount() ? m_finder.line(index) : -1;
    }
    return serial + 1 < m_lines.end() ? serial + 1 : -1;
}

qsizetype ShownLines::shownCount() const
{
    return isFiltered() ? m_finder.lineCount() : m_lines.count();
}

qsizetype ShownLines::shownAbove(qint64 serial) const
{
    if (isFiltered())
        return shownCount() - 1 - m_finder.lineAtOrBefore(serial);
    return qsizetype(m_lines.end() - 1 - serial);
}

qint64 ShownLines::shownWithAbove(qsizetype count) const
{
    if (isFiltered()) {
        const qsizetype index = m_finder.lineCount() - 1 - count;
        return index >= 0 ? m_finder.line(index) : newestShown();
    }
    return qMax(m_lines.first(), m_lines.end() - 1 - count);
}

qint64 ShownLines::shownAtOrBefore(qint64 serial) const
{
    // Unfiltered, a stored line stands for itself, and one no longer stored gives -1 rather than a
    // neighbour.
    if (!isFiltered())
        return m_lines.contains(serial) ? serial : -1;
    const qsizetype index = m_finder.lineAtOrBefore(serial);
    return index >= 0 ? m_finder.line(index) : -1;
}

// ---- Find

void ShownLines::setNeedle(const QString &needle)
{
    m_finder.setNeedle(needle, m_lines);
    // The newest match, or -1 when there is none.
    m_current = m_finder.count() - 1;
}

// Turns the filter off too, so every line shows again. A caller that wants to keep its place must
// note the top line before this.
void ShownLines::clearFind()
{
    m_finder.clear();
    m_current = -1;
    m_filter = false;
}

// ---- Selection

bool ShownLines::selectAll()
{
    if (m_lines.count() == 0)
        return false;
    const qint64 oldest =
        isFiltered() && m_finder.lineCount() > 0 ? m_finder.line(0) : m_lines.first();
    // Runs from the start of the newest line to the end of the oldest, so the copied text ends
    // with a line break. Hidden lines in between lie inside the range; selectedText() leaves them
    // out.
    m_selection.set({m_lines.end() - 1, 0}, {oldest, m_lines.at(oldest).size()});
    return true;
}

QString ShownLines::selectedText() const
{
    if (!isFiltered())
        return m_selection.copyText(m_lines, {});
    return m_selection.copyText(m_lines,
                                [this](qint64 serial) { return m_finder.lineMatches(serial); });
}

// Older lines are drawn below, so Right at the end of a line goes on to the older one and Left at
// its start to the newer one. Lines hidden by the filter are skipped. The given line must be in
// the store.
TextPosition ShownLines::stepped(TextPosition from, int key) const
{
    const QStringView line = m_lines.at(from.line);
    switch (key) {
    case Qt::Key_Right: {
        if (from.offset >= line.size()) {
            const qint64 older = olderShown(from.line);
            return older >= 0 ? TextPosition{older, 0} : from;
        }
        LineParser parser(line);
        LineParser::Piece piece;
        // Steps over whole pieces. With pieces 0-1, 1-4 and 4-5, Right from 1 goes to 4, not into
        // the middle of the second piece.
        while (parser.next(piece))
            if (piece.begin >= from.offset)
                return {from.line, piece.end};
        return {from.line, line.size()};
    }
    case Qt::Key_Left: {
        if (from.offset <= 0) {
            const qint64 newer = newerShown(from.line);
            return newer >= 0 ? TextPosition{newer, m_lines.at(newer).size()} : from;
        }
        LineParser parser(line);
        LineParser::Piece piece;
        qsizetype before = 0;
        // The parser runs just forward, so Left walks from the start of the line and keeps the
        // last piece end before the caret. With pieces 0-1, 1-4 and 4-5, Left from 4 gives 1.
        while (parser.next(piece) && piece.end < from.offset)
            before = piece.end;
        return {from.line, before};
    }
    case Qt::Key_Down: {
        const qint64 older = olderShown(from.line);
        if (older < 0)
            return {from.line, line.size()};
        // Keeps the raw offset, cut to the line's length: from offset 12 to a line of 5
        // characters, the caret lands at its end.
        return {older, qMin(from.offset, m_lines.at(older).size())};
    }
    case Qt::Key_Home:
        return {from.line, 0};
    case Qt::Key_End:
        return {from.line, line.size()};
    case Qt::Key_Up: {
        const qint64 newer = newerShown(from.line);
        if (newer < 0)
            return {from.line, 0};
        return {newer, qMin(from.offset, m_lines.at(newer).size())};
    }
    default:
        return from;
    }
}

std::pair<TextPosition, TextPosition> ShownLines::wordAt(TextPosition at) const
{
    const QStringView line = m_lines.at(at.line);
    auto inWord = [&](qsizetype i) {
        const QChar ch = line[i];
        // Both halves of a surrogate pair are above 0xA0, so a character outside the basic plane
        // is not split.
        return ch.isLetterOrNumber() || ch == u'_' || ch.unicode() >= 0xA0;
    };
    qsizetype begin = qMin(at.offset, line.size());
    qsizetype end = begin;
    // Grows both ways from the place. In "ab cd", offset 2 still gives "ab", as the character
    // before it belongs to a word. Between two separators the range stays empty.
    while (begin > 0 && inWord(begin - 1))
        --begin;
    while (end < line.size() && inWord(end))
        ++end;
    return {{at.line, begin}, {at.line, end}};
}

// ---- As assistive technology reads it

qsizetype ShownLines::accessibleLength() const
{
    // Lines only come on top, so what was counted stays counted: each line is read once.
    for (qint64 serial = m_lines.first() + qint64(m_accessibleLengths.size());
         serial < m_lines.end(); ++serial) {
        // Measured as accessibleText() writes the line: as drawn, plus 2 for CR LF. Entry 0
        // belongs to the oldest stored line.
        const quint32 length = quint32(DrawnText::of(m_lines.at(serial)).size() + 2);
        m_accessibleLengths.push_back(length);
        m_accessibleLength += length;
    }
    return m_accessibleLength;
}

qsizetype ShownLines::accessibleOffset(TextPosition position) const
{
    // Called for its effect: it fills in the lengths of lines that came since the last count,
    // which the sum below indexes.
    accessibleLength();
    if (!position.isValid() || m_lines.count() == 0)
        return 0;
    // The accessible text reads newest first: the lines above come before.
    if (position.line >= m_lines.end())
        return 0;
    // A line already dropped counts as the end of the text.
    if (position.line < m_lines.first())
        return m_accessibleLength;
    qsizetype offset = 0;
    for (qint64 serial = m_lines.end() - 1; serial > position.line; --serial)
        offset += m_accessibleLengths[size_t(serial - m_lines.first())];
    const QStringView line = m_lines.at(position.line);
    return offset + DrawnText::drawnOffset(line, position.offset);
}

TextPosition ShownLines::accessiblePosition(qsizetype offset) const
{
    accessibleLength();
    if (m_lines.count() == 0)
        return {};
    offset = qMax(qsizetype(0), offset);
    qsizetype lineStart = 0;
    for (qint64 serial = m_lines.end() - 1; serial >= m_lines.first(); --serial) {
        const qsizetype length = m_accessibleLengths[size_t(serial - m_lines.first())];
        if (offset < lineStart + length) {
            const QStringView line = m_lines.at(serial);
            const qsizetype inLine = offset - lineStart;
            // In the CR LF: the end of the line.
            if (inLine >= length - 2)
                return {serial, line.size()};
            return {serial, DrawnText::rawOffset(line, inLine)};
        }
        lineStart += length;
    }
    // An offset past the whole text gives the end of the oldest line.
    return {m_lines.first(), m_lines.at(m_lines.first()).size()};
}

// Must write each line just as accessibleLength() counts it, or offsets and text drift apart.
// Unlike text(), it includes sent lines.
QString ShownLines::accessibleText() const
{
    QString all;
    all.reserve(m_lines.textLength());
    for (qint64 serial = m_lines.end() - 1; serial >= m_lines.first(); --serial) {
        DrawnText::append(all, m_lines.at(serial));
        all.append(QLatin1String("\r\n"));
    }
    return all;
}

// Kept apart from accessibleText(), so a line that still changes shifts no offsets.
QString ShownLines::accessiblePendingLine() const
{
    return hasPending() ? DrawnText::of(pendingView()) : QString();
}

} // namespace Tervane
