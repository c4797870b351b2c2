#pragma once

#include "view/TerminalText.h"

#include <QString>

namespace Tervane {

// What the reader selected in the terminal's rows: from an anchor to the caret, either way
// round, in reading order, across rows as a terminal selects.
class TerminalSelection {
public:
    void set(CellPlace anchor, CellPlace caret)
    {
        m_anchor = anchor;
        m_caret = caret;
    }
    void clear() { m_anchor = m_caret = CellPlace{}; }
    bool isEmpty() const { return !m_anchor.isValid() || m_anchor == m_caret; }
    CellPlace anchor() const { return m_anchor; }
    CellPlace caret() const { return m_caret; }
    CellPlace begin() const { return qMin(m_anchor, m_caret); }
    CellPlace end() const { return qMax(m_anchor, m_caret); }
    // The columns [begin, end) selected in row `serial` of a grid `columns` wide; empty when
    // none.
    std::pair<int, int> columnsIn(qint64 serial, int columns) const;
    // Keeps the selection to rows from `serial` on, after older ones were dropped.
    void dropBefore(qint64 serial);

    // The selected text as it is copied: each row's part, its trailing blanks dropped, a line
    // break between rows except after a row that ran on into the next (auto-wrap).
    QString text(const TerminalScreen &screen) const;

    // The word around `place` in row `text`: [begin, end) columns; empty where it is blank.
    static std::pair<int, int> wordAt(const TerminalRowText &text, int column);

private:
    CellPlace m_anchor;
    CellPlace m_caret;
};

} // namespace Tervane
