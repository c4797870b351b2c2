#include "view/TextStyle.h"

#include <QVarLengthArray>

namespace Tervane {

namespace {

// One parameter: its value and, for the colon form (38:2::r:g:b), its sub-parameters.
struct Parameter {
    int value = 0;
    QVarLengthArray<int, 6> sub;
};

// A number of up to five digits; longer ones saturate, so no value overflows. Empty is 0, and
// anything but digits counts for nothing.
int number(QStringView digits)
{
    int v = 0;
    for (QChar ch : digits) {
        if (ch >= u'0' && ch <= u'9')
            v = qMin(v * 10 + (ch.unicode() - u'0'), 99999);
    }
    return v;
}

// A colour from the parameters after 38 or 48: "5;n" or "2;r;g;b". Takes what it uses from
// `next` on; returns false when they do not make a colour.
bool extendedColour(const int *next, qsizetype available, qsizetype &used, TerminalColour &colour)
{
    used = 0;
    if (available < 1)
        return false;
    if (next[0] == 5) {
        used = qMin<qsizetype>(2, available);
        if (available < 2 || next[1] > 255)
            return false;
        colour = TerminalColour::indexed(next[1]);
        return true;
    }
    if (next[0] == 2) {
        used = qMin<qsizetype>(4, available);
        if (available < 4 || next[1] > 255 || next[2] > 255 || next[3] > 255)
            return false;
        colour = TerminalColour::fromRgb(next[1], next[2], next[3]);
        return true;
    }
    used = 1;
    return false;
}

} // namespace

void TextStyle::applySgr(QStringView parameters)
{
    // At most as many parameters as the sequence has characters, and sequences are short.
    QVarLengthArray<Parameter, 16> list;
    list.emplace_back();
    qsizetype start = 0;
    bool inSub = false;
    for (qsizetype i = 0; i <= parameters.size(); ++i) {
        const QChar ch = i < parameters.size() ? parameters[i] : QLatin1Char(';');
        if (ch != u';' && ch != u':')
            continue;
        const int v = number(parameters.mid(start, i - start));
        if (inSub)
            list.back().sub.push_back(v);
        else
            list.back().value = v;
        start = i + 1;
        if (ch == u';' && i < parameters.size()) {
            list.emplace_back();
            inSub = false;
        } else if (ch == u':') {
            inSub = true;
        }
    }

    // The plain values in order, for the "38;5;n" form that spreads over several parameters.
    QVarLengthArray<int, 16> values;
    for (const Parameter &p : list)
        values.push_back(p.value);

    for (qsizetype i = 0; i < list.size(); ++i) {
        const Parameter &p = list[i];
        const int v = p.value;
        if (v == 38 || v == 48) {
            TerminalColour colour;
            bool ok = false;
            if (!p.sub.isEmpty()) {
                // Colon form: 38:5:n, 38:2:r:g:b, or 38:2:<colour space>:r:g:b.
                QVarLengthArray<int, 6> sub = p.sub;
                if (sub.size() >= 5 && sub[0] == 2)
                    sub.remove(1);
                qsizetype used = 0;
                ok = extendedColour(sub.data(), sub.size(), used, colour);
            } else {
                qsizetype used = 0;
                ok = extendedColour(values.data() + i + 1, values.size() - i - 1, used, colour);
                i += used;
            }
            if (ok)
                (v == 38 ? foreground : background) = colour;
            continue;
        }
        if (v >= 30 && v <= 37)
            foreground = TerminalColour::indexed(v - 30);
        else if (v >= 90 && v <= 97)
            foreground = TerminalColour::indexed(v - 90 + 8);
        else if (v >= 40 && v <= 47)
            background = TerminalColour::indexed(v - 40);
        else if (v >= 100 && v <= 107)
            background = TerminalColour::indexed(v - 100 + 8);
        else if (v == 39)
            foreground = {};
        else if (v == 49)
            background = {};
        else if (v == 0)
            *this = {};
        else if (v == 1)
            bold = true;
        else if (v == 2)
            dim = true;
        else if (v == 3)
            italic = true;
        else if (v == 4)
            underline = p.sub.isEmpty() || p.sub[0] != 0; // 4:0 is "not underlined"
        else if (v == 7)
            reverse = true;
        else if (v == 22)
            bold = dim = false;
        else if (v == 23)
            italic = false;
        else if (v == 24)
            underline = false;
        else if (v == 27)
            reverse = false;
    }
}

void TextStyle::appendSgr(QString &out) const
{
    out.append(QLatin1String("\x1b[0"));
    auto number = [&](int n) {
        out.append(QLatin1Char(';'));
        out.append(QString::number(n));
    };
    const std::pair<bool, int> flags[] = {
        {bold, 1}, {dim, 2}, {italic, 3}, {underline, 4}, {reverse, 7}};
    for (const auto &[on, code] : flags)
        if (on)
            number(code);
    // Colours in the shortest form that reads back as the same colour.
    auto colour = [&](const TerminalColour &c, int base, int brightBase, int extended) {
        if (c.kind == TerminalColour::Kind::Indexed) {
            if (c.index < 8) {
                number(base + c.index);
            } else if (c.index < 16) {
                number(brightBase + c.index - 8);
            } else {
                number(extended);
                number(5);
                number(c.index);
            }
        } else if (c.kind == TerminalColour::Kind::Rgb) {
            number(extended);
            number(2);
            number(qRed(c.rgb));
            number(qGreen(c.rgb));
            number(qBlue(c.rgb));
        }
    };
    colour(foreground, 30, 90, 38);
    colour(background, 40, 100, 48);
    out.append(QLatin1Char('m'));
}

} // namespace Tervane
