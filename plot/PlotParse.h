#pragma once

#include <QString>
#include <QStringList>
#include <string_view>
#include <vector>

namespace Tervane {

// What one received line holds for the plot.
//
// A line is cut into fields at blanks, commas, semicolons and tabs. A field that is a number is
// a value: decimal (`-12`, `3.25`, `.5`, `+4`), with an exponent (`1e-3`), hex standing alone
// (`0x1F`), or a decimal with a unit glued on (`21.5C`, `40%`, `3.3V`: the unit holds no digit).
// A field that starts with a letter is text (`abc21`, `v1`), and so is a number running into
// more digits (`1.2.3`, `12:30`). A value with a name before it is that name's: `temp=21.5`,
// `hum:40`, `temp: 21.5`, `temp = 21.5`. Values without a name are numbered by their place
// among the unnamed ones, from 1.
// A line with no number whose fields, cut at commas, semicolons or tabs, are two or more names
// (`time,temp,hum`) is a header: it names the unnamed values by place from then on. A line of
// words cut only by blanks (`Booting up`) is not one; nor is a line with no number and no name.
struct ParsedLine {
    struct Value {
        QString name;  // empty for a value without a name
        int place = 0; // 1, 2, ... among the unnamed values; 0 for a named one
        double value = 0;
    };
    std::vector<Value> values;
    // The names of a header line, in order; empty unless the line is one.
    QStringList header;

    bool hasValues() const { return !values.empty(); }
    bool isHeader() const { return !header.isEmpty(); }
};

// The values of a line as ParsedLine has them, without copying a name: at most `maxOut`, each
// name a view into `text`. Returns how many.
struct PlotValue {
    std::string_view name;
    int place = 0;
    double value = 0;
    // Where the value was read as a decimal of at most 15 digits: those digits as a whole
    // number (negative for a `-`), and how many follow the point; the value is that number
    // over 10^decimals. -1 otherwise.
    qint64 whole = 0;
    int decimals = -1;
};
constexpr int MaxPlotValues = 64;
int parsePlotValues(const char *text, int size, PlotValue *out, int maxOut);
// The names of a header line, as ParsedLine::header.
QStringList parsePlotHeader(const char *text, int size);

// A line's first MaxPlotValues values, or its header.
ParsedLine parsePlotLine(const char *text, int size);
inline ParsedLine parsePlotLine(const QByteArray &line)
{
    return parsePlotLine(line.constData(), int(line.size()));
}

// A number that is a whole field as above; false when `field` is not one.
bool parsePlotNumber(const char *field, int size, double &value);

} // namespace Tervane
