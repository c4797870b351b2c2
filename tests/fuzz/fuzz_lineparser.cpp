// libFuzzer target: the input is one line's bytes. The parser's pieces lie in order inside the
// line, what lies between them is only SGR sequences and the CR of the line ending, every
// character is a valid one of the length UTF-8 gives it, the line as a terminal leaves it holds
// nothing that would rework it again, and the view paints and reads the line without fault.
#include "view/LineParser.h"
#include "view/ReceiveView.h"
#include "view/TerminalLine.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Tervane;

namespace {

ReceiveView *view = nullptr;

void require(bool ok, const char *what, qsizetype at)
{
    if (!ok) {
        std::fprintf(stderr, "violated: %s (at %lld)\n", what, static_cast<long long>(at));
        std::abort();
    }
}

// Whether `gap` is nothing but complete SGR sequences, with the line's last CR after them when
// `atEnd`.
bool onlySgr(QStringView gap, bool atEnd)
{
    if (atEnd && gap.endsWith(u'\r'))
        gap.chop(1);
    while (!gap.isEmpty()) {
        if (!gap.startsWith(QStringView(u"\x1b[")))
            return false;
        qsizetype i = 2;
        while (i < gap.size() && (gap[i].isDigit() || gap[i] == u';' || gap[i] == u':'))
            ++i;
        if (i >= gap.size() || gap[i] != u'm')
            return false;
        gap = gap.mid(i + 1);
    }
    return true;
}

int utf8Length(char32_t cp)
{
    return cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    view = new ReceiveView();
    view->resize(400, 120);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    LineParser parser(line);
    LineParser::Piece piece;
    qsizetype end = 0;
    while (parser.next(piece)) {
        require(piece.begin >= end && piece.begin < piece.end && piece.end <= line.size(),
                "pieces in order inside the line", piece.begin);
        require(onlySgr(QStringView(line).mid(end, piece.begin - end), false),
                "only SGR between pieces", end);
        const qsizetype length = piece.end - piece.begin;
        const char32_t cp = piece.codePoint;
        switch (piece.kind) {
        case LineParser::Kind::Character:
            if (length == 1) {
                require(cp == line[piece.begin].unicode() && cp >= 0x20 && cp != 0x7F,
                        "a single byte is itself", piece.begin);
            } else {
                require(cp >= 0x80 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF),
                        "a valid code point", piece.begin);
                require(length == utf8Length(cp), "no overlong form", piece.begin);
            }
            break;
        case LineParser::Kind::Control:
            require(length == 1 && (cp < 0x20 || cp == 0x7F), "a control byte", piece.begin);
            require(cp != u'\r' || piece.end < line.size(), "no line-ending CR", piece.begin);
            break;
        case LineParser::Kind::Escape:
            require(line[piece.begin] == u'\x1b' && length >= 2 &&
                        length <= LineParser::MaxStringSequence,
                    "an escape sequence", piece.begin);
            break;
        }
        end = piece.end;
    }
    require(onlySgr(QStringView(line).mid(end), true), "only SGR after the last piece", end);

    const QString accessible = ReceiveView::accessibleLine(line);
    for (QChar ch : accessible)
        require(ch == u'\t' || (ch.unicode() >= 0x20 && ch.unicode() != 0x7F),
                "no raw control read but TAB", 0);

    // A leading run of printable ASCII up to a '>' stands for a stamp.
    const qsizetype mark = line.indexOf(u'>');
    qsizetype start = 0;
    if (mark >= 0 && mark < 24 && std::all_of(line.cbegin(), line.cbegin() + mark, [](QChar ch) {
            return ch.unicode() >= 0x20 && ch.unicode() < 0x7F;
        }))
        start = mark + 1;
    if (TerminalLine::reworks(line)) {
        const QString drawn = TerminalLine::drawn(line, start);
        require(drawn.first(start) == QStringView(line).first(start), "the stamp kept", 0);
        require(!TerminalLine::reworks(drawn), "drawn once for all", 0);
    }

    view->clear();
    view->prependLine(line, start);
    QImage image(view->size(), QImage::Format_RGB32);
    view->render(&image);
    return 0;
}
