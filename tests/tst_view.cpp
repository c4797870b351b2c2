#include "app/Form1.h"
#include "capture/ReceiveView.h"
#include "support/WindowFixture.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QtTest>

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
    QTest::addColumn<QString>("picture"); // the control picture, if any
    QTest::addColumn<QString>("shown");   // drawn without the picture: framed if framed
    QTest::addColumn<bool>("framed");     // drawn framed when the font lacks a picture
    QTest::addColumn<QString>("accessible");

    auto row = [](const char *name, int byte, int separator, char16_t picture, const char *shown,
                  bool framed, char16_t accessible) {
        QTest::newRow(name) << byte << separator << (picture ? QString(QChar(picture)) : QString())
                            << QString::fromUtf8(shown) << framed << QString(QChar(accessible));
    };
    row("NUL", 0x00, 10, u'\u2400', "NUL", true, u'\u2400');
    row("CR inside a line", 0x0D, 10, u'\u240D', "CR", true, u'\u240D');
    row("LF with separator 13", 0x0A, 13, u'\u240A', "LF", true, u'\u240A');
    row("tab", 0x09, 10, u'\u2409', "HT", true, u'\u2409');
    row("ESC", 0x1B, 10, u'\u241B', "ESC", true, u'\u241B');
    row("DEL", 0x7F, 10, u'\u2421', "DEL", true, u'\u2421');
    row("0x80", 0x80, 10, 0, "80", true, u'\u0080');
    row("0x9F", 0x9F, 10, 0, "9F", true, u'\u009F');
    row("0xE4", 0xE4, 10, 0, "\u00E4", false, u'\u00E4');
    row("0xFF", 0xFF, 10, 0, "\u00FF", false, u'\u00FF');
}

void ViewTest::byteShown()
{
    QFETCH(int, byte);
    QFETCH(int, separator);
    QFETCH(QString, picture);
    QFETCH(QString, shown);
    QFETCH(bool, framed);
    QFETCH(QString, accessible);

    window->textBox4->setText(QString::number(separator));
    switchOn(*window);
    feed(*window, QByteArray("a") + char(byte) + "b" + char(separator));

    // Code reads the raw character; assistive technology its picture.
    const QChar raw{char16_t(byte)};
    QCOMPARE(window->textBox2->text(), QStringLiteral("0>a") + raw + QStringLiteral("b\r\n"));
    QCOMPARE(accessibleText(), QStringLiteral("0>a") + accessible + QStringLiteral("b\r\n"));

    // Drawn: the picture where the view's font has it, else the framed abbreviation; dimmed
    // unless the byte has a Latin-1 glyph.
    const QFontMetricsF metrics(window->textBox2->font());
    ReceiveView::Glyph expected{shown, framed, framed};
    if (!picture.isEmpty() && metrics.inFontUcs4(picture.at(0).unicode()))
        expected = ReceiveView::Glyph{picture, false, true};
    QCOMPARE(ReceiveView::glyphFor(raw, metrics), expected);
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
