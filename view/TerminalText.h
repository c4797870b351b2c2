#pragma once

#include "view/TerminalScreen.h"

#include <QString>
#include <vector>

namespace Tervane {

// A place between two cells of the terminal's rows: the row's serial and the column the place
// is left of (0 to the grid's width). Reading order is top to bottom, left to right.
struct CellPlace {
    qint64 row = -1;
    int column = 0;
    bool isValid() const { return row >= 0; }
    auto operator<=>(const CellPlace &) const = default;
};

// A row of the terminal as text, and where each of its characters is drawn: a blank never
// written reads as a space, a wide character once.
struct TerminalRowText {
    QString text;
    // The column of each UTF-16 unit of `text`.
    std::vector<int> columns;

    // Reads row `serial` of `screen`; `cells` is scratch space kept between calls.
    void read(const TerminalScreen &screen, qint64 serial,
              std::vector<TerminalScreen::Cell> &cells);
    // The text of the columns [begin, end).
    QString slice(int begin, int end) const;
    // The index into `text` of the first character at or right of `column`.
    qsizetype indexAt(int column) const;
};

} // namespace Tervane
