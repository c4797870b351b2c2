#include "app/Form1.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"
#include "view/TerminalPalette.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QtTest>

#include <optional>

using namespace Tervane;
using namespace Tervane::Test;

// The receive view: every byte visible and distinct, drawn in the normal text colour, and read
// whole by assistive technology.
class ViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() { window = makeWindow(); }
    void cleanup() { window.reset(); }

    void byteShown_data();
    void byteShown();
    void everyByteDrawnDistinct();
    void controlCharacterPainted();
    void textInNormalColourWhileDisabled();
    void lineBreaksOnlyAtItsEnd();
    void accessibleTextKeepsLinesAfterNul();
    void drawn_data();
    void drawn();
    void coloursReadOnBackground();
    void colouredLinePainted();
    void deviceLogReadsAsDrawn();
    void accessiblePartRead_data();
    void accessiblePartRead();

private:
    QString accessibleText() const;
    std::unique_ptr<Form1> window;
};

namespace {

// Pixels of `image` inside `area` within a small distance of `colour`.
int pixelsOf(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                    qAbs(c.blue() - colour.blue()) <=
                12)
                ++count;
        }
    }
    return count;
}

// A disabled view of its own, as in the window, showing `line`.
std::unique_ptr<ReceiveView> viewShowing(const QString &line)
{
    auto view = std::make_unique<ReceiveView>();
    QFont font = view->font();
    font.setPointSizeF(12.5);
    font.setBold(true);
    view->setFont(font);
    view->setEnabled(false);
    view->resize(300, 80);
    view->prependLine(line);
    return view;
}

QImage painted(ReceiveView &view)
{
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where lines are drawn, away from the frame.
QRect textArea(const ReceiveView &view)
{
    return view.contentsRect().adjusted(2, 1, -2, -1);
}

// A view of its own, as in the window, showing `lines` (the last one on top).
std::unique_ptr<ReceiveView> viewShowing(const QStringList &lines)
{
    auto view = viewShowing(lines.first());
    for (qsizetype i = 1; i < lines.size(); ++i)
        view->prependLine(lines[i]);
    return view;
}

QString styleText(const TextStyle &style)
{
    auto colour = [](const char *name, TerminalColour c) {
        if (c.kind == TerminalColour::Kind::Indexed)
            return QString::fromLatin1(name) + QString::number(c.index);
        if (c.kind == TerminalColour::Kind::Rgb)
            return QString::fromLatin1(name) + QColor(c.rgb).name();
        return QString();
    };
    QStringList parts{colour("fg", style.foreground), colour("bg", style.background)};
    const std::pair<bool, const char *> flags[] = {{style.bold, "b"},
                                                   {style.dim, "d"},
                                                   {style.italic, "i"},
                                                   {style.underline, "u"},
                                                   {style.reverse, "r"}};
    for (const auto &[on, name] : flags)
        parts << (on ? QString::fromLatin1(name) : QString());
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

// What the view draws for `line`, one glyph after the other: a character as itself, a framed
// glyph as [text], a control byte as <hex> (its form is the font's, see byteShown), and the
// look wherever it changes as {fgN bgN b d i u r}, {} for the default.
QString drawnText(ReceiveView &view, QStringView line)
{
    QString out;
    LineParser parser(line);
    LineParser::Piece piece;
    TextStyle shown;
    while (parser.next(piece)) {
        if (!(parser.style() == shown)) {
            shown = parser.style();
            out += QLatin1Char('{') + styleText(shown) + QLatin1Char('}');
        }
        if (piece.kind == LineParser::Kind::Control) {
            out += QStringLiteral("<%1>").arg(uint(piece.codePoint), 2, 16, QLatin1Char('0'));
            continue;
        }
        const ReceiveView::Glyph glyph = view.glyphFor(line, piece);
        if (glyph.dimmed != glyph.framed)
            return QStringLiteral("<framed and dimmed differ>");
        out += glyph.framed ? QLatin1Char('[') + glyph.text + QLatin1Char(']') : glyph.text;
    }
    return out;
}

} // namespace

QString ViewTest::accessibleText() const
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window->textBox2);
    QAccessibleTextInterface *text = iface->textInterface();
    const QString all = text->text(0, -1);
    // The count, the range read and the value agree.
    if (text->characterCount() != all.size() || iface->text(QAccessible::Value) != all)
        return QStringLiteral("<inconsistent>");
    return all;
}

void ViewTest::byteShown_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("separator");
    // How it is drawn ("[X]" framed and dimmed, "~X" dimmed, "X" as it is) in a font that has
    // the control pictures, and in one that has none of them.
    QTest::addColumn<QString>("withPictures");
    QTest::addColumn<QString>("withoutPictures");
    QTest::addColumn<QString>("accessible");

    auto row = [](const char *name, int byte, int separator, const char *withPictures,
                  const char *withoutPictures, char16_t accessible) {
        QTest::newRow(name) << byte << separator << QString::fromUtf8(withPictures)
                            << QString::fromUtf8(withoutPictures) << QString(QChar(accessible));
    };
    row("NUL", 0x00, 10, "~\u2400", "[NUL]", u'\u2400');
    row("LF with separator 13", 0x0A, 13, "~\u240A", "[LF]", u'\u240A');
    row("tab, read as itself", 0x09, 10, "~\u2409", "[HT]", u'\t');
    row("ESC", 0x1B, 10, "~\u241B", "[ESC]", u'\u241B');
    row("DEL", 0x7F, 10, "~\u2421", "[DEL]", u'\u2421');
    row("0x80", 0x80, 10, "[80]", "[80]", u'\u0080');
    row("0x9F", 0x9F, 10, "[9F]", "[9F]", u'\u009F');
    row("0xE4", 0xE4, 10, "\u00E4", "\u00E4", u'\u00E4');
    row("0xFF", 0xFF, 10, "\u00FF", "\u00FF", u'\u00FF');
}

namespace {

QString described(const ReceiveView::Glyph &glyph)
{
    if (glyph.framed)
        return glyph.dimmed ? QLatin1Char('[') + glyph.text + QLatin1Char(']')
                            : QStringLiteral("<framed, not dimmed>");
    return glyph.dimmed ? QLatin1Char('~') + glyph.text : glyph.text;
}

// An installed font, without fonts merged in, that has every control picture of the table
// (`pictures`) or none of them; nullopt when there is none.
std::optional<QFont> fontWithPictures(bool pictures)
{
    const char16_t table[] = {u'\u2400', u'\u240A', u'\u2409', u'\u241B', u'\u2421'};
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        QFont font(family, 12);
        font.setStyleStrategy(QFont::NoFontMerging);
        const QFontMetricsF metrics(font);
        int has = 0;
        for (char16_t ch : table)
            has += metrics.inFontUcs4(ch) ? 1 : 0;
        if (has == (pictures ? int(std::size(table)) : 0))
            return font;
    }
    return std::nullopt;
}

} // namespace

void ViewTest::byteShown()
{
    QFETCH(int, byte);
    QFETCH(int, separator);
    QFETCH(QString, withPictures);
    QFETCH(QString, withoutPictures);
    QFETCH(QString, accessible);

    window->textBox4->setText(QString::number(separator));
    switchOn(*window);
    feed(*window, QByteArray("a") + char(byte) + "b" + char(separator));

    // Code reads the raw character; assistive technology its picture.
    const QChar raw{char16_t(byte)};
    QCOMPARE(window->textBox2->text(), QStringLiteral("0>a") + raw + QStringLiteral("b\r\n"));
    QCOMPARE(accessibleText(), QStringLiteral("0>a") + accessible + QStringLiteral("b\r\n"));

    // Drawn: the picture where the font has it, else the framed abbreviation; dimmed unless
    // the byte has a Latin-1 glyph. The view's own font is either kind.
    const QString inView =
        described(ReceiveView::glyphFor(raw, QFontMetricsF(window->textBox2->font())));
    QVERIFY2(inView == withPictures || inView == withoutPictures, qPrintable(inView));
    const std::optional<QFont> with = fontWithPictures(true);
    const std::optional<QFont> without = fontWithPictures(false);
    if (with)
        QCOMPARE(described(ReceiveView::glyphFor(raw, QFontMetricsF(*with))), withPictures);
    if (without)
        QCOMPARE(described(ReceiveView::glyphFor(raw, QFontMetricsF(*without))), withoutPictures);
    if (!with || !without)
        QSKIP("No installed font has all the control pictures, or none has none of them "
              "(fonts-freefont-ttf and fonts-dejavu give both)");
}

void ViewTest::everyByteDrawnDistinct()
{
    // Never a blank or an empty box: what is not framed is in the font (or a space), and no two
    // bytes look alike.
    const QFontMetricsF metrics(window->textBox2->font());
    QSet<QString> seen;
    for (int b = 0; b < 256; ++b) {
        const ReceiveView::Glyph g = ReceiveView::glyphFor(QChar(char16_t(b)), metrics);
        QVERIFY2(!g.text.isEmpty(), qPrintable(QString::number(b)));
        if (!g.framed) {
            for (QChar ch : g.text)
                QVERIFY2(ch.isSpace() || metrics.inFontUcs4(ch.unicode()),
                         qPrintable(QString::number(b)));
        }
        const QString key = (g.framed ? QStringLiteral("[]") : QString()) + g.text;
        QVERIFY2(!seen.contains(key), qPrintable(QString::number(b)));
        seen.insert(key);
        QCOMPARE(g.dimmed, b < 0x20 || (b >= 0x7F && b <= 0x9F));
    }
}

void ViewTest::controlCharacterPainted()
{
    const auto empty = viewShowing(QString());
    const auto soh = viewShowing(QString(QChar(u'\x01')));
    const auto stx = viewShowing(QString(QChar(u'\x02')));
    const QImage blank = painted(*empty);
    const QImage first = painted(*soh);
    const QImage second = painted(*stx);
    const QRect area = textArea(*soh);
    QCOMPARE(pixelsOf(blank, area, soh->dimmedColor()), 0);
    QVERIFY(pixelsOf(first, area, soh->dimmedColor()) > 10);
    QVERIFY(pixelsOf(second, area, stx->dimmedColor()) > 10);
    QVERIFY(first != second);
}

void ViewTest::textInNormalColourWhileDisabled()
{
    const auto view = viewShowing(QStringLiteral("HHHH"));
    QVERIFY(!view->isEnabled());
    QCOMPARE(view->textColor(), view->palette().color(QPalette::Active, QPalette::Text));
    QVERIFY(view->textColor() != view->palette().color(QPalette::Disabled, QPalette::Text));
    QVERIFY(pixelsOf(painted(*view), textArea(*view), view->textColor()) > 10);
}

void ViewTest::lineBreaksOnlyAtItsEnd()
{
    // A CR LF inside a line stays on the line's row: nothing is drawn below it.
    const auto view = viewShowing(QStringLiteral("H\r\nH"));
    const QImage image = painted(*view);
    const QRect area = textArea(*view);
    const int rowHeight = qCeil(QFontMetricsF(view->font()).height());
    const QRect firstRow(area.left(), area.top(), area.width(), rowHeight);
    const QRect below(area.left(), area.top() + rowHeight + 1, area.width(),
                      area.height() - rowHeight - 1);
    const QColor background = image.pixelColor(area.bottomRight());
    QVERIFY(pixelsOf(image, firstRow, view->textColor()) > 10);
    QVERIFY(pixelsOf(image, firstRow, view->dimmedColor()) > 10);
    QCOMPARE(pixelsOf(image, below, background), below.width() * below.height());
}

void ViewTest::accessibleTextKeepsLinesAfterNul()
{
    switchOn(*window);
    feed(*window, QByteArray("older\n"));
    feed(*window, QByteArray("a\0b\n", 4));
    feed(*window, QByteArray("newest\n"));
    QCOMPARE(accessibleText(), QStringLiteral("0>newest\r\n0>a\u2400b\r\n0>older\r\n"));
    QCOMPARE(window->textBox2->text(),
             QStringLiteral("0>newest\r\n0>a") + QChar(u'\0') + QStringLiteral("b\r\n0>older\r\n"));
}

void ViewTest::drawn_data()
{
    QTest::addColumn<QByteArray>("bytes");   // a line's bytes, without the separator
    QTest::addColumn<QString>("drawn");      // see drawnText()
    QTest::addColumn<QString>("accessible"); // what assistive technology reads

    auto row = [](const char *name, const QByteArray &bytes, const char *drawn,
                  const char *accessible) {
        QTest::newRow(name) << bytes << QString::fromUtf8(drawn) << QString::fromUtf8(accessible);
    };
    // UTF-8, and what is not.
    row("2 bytes",
        "23.5 \xc2\xb0"
        "C",
        "23.5 °C", "23.5 °C");
    row("3 bytes", "ok \xe2\x9c\x93", "ok ✓", "ok ✓");
    row("4 bytes", "\xf0\x9d\x94\xb8", "𝔸", "𝔸");
    row("4 bytes, no font has it", "\xf4\x8f\xbf\xbf", "[U+10FFFF]", "\U0010FFFF");
    row("C1 control as UTF-8", "\xc2\x85", "[U+0085]", "\u0085");
    row("Latin-1 device", "gr\xfc\xdf", "grüß", "grüß");
    row("overlong 2 bytes", "\xc0\xaf", "À¯", "À¯");
    row("overlong 3 bytes", "\xe0\x80\xaf", "à[80]¯", "à\u0080¯");
    row("overlong 4 bytes", "\xf0\x8f\xbf\xbf", "ð[8F]¿¿", "ð\u008F¿¿");
    row("surrogate", "\xed\xa0\x80", "í\u00a0[80]", "í\u00a0\u0080");
    row("above U+10FFFF", "\xf4\x90\x80\x80", "ô[90][80][80]", "ô\u0090\u0080\u0080");
    row("lead byte F5", "\xf5\x80", "õ[80]", "õ\u0080");
    row("lone continuation", "a\x80", "a[80]", "a\u0080");
    row("cut short by ASCII",
        "\xe2\x82"
        "A",
        "â[82]A", "â\u0082A");
    row("cut short at the line end", "ab\xe2\x82", "abâ[82]", "abâ\u0082");
    row("4 bytes cut short at the line end", "\xf0\x9f\x98", "ð[9F][98]", "ð\u009F\u0098");
    // SGR: applied, not drawn.
    row("device log line",
        "\x1b[0;32mI (312) app: 23.5 \xc2\xb0"
        "C \x1b[0m",
        "{fg2}I (312) app: 23.5 °C ", "I (312) app: 23.5 °C ");
    row("bold red, bold off", "\x1b[1;31mE\x1b[22mx", "{fg1 b}E{fg1}x", "Ex");
    row("attributes and their resets", "\x1b[2;3;4;7mA\x1b[23;24;27mB\x1b[22mC",
        "{d i u r}A{d}B{}C", "ABC");
    row("bright colours, defaults", "\x1b[93mA\x1b[103mB\x1b[39mC\x1b[49mD",
        "{fg11}A{fg11 bg11}B{bg11}C{}D", "ABCD");
    row("background", "\x1b[44mA\x1b[37;40mB", "{bg4}A{fg7 bg0}B", "AB");
    row("256 colours", "\x1b[38;5;208mA\x1b[48;5;21mB", "{fg208}A{fg208 bg21}B", "AB");
    row("24-bit", "\x1b[38;2;255;128;0mA\x1b[48;2;0;0;1mB", "{fg#ff8000}A{fg#ff8000 bg#000001}B",
        "AB");
    row("24-bit, colon form", "\x1b[38:2::10:20:30mA\x1b[38:5:9mB", "{fg#0a141e}A{fg9}B", "AB");
    row("colour after 24-bit", "\x1b[38;2;1;2;3;41mA", "{fg#010203 bg1}A", "A");
    row("empty parameters reset", "\x1b[1mA\x1b[mB\x1b[4m\x1b[;mC", "{b}A{}BC", "ABC");
    row("palette index too large", "\x1b[38;5;300mA", "A", "A");
    row("24-bit value too large", "\x1b[38;2;1;256;3mA", "A", "A");
    row("24-bit cut short", "\x1b[31;38;2;1;2mA", "{fg1}A", "A");
    row("256 colours cut short", "\x1b[38;5mA", "A", "A");
    row("huge number", "\x1b[99999999999999999999;1mA", "{b}A", "A");
    row("unknown parameters", "\x1b[5;8;9;21;53mA", "A", "A");
    row("reset at the line end", "\x1b[31mA\x1b[0m", "{fg1}A", "A");
    // Other escape sequences: one framed token each.
    row("erase to line end", "a\x1b[Kb", "a[ESC[K]b", "a\u241B[Kb");
    row("clear screen, cursor home", "\x1b[2J\x1b[10;20H", "[ESC[2J][ESC[10;20H]",
        "\u241B[2J\u241B[10;20H");
    row("private mode", "\x1b[?25l", "[ESC[?25l]", "\u241B[?25l");
    row("SGR with a private marker", "\x1b[>4;1mA", "[ESC[>4;1m]A", "\u241B[>4;1mA");
    row("OSC title, BEL", "\x1b]0;title\x07x", "[ESC]0;title]x", "\u241B]0;title\u2407x");
    row("OSC title, ST", "\x1b]2;t\x1b\\x", "[ESC]2;t]x", "\u241B]2;t\u241B\\x");
    row("long OSC title", "\x1b]0;a very long window title\x07", "[ESC]0;a very lo…]",
        "\u241B]0;a very long window title\u2407");
    row("two-byte escape",
        "\x1b"
        "7\x1b(B",
        "[ESC7][ESC(B]",
        "\u241B"
        "7\u241B(B");
    row("final byte not m", "\x1b[1;xm", "[ESC[1;x]m", "\u241B[1;xm");
    // Lone and unfinished ESC: the ESC symbol, then the rest as text.
    row("lone ESC at the end", "a\x1b", "a<1b>", "a\u241B");
    row("lone ESC before a blank", "\x1b here", "<1b> here", "\u241B here");
    row("unfinished control sequence", "\x1b[12", "<1b>[12", "\u241B[12");
    row("control inside a sequence", "\x1b[1\x01m", "<1b>[1<01>m", "\u241B[1\u2401m");
    row("unfinished OSC", "\x1b]0;title", "<1b>]0;title", "\u241B]0;title");
    row("ESC ESC", "\x1b\x1b[31mA", "<1b>{fg1}A", "\u241BA");
    row("too long to be a sequence", "\x1b[" + QByteArray(70, '1') + "m",
        qPrintable("<1b>[" + QString(70, u'1') + "m"),
        qPrintable("\u241B[" + QString(70, u'1') + "m"));
    // CR, as one line's display text is read; the view carries out CR and BS before (see
    // tst_terminaldraw).
    row("CR of the line ending", "ab\r", "ab", "ab");
    row("CR inside a line", "a\rb", "a<0d>b", "a\u240Db");
    row("two CRs at the end", "a\r\r", "a<0d>", "a\u240D");
    row("CR after a reset", "\x1b[31mA\x1b[0m\r", "{fg1}A", "A");
    row("lone CR", "\r", "", "");
    row("tab", "a\tb", "a<09>b", "a\tb");
}

void ViewTest::drawn()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, drawn);
    QFETCH(QString, accessible);

    // The line as the line assembler builds it: one character per byte.
    const QString line = QString::fromLatin1(bytes);
    QCOMPARE(drawnText(*window->textBox2, line), drawn);
    QCOMPARE(ReceiveView::accessibleLine(line), accessible);
}

void ViewTest::coloursReadOnBackground()
{
    // On the light default background and on a dark one, every colour a device can pick reads:
    // as text on the view, and the view's text on it as a background.
    ReceiveView view;
    for (const bool dark : {false, true}) {
        if (dark) {
            QPalette palette = view.palette();
            palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::Text, QColor(0xdd, 0xdd, 0xdd));
            view.setPalette(palette);
        }
        const QColor base = view.palette().color(QPalette::Base);
        QList<TerminalColour> colours;
        for (int i = 0; i < 256; ++i)
            colours << TerminalColour::indexed(i);
        colours << TerminalColour::fromRgb(255, 255, 0) << TerminalColour::fromRgb(255, 255, 255)
                << TerminalColour::fromRgb(0, 0, 0) << TerminalColour::fromRgb(128, 128, 128);
        for (const TerminalColour &colour : colours) {
            const QString what = QStringLiteral("%1 %2 %3")
                                     .arg(dark)
                                     .arg(colour.index)
                                     .arg(QColor(colour.rgb).name());
            TextStyle style;
            style.foreground = colour;
            const ReceiveView::Look text = view.lookFor(style);
            QVERIFY2(!text.background.isValid(), qPrintable(what));
            QVERIFY2(TerminalPalette::contrast(text.foreground, base) >= 4.5, qPrintable(what));
            style = {};
            style.background = colour;
            const ReceiveView::Look back = view.lookFor(style);
            QCOMPARE(back.background, TerminalPalette::colour(colour, QColor()));
            QVERIFY2(TerminalPalette::contrast(back.foreground, back.background) >= 4.5,
                     qPrintable(what));
        }
    }

    // Yellow on white is dark yellow, not #FFFF00 or the palette's own light yellow.
    ReceiveView light;
    TextStyle yellow;
    yellow.foreground = TerminalColour::indexed(3);
    const QColor y = light.lookFor(yellow).foreground;
    QVERIFY2(y.hslHue() >= 45 && y.hslHue() <= 60 && y.lightness() < 100, qPrintable(y.name()));
    // The eight colours stay apart; red, the most common, keeps its palette value.
    QSet<QRgb> eight;
    for (int i = 0; i < 8; ++i) {
        TextStyle s;
        s.foreground = TerminalColour::indexed(i);
        eight.insert(light.lookFor(s).foreground.rgb());
    }
    QCOMPARE(eight.size(), 8);
    TextStyle red;
    red.foreground = TerminalColour::indexed(1);
    QCOMPARE(light.lookFor(red).foreground, QColor(0xCC0000));
    // Reverse swaps the view's own colours; dim draws fainter; the default look is the view's.
    TextStyle reverse;
    reverse.reverse = true;
    QCOMPARE(light.lookFor(reverse).foreground, light.palette().color(QPalette::Base));
    QCOMPARE(light.lookFor(reverse).background, light.textColor());
    TextStyle dim;
    dim.dim = true;
    QCOMPARE(light.lookFor(dim).foreground, light.dimmedColor());
    QCOMPARE(light.lookFor(TextStyle()).foreground, light.textColor());
    QCOMPARE(light.lookFor(TextStyle()).dimmed, light.dimmedColor());
}

void ViewTest::colouredLinePainted()
{
    // Red text, then plain text, then a green background, on one row.
    const auto view =
        viewShowing(QString::fromLatin1("\x1b[31mHHHH\x1b[0m HHHH \x1b[42m      \x1b[0m"));
    TextStyle red;
    red.foreground = TerminalColour::indexed(1);
    TextStyle green;
    green.background = TerminalColour::indexed(2);
    const QColor redColour = view->lookFor(red).foreground;
    const QColor greenColour = view->lookFor(green).background;
    const QImage image = painted(*view);
    const QRect area = textArea(*view);
    auto columns = [&](const QColor &colour) {
        int first = area.right() + 1;
        int last = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (pixelsOf(image, QRect(x, y, 1, 1), colour) == 1) {
                    first = qMin(first, x);
                    last = qMax(last, x);
                }
            }
        }
        return std::pair{first, last};
    };
    const auto [redFirst, redLast] = columns(redColour);
    const auto [textFirst, textLast] = columns(view->textColor());
    const auto [greenFirst, greenLast] = columns(greenColour);
    QVERIFY(pixelsOf(image, area, redColour) > 20);
    QVERIFY(pixelsOf(image, area, view->textColor()) > 20);
    const int rowHeight = qFloor(QFontMetricsF(view->font()).height());
    const int spaces = qFloor(6 * QFontMetricsF(view->font()).horizontalAdvance(u' '));
    QVERIFY(pixelsOf(image, area, greenColour) >= (spaces - 2) * (rowHeight - 2));
    const QString columnsSeen = QStringLiteral("red %1-%2, text %3-%4, green %5-%6")
                                    .arg(redFirst)
                                    .arg(redLast)
                                    .arg(textFirst)
                                    .arg(textLast)
                                    .arg(greenFirst)
                                    .arg(greenLast);
    QVERIFY2(redLast < textFirst && textLast < greenFirst, qPrintable(columnsSeen));

    // A line that forgets its reset does not colour the next (newer) line, above it.
    const auto two = viewShowing(QStringList{QStringLiteral("\x1b[31mHHHH"), "HHHH"});
    const QImage twoImage = painted(*two);
    const int rowH = qCeil(QFontMetricsF(two->font()).height());
    const QRect top(area.left(), area.top(), area.width(), rowH - 1);
    const QRect second(area.left(), area.top() + rowH, area.width(), rowH);
    QCOMPARE(pixelsOf(twoImage, top, redColour), 0);
    QVERIFY(pixelsOf(twoImage, top, two->textColor()) > 20);
    QVERIFY(pixelsOf(twoImage, second, redColour) > 20);

    // The CR of a line ending is not drawn; a CR inside a line returns to its start, and what
    // follows overwrites.
    const QImage plain = painted(*viewShowing(QStringLiteral("HH")));
    QCOMPARE(painted(*viewShowing(QStringLiteral("HH\r"))), plain);
    QCOMPARE(painted(*viewShowing(QStringLiteral("xH\rH"))), plain);
    QVERIFY(painted(*viewShowing(QStringLiteral("H\rH"))) != plain);
}

void ViewTest::deviceLogReadsAsDrawn()
{
    // A device that colours its lines, writes UTF-8 and ends its lines with CR LF: code and the
    // capture get every byte; the reader gets what is drawn.
    switchOn(*window);
    const QByteArray bytes = "\x1b[0;32mI (312) app: 23.5 \xc2\xb0"
                             "C\x1b[0m\r\n";
    feed(*window, bytes);
    feed(*window, "\x1b[1;31mE (401) \xce\xa9\r\n");
    const QByteArray content = bytes.chopped(1);
    QCOMPARE(window->textBox2->line(1), QStringLiteral("0>") + QString::fromLatin1(content));
    QCOMPARE(captured().left(content.size() + 4), "0>" + content + "\r\n");
    QCOMPARE(accessibleText(),
             QString::fromUtf8("0>E (401) \xce\xa9\r\n0>I (312) app: 23.5 \xc2\xb0"
                               "C\r\n"));
    // Read in parts and counted, it is the same text.
    const QString all = window->textBox2->accessibleText();
    QAccessibleTextInterface *text =
        QAccessible::queryAccessibleInterface(window->textBox2)->textInterface();
    QCOMPARE(text->characterCount(), int(all.size()));
    for (int start = 0; start < all.size(); ++start)
        QCOMPARE(text->text(start, start + 7), all.mid(start, 7));
}

// A read of part of the text gives that part of the whole, wherever it starts and ends.
void ViewTest::accessiblePartRead_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // The whole text: "0>newest\r\n0>a\u2400b\r\n0>older\r\n", 26 characters.
    QTest::newRow("first characters") << 0 << 3;
    QTest::newRow("up to the first CR") << 0 << 8;
    QTest::newRow("the first CR LF") << 8 << 10;
    QTest::newRow("only the LF") << 9 << 10;
    QTest::newRow("across two lines") << 5 << 15;
    QTest::newRow("the control picture") << 13 << 14;
    QTest::newRow("the last line") << 17 << 26;
    QTest::newRow("to the end") << 20 << -1;
    QTest::newRow("end past the text") << 25 << 1000;
    QTest::newRow("empty") << 7 << 7;
    QTest::newRow("start past end") << 9 << 4;
    QTest::newRow("start below zero") << -5 << 4;
}

void ViewTest::accessiblePartRead()
{
    QFETCH(int, start);
    QFETCH(int, end);
    switchOn(*window);
    feed(*window, QByteArray("older\n"));
    feed(*window, QByteArray("a\0b\n", 4));
    feed(*window, QByteArray("newest\n"));
    const QString all = window->textBox2->accessibleText();
    QCOMPARE(all.size(), 26);
    const int e = end < 0 || end > all.size() ? int(all.size()) : end;
    const int s = qBound(0, start, e);
    QAccessibleTextInterface *text =
        QAccessible::queryAccessibleInterface(window->textBox2)->textInterface();
    QCOMPARE(text->text(start, end), all.mid(s, e - s));
}

QTEST_MAIN(ViewTest)
#include "tst_view.moc"
