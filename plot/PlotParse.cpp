#include "plot/PlotParse.h"

#include <QByteArray>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace Tervane {

namespace {

// Looked up rather than compared nine times: every byte of a line is tested.
constexpr auto SeparatorTable = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', ',', ';', '\r', '\n', '\f', '\v', '\0'})
        table[c] = true;
    return table;
}();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A name starts with a letter (or `_`, or a non-ASCII character: `°`, `µ` in UTF-8) and goes
// on with letters, digits and a few marks that names in device logs carry.
bool isName(std::string_view s)
{
    if (s.empty() || !isLetter(s.front()))
        return false;
    for (const char c : s) {
        if (!(isLetter(c) || isDigit(c) || c == '.' || c == '-' || c == '/' || c == '[' ||
              c == ']' || c == '(' || c == ')' || c == '%' || c == '#'))
            return false;
    }
    return true;
}

// What each byte may be in a field, looked up once per byte of a line.
enum : unsigned { Separator = 1, Mark = 2, NameCharacter = 4 };
constexpr auto KindTable = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c);
        const bool letter =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || c >= 0x80;
        const bool digit = ch >= '0' && ch <= '9';
        if (SeparatorTable[size_t(c)])
            table[size_t(c)] |= Separator;
        if (ch == '=' || ch == ':')
            table[size_t(c)] |= Mark;
        // As isName() takes them.
        if (letter || digit || ch == '.' || ch == '-' || ch == '/' || ch == '[' || ch == ']' ||
            ch == '(' || ch == ')' || ch == '%' || ch == '#')
            table[size_t(c)] |= NameCharacter;
    }
    return table;
}();

unsigned kindOf(char c)
{
    return KindTable[static_cast<unsigned char>(c)];
}

QString nameText(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool parseHex(std::string_view s, double &value)
{
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
        return false;
    quint64 v = 0;
    const auto [end, error] = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
    if (error != std::errc() || end != s.data() + s.size())
        return false;
    value = double(v);
    return true;
}

// A short decimal as it was read: see PlotValue.
struct Decimal {
    qint64 whole = 0;
    int decimals = -1;
};

bool parseNumber(std::string_view s, double &value, Decimal *decimal = nullptr)
{
    if (parseHex(s, value))
        return true;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // The digits as a whole number, and how many of them follow the point.
    size_t digits = 0;
    quint64 mantissa = 0;
    int decimals = 0;
    while (i < s.size() && isDigit(s[i])) {
        mantissa = mantissa * 10 + quint64(s[i] - '0');
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            mantissa = mantissa * 10 + quint64(s[i] - '0');
            ++i;
            ++digits;
            ++decimals;
        }
    }
    if (digits == 0)
        return false;
    bool exponent = false;
    // An exponent only where digits follow it: `5e` is 5 with the unit "e".
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-'))
            ++k;
        if (k < s.size() && isDigit(s[k])) {
            while (k < s.size() && isDigit(s[k]))
                ++k;
            i = k;
            exponent = true;
        }
    }
    // A unit glued on holds no digit and does not go on as a number would.
    const std::string_view unit = s.substr(i);
    if (!unit.empty()) {
        if (unit.front() == '.' || unit.front() == ':' || unit.front() == '=')
            return false;
        for (const char c : unit)
            if (isDigit(c))
                return false;
    }
    // Up to 15 digits, both the digits as a whole number and the power of ten are exact
    // doubles: one division rounds as reading the text would, and costs far less.
    static constexpr double Tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (!exponent && digits <= 15) {
        value = double(mantissa) / Tens[decimals];
        if (s[0] == '-')
            value = -value;
        if (decimal)
            *decimal = {s[0] == '-' ? -qint64(mantissa) : qint64(mantissa), decimals};
        return true;
    }
    // from_chars takes no leading '+'.
    const char *first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, s.data() + i, value);
    if (error == std::errc::result_out_of_range) {
        value = s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return std::isfinite(value);
    }
    return error == std::errc() && end == s.data() + i && std::isfinite(value);
}

// The header's names: the fields between commas, semicolons and tabs, each trimmed of blanks;
// empty unless there are two or more and each is a name (a name may hold blanks: `temp C`).
QStringList headerNames(std::string_view line)
{
    QStringList names;
    bool cutAtMark = false;
    size_t i = 0;
    while (i <= line.size()) {
        size_t end = i;
        while (end < line.size() && line[end] != ',' && line[end] != ';' && line[end] != '\t')
            ++end;
        if (end < line.size())
            cutAtMark = true;
        std::string_view field = line.substr(i, end - i);
        while (!field.empty() && (field.front() == ' ' || field.front() == '\r'))
            field.remove_prefix(1);
        while (!field.empty() &&
               (field.back() == ' ' || field.back() == '\r' || field.back() == '\n'))
            field.remove_suffix(1);
        // Words within a field are one name: a name, then words that are no number (a unit).
        size_t w = 0;
        bool allWords = !field.empty();
        double number = 0;
        while (allWords && w < field.size()) {
            size_t e = field.find(' ', w);
            if (e == std::string_view::npos)
                e = field.size();
            const std::string_view word = field.substr(w, e - w);
            allWords = w == 0 ? isName(word) : word.empty() || !parseNumber(word, number);
            w = e + 1;
        }
        if (!allWords)
            return {};
        names.append(nameText(field));
        i = end + 1;
    }
    if (!cutAtMark || names.size() < 2)
        return {};
    return names;
}

} // namespace

bool parsePlotNumber(const char *field, int size, double &value)
{
    return parseNumber(std::string_view(field, size_t(qMax(0, size))), value);
}

int parsePlotValues(const char *text, int size, PlotValue *out, int maxOut)
{
    const std::string_view line(text, size_t(qMax(0, size)));
    int count = 0;
    int place = 0;
    // A name waiting for its value in the next field: `temp:` `21.5`, or `temp` `=` `21.5`.
    std::string_view pendingName;
    bool nameWaits = false;
    std::string_view lastWord;
    Decimal decimal;
    auto addValue = [&](std::string_view name, double v) {
        if (count >= maxOut)
            return;
        out[count++] = name.empty() ? PlotValue{{}, ++place, v, decimal.whole, decimal.decimals}
                                    : PlotValue{name, 0, v, decimal.whole, decimal.decimals};
    };
    for (size_t i = 0; i < line.size();) {
        while (i < line.size() && (kindOf(line[i]) & Separator))
            ++i;
        const size_t start = i;
        // One pass finds the field's end, its first mark, and whether what comes before the
        // mark (or the whole field, where there is none) could be a name.
        size_t mark = std::string_view::npos;
        bool nameCharacters = true;
        for (; i < line.size(); ++i) {
            const unsigned kind = kindOf(line[i]);
            if (kind & Separator)
                break;
            if (mark != std::string_view::npos)
                continue;
            if (kind & Mark)
                mark = i - start;
            else if (!(kind & NameCharacter))
                nameCharacters = false;
        }
        if (i == start)
            continue;
        const std::string_view field = line.substr(start, i - start);
        double v = 0;
        decimal = {};
        if (field == "=" || field == ":") {
            pendingName = lastWord;
            nameWaits = !lastWord.empty();
            lastWord = {};
            continue;
        }
        const bool startsAsName = isLetter(field.front()) && nameCharacters;
        if (mark != std::string_view::npos && mark > 0 && startsAsName) {
            const std::string_view name = field.substr(0, mark);
            const std::string_view rest = field.substr(mark + 1);
            lastWord = {};
            if (rest.empty()) {
                pendingName = name;
                nameWaits = true;
            } else {
                nameWaits = false;
                if (parseNumber(rest, v, &decimal))
                    addValue(name, v);
            }
            continue;
        }
        if (parseNumber(field, v, &decimal)) {
            addValue(nameWaits ? pendingName : std::string_view(), v);
        } else {
            // A mark is no name's character: a field with one is no name.
            lastWord = startsAsName && mark == std::string_view::npos ? field : std::string_view();
            nameWaits = false;
            continue;
        }
        nameWaits = false;
        lastWord = {};
    }
    return count;
}

QStringList parsePlotHeader(const char *text, int size)
{
    return headerNames(std::string_view(text, size_t(qMax(0, size))));
}

ParsedLine parsePlotLine(const char *text, int size)
{
    ParsedLine out;
    PlotValue values[MaxPlotValues];
    const int n = parsePlotValues(text, size, values, MaxPlotValues);
    for (int i = 0; i < n; ++i)
        out.values.push_back({nameText(values[i].name), values[i].place, values[i].value});
    if (out.values.empty())
        out.header = parsePlotHeader(text, size);
    return out;
}

} // namespace Tervane
