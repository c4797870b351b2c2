#pragma once

#include <QString>
#include <functional>

namespace Tervane {

class LineStore;

// A place in the view's lines: a line's serial and a raw offset into its display text.
struct TextPosition {
    qint64 line = -1;
    qsizetype offset = 0;
    bool isValid() const { return line >= 0; }
    bool operator==(const TextPosition &) const = default;
    // Whether this comes before `other` on screen, where newer lines are drawn above older
    // ones.
    bool isAbove(const TextPosition &other) const
    {
        return line > other.line || (line == other.line && offset < other.offset);
    }
};

// What the reader selected: from an anchor (where the drag or Shift-extension started) to the
// caret, either way round.
class Selection {
public:
    void set(TextPosition anchor, TextPosition caret)
    {
        m_anchor = anchor;
        m_caret = caret;
    }
    void clear() { m_anchor = m_caret = TextPosition{}; }
    bool isEmpty() const { return !m_anchor.isValid() || m_anchor == m_caret; }
    TextPosition anchor() const { return m_anchor; }
    TextPosition caret() const { return m_caret; }
    // The selection's first and last place on screen.
    TextPosition top() const { return m_anchor.isAbove(m_caret) ? m_anchor : m_caret; }
    TextPosition bottom() const { return m_anchor.isAbove(m_caret) ? m_caret : m_anchor; }
    // The raw range [begin, end) selected in line `serial` of length `length`; empty when none.
    std::pair<qsizetype, qsizetype> rangeIn(qint64 serial, qsizetype length) const;
    // Keeps the selection to lines from `serial` on, after older ones were dropped.
    void dropBefore(qint64 serial);

    // The selected text as it is copied: the selected lines in the order they arrived, oldest
    // first, each as drawn (DrawnText), one per line; whole lines (from the start of the
    // newest to the end of the oldest) each end with a line break. Lines for which `shown` says
    // false (hidden by a filter) are left out.
    QString copyText(const LineStore &lines, const std::function<bool(qint64)> &shown) const;

private:
    TextPosition m_anchor;
    TextPosition m_caret;
};

} // namespace Tervane
