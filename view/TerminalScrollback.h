#pragma once

#include "view/TerminalScreen.h"

#include <QString>
#include <deque>
#include <vector>

namespace Tervane {

// The rows the terminal screen pushed off its top, newest last, bounded. A row is kept
// compactly: its characters without the trailing blanks and the runs of one look over them,
// so a full scrollback of wide coloured rows stays small.
class TerminalScrollback {
public:
    using Cell = TerminalScreen::Cell;

    explicit TerminalScrollback(qsizetype limit) : limit_(limit) {}

    // Appends a row; the oldest goes past the bound.
    void push(const Cell *cells, int count, bool continues);
    // Takes the newest row back (a screen that grows); false when there is none.
    bool popNewest(std::vector<Cell> &cells, bool &continues);
    // Drops every row; serials go on from where they were.
    void clear();

    void setLimit(qsizetype rows);
    qsizetype limit() const { return limit_; }
    qsizetype size() const { return qsizetype(rows_.size()); }
    qint64 first() const { return end_ - qint64(rows_.size()); }
    // The serial after the newest row: the screen's top.
    qint64 end() const { return end_; }
    bool holds(qint64 serial) const { return serial >= first() && serial < end_; }

    void read(qint64 serial, std::vector<Cell> &cells) const;
    QString text(qint64 serial) const;
    bool continues(qint64 serial) const;

private:
    // One look from column `start` up to the next run.
    struct Run {
        quint16 start = 0;
        quint8 attrs = 0;
        TerminalColour foreground;
        TerminalColour background;
    };
    struct Row {
        // Per column; RightHalf for the right half of a wide character.
        std::vector<char32_t> chars;
        std::vector<Run> runs;
        bool continues = false;
    };
    static constexpr char32_t RightHalf = char32_t(0xffffffff);

    const Row &row(qint64 serial) const { return rows_[size_t(serial - first())]; }
    void trim();

    std::deque<Row> rows_;
    qint64 end_ = 0;
    qsizetype limit_;
};

} // namespace Tervane
