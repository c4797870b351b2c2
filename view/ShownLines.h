#pragma once

#include "view/Finder.h"
#include "view/LineStore.h"
#include "view/Selection.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <deque>

namespace Tervane {

// The lines the receive view holds and what the reader does with them, without a widget: the
// completed lines and the line in progress, which of them a filter shows, the matches of a find
// and the current one, the selection, trimming the oldest, and the text as assistive technology
// reads it, with offsets into it.
class ShownLines {
public:
    // ---- The lines
    const LineStore &store() const { return m_lines; }
    QStringView at(qint64 serial) const { return m_lines.at(serial); }
    // Where the device's text begins in line `serial`, after the stamp: TAB stops count from
    // there.
    qsizetype textStart(qint64 serial) const { return m_lines.textStart(serial); }
    // Adds the newest line, whose device text starts at `start` (after the stamp); the first
    // match to arrive becomes the current one.
    void append(const QString &line, qsizetype start = 0);
    // Adds a sent line as the newest: shown, found, selected and read as drawn, but no part of
    // text(). Of the sent lines, the newest SentKept keep their text; older ones are shortened
    // to SentShortened, so what sends leave behind stays small however many there are.
    void appendSent(const QString &line);
    // The line that shows `bytes` sent: the arrow that marks it, then the bytes as received
    // bytes are drawn, at most SentShownBytes of them and then how many there were.
    static QString sentLine(const QByteArray &bytes);
    static constexpr qsizetype SentShownBytes = 512;
    static constexpr qsizetype SentKept = 10000;
    // Lines hold one character per byte: the arrow and the ellipsis as their UTF-8 bytes.
    static inline const QString SentShortened = QLatin1String("\xe2\x86\x92 \xe2\x80\xa6");
    void clear();
    // Drops the oldest lines until the text is at most `maxChars` long, sent lines among them
    // going with them; returns how many went.
    qsizetype trimOldest(qsizetype maxChars);
    QString text() const;

    // The line in progress (see ReceiveView::setPendingLine).
    void setPending(const QString *pending, const qint8 *inLine, const qsizetype *start)
    {
        m_pending = pending;
        m_inLine = inLine;
        m_pendingStart = start;
    }
    bool hasPending() const { return m_pending && m_inLine && *m_inLine && !m_pending->isEmpty(); }
    // As received, and as drawn (see TerminalLine).
    QString pendingLine() const { return hasPending() ? *m_pending : QString(); }
    QStringView pendingView() const;
    qsizetype pendingTextStart() const { return m_pendingStart ? *m_pendingStart : 0; }

    // ---- Which lines show: every line, or with the filter on only those with a match.
    bool isFiltered() const { return m_filter && !m_finder.needle().isEmpty(); }
    bool filterOn() const { return m_filter; }
    void setFilterOn(bool on) { m_filter = on; }
    // The shown lines next to `serial`: older, newer; -1 past the ends.
    qint64 olderShown(qint64 serial) const;
    qint64 newerShown(qint64 serial) const;
    qint64 newestShown() const;
    qint64 oldestShown() const;
    qsizetype shownCount() const;
    // How many shown lines are newer than `serial`, and the shown line with `count` newer.
    qsizetype shownAbove(qint64 serial) const;
    qint64 shownWithAbove(qsizetype count) const;
    // The shown line at `serial`, or the nearest older one; -1 when none.
    qint64 shownAtOrBefore(qint64 serial) const;

    // ---- Find
    const Finder &finder() const { return m_finder; }
    // Finds `needle` in every line; the newest match becomes the current one.
    void setNeedle(const QString &needle);
    void clearFind();
    qsizetype current() const { return m_current; }
    void setCurrent(qsizetype index) { m_current = index; }
    // The current match counted from the newest (1), or 0.
    qsizetype currentMatchNumber() const
    {
        return m_current < 0 ? 0 : m_finder.count() - m_current;
    }
    // The match after the current one going down to older lines, or up to newer ones, round.
    qsizetype olderMatch() const { return m_current <= 0 ? m_finder.count() - 1 : m_current - 1; }
    qsizetype newerMatch() const
    {
        return m_current < 0 || m_current >= m_finder.count() - 1 ? 0 : m_current + 1;
    }

    // ---- Selection
    const Selection &selection() const { return m_selection; }
    void setSelection(TextPosition anchor, TextPosition caret) { m_selection.set(anchor, caret); }
    // From the start of the newest line to the end of the oldest shown one.
    bool selectAll();
    QString selectedText() const;
    // The place one step from `from`, for keys: by a piece of text or a line, or to the start
    // or the end of its line (Home, End).
    TextPosition stepped(TextPosition from, int key) const;
    // The word around `at`: letters, digits, '_' and anything beyond ASCII (UTF-8 bytes).
    std::pair<TextPosition, TextPosition> wordAt(TextPosition at) const;

    // ---- As assistive technology reads it
    QString accessibleText() const;
    qsizetype accessibleLength() const;
    qsizetype accessibleOffset(TextPosition position) const;
    TextPosition accessiblePosition(qsizetype offset) const;
    QString accessiblePendingLine() const;

private:
    LineStore m_lines;
    const QString *m_pending = nullptr;
    const qint8 *m_inLine = nullptr;
    const qsizetype *m_pendingStart = nullptr;
    // The line in progress as last drawn, when CR or BS rework it, and the text it came from.
    mutable QString m_pendingReceived;
    mutable QString m_pendingDrawn;
    mutable QElapsedTimer m_sincePendingDrawn;
    mutable qint64 m_pendingDrawNs = 0; // what drawing it took
    // Accessible length of each line (its CR LF included), oldest first, counted as read.
    mutable std::deque<quint32> m_accessibleLengths;
    mutable qsizetype m_accessibleLength = 0;
    Selection m_selection;
    Finder m_finder;
    qsizetype m_current = -1;
    bool m_filter = false;
};

} // namespace Tervane
