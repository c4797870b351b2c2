#include "capture/ReceiveView.h"

#include "capture/TerminalPalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QTimerEvent>
#include <limits>

namespace Tervane {

namespace {

// 25 repaints a second at most while lines arrive.
constexpr qint64 RepaintIntervalMs = 40;

// How many accessible interfaces of receive views exist: they are made once assistive
// technology (or anything else) asks about a view. New lines are announced only then, so that
// a flood costs nothing more while nobody listens. Window thread only.
int accessibleViews = 0;

// Exposes the read-only view as multi-line text, readable even while the view is disabled.
class ReceiveViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReceiveViewAccessible(ReceiveView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
        ++accessibleViews;
    }
    ~ReceiveViewAccessible() override { --accessibleViews; }

    ReceiveView *view() const { return static_cast<ReceiveView *>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.editable = false;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->accessibleText();
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // Only the lines the range touches are read: a read at the top of a full capture costs what
    // it returns, not a copy of the whole text.
    QString text(int startOffset, int endOffset) const override
    {
        const ReceiveView *v = view();
        const qsizetype end = endOffset < 0 ? std::numeric_limits<qsizetype>::max() : endOffset;
        const qsizetype start = qBound(qsizetype(0), qsizetype(startOffset), end);
        QString out;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < v->lineCount() && lineStart < end; ++i) {
            const QString line = ReceiveView::accessibleLine(v->line(i)) + QLatin1String("\r\n");
            const qsizetype lineEnd = lineStart + line.size();
            if (lineEnd > start)
                out.append(QStringView(line).mid(qMax(start, lineStart) - lineStart,
                                                 qMin(end, lineEnd) - qMax(start, lineStart)));
            lineStart = lineEnd;
        }
        return out;
    }
    int characterCount() const override { return int(view()->accessibleLength()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

// The abbreviations drawn for C0 controls where the font has no control picture.
constexpr char Abbreviations[32][4] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                       "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                       "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                       "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7F;
}

// Part way from `colour` to the `background` it is painted on.
QColor dimmedOn(const QColor &colour, const QColor &background)
{
    constexpr float k = 0.55f;
    return QColor::fromRgbF(k * colour.redF() + (1 - k) * background.redF(),
                            k * colour.greenF() + (1 - k) * background.greenF(),
                            k * colour.blueF() + (1 - k) * background.blueF());
}

// The longest escape sequence a token shows after its "ESC"; the rest is cut to an ellipsis.
constexpr qsizetype TokenChars = 12;

// Without kerning a run of characters is exactly as wide as their widths added up, so what
// follows a run lands where the layout put it.
QFont plainFont(QFont font)
{
    font.setKerning(false);
    return font;
}

// Inner space between a framed abbreviation and its frame, on each side.
constexpr qreal FramePadding = 3;

// Tells assistive technology that `view` has a new top line: its accessible text was inserted
// at the start.
void announceTopLine(ReceiveView *view)
{
    QAccessibleTextInsertEvent event(
        view, 0, ReceiveView::accessibleLine(view->line(0)) + QLatin1String("\r\n"));
    QAccessible::updateAccessibility(&event);
}

QAccessibleInterface *receiveViewAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("Tervane::ReceiveView") && object && object->isWidgetType())
        return new ReceiveViewAccessible(static_cast<ReceiveView *>(object));
    return nullptr;
}

} // namespace

ReceiveView::ReceiveView(QWidget *parent) : QFrame(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(receiveViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_entries.reserve(4096);
    for (auto &table : m_advances)
        table.fill(-1);
}

void ReceiveView::prependLine(const QString &line)
{
    const qsizetype length = line.size();
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < length) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(qMax(BlockChars, length));
    }
    QString &block = m_blocks.back();
    m_entries.push_back(
        Entry{quint32(m_blocks.size() - 1), quint32(block.size()), quint32(length)});
    block.append(line);
    m_textLength += length + 2;
    if (accessibleViews > 0 && QAccessible::isActive())
        announceTopLine(this);
    // At most one repaint per interval, however many lines arrive in between: nobody reads
    // faster, and laying out the visible lines costs more than everything else done per line.
    if (!m_repaintPending) {
        m_repaintPending = true;
        const qint64 wait =
            m_sinceRepaint.isValid() ? RepaintIntervalMs - m_sinceRepaint.elapsed() : 0;
        if (wait <= 0)
            update();
        else
            m_repaintTimer.start(int(wait), this);
    }
}

void ReceiveView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_repaintTimer.timerId())
        return QFrame::timerEvent(event);
    m_repaintTimer.stop();
    update();
}

void ReceiveView::clear()
{
    m_blocks.clear();
    m_entries.clear();
    m_textLength = 0;
    m_accessibleLines = 0;
    m_accessibleLength = 0;
    update();
}

void ReceiveView::trimOldest(qsizetype maxChars)
{
    size_t drop = 0;
    qsizetype length = m_textLength;
    while (drop < m_entries.size() && length > maxChars)
        length -= qsizetype(m_entries[drop++].length) + 2;
    if (drop == 0)
        return;
    if (drop == m_entries.size()) {
        clear();
        return;
    }
    m_entries.erase(m_entries.begin(), m_entries.begin() + qsizetype(drop));
    // Blocks that no line uses any more go, and the lines' block numbers follow.
    const quint32 firstBlock = m_entries.front().block;
    if (firstBlock > 0) {
        m_blocks.erase(m_blocks.begin(), m_blocks.begin() + firstBlock);
        for (Entry &e : m_entries)
            e.block -= firstBlock;
    }
    m_textLength = length;
    // Counted again from the oldest line kept, when asked.
    m_accessibleLines = 0;
    m_accessibleLength = 0;
    update();
}

qsizetype ReceiveView::accessibleLength() const
{
    // Lines only come on top, so what was counted stays counted: each line is read once.
    for (; m_accessibleLines < m_entries.size(); ++m_accessibleLines) {
        const Entry &e = m_entries[m_accessibleLines];
        m_accessibleLength +=
            accessibleLine(QStringView(m_blocks[e.block]).mid(e.offset, e.length)).size() + 2;
    }
    return m_accessibleLength;
}

QStringView ReceiveView::line(qsizetype index) const
{
    const Entry &e = m_entries[m_entries.size() - 1 - size_t(index)];
    return QStringView(m_blocks[e.block]).mid(e.offset, e.length);
}

QString ReceiveView::text() const
{
    QString all;
    all.reserve(m_textLength);
    for (qsizetype i = 0; i < lineCount(); ++i) {
        all.append(line(i));
        all.append(QLatin1String("\r\n"));
    }
    return all;
}

QString ReceiveView::accessibleText() const
{
    QString all;
    all.reserve(m_textLength);
    for (qsizetype i = 0; i < lineCount(); ++i) {
        all.append(accessibleLine(line(i)));
        all.append(QLatin1String("\r\n"));
    }
    return all;
}

QString ReceiveView::accessibleLine(QStringView line)
{
    QString out;
    out.reserve(line.size());
    LineParser parser(line);
    LineParser::Piece piece;
    while (parser.next(piece)) {
        switch (piece.kind) {
        case LineParser::Kind::Character:
            if (piece.codePoint > 0xFFFF)
                out.append(QChar::fromUcs4(piece.codePoint));
            else
                out.append(QChar(char16_t(piece.codePoint)));
            break;
        case LineParser::Kind::Control:
            out.append(accessibleChar(QChar(char16_t(piece.codePoint))));
            break;
        case LineParser::Kind::Escape:
            for (QChar ch : line.mid(piece.begin, piece.end - piece.begin))
                out.append(accessibleChar(ch));
            break;
        }
    }
    return out;
}

QChar ReceiveView::accessibleChar(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c == 0x7F)
        return QChar(char16_t(0x2421));
    if (c < 0x20)
        return QChar(char16_t(0x2400 + c));
    return ch;
}

ReceiveView::Glyph ReceiveView::glyphFor(QChar ch, const QFontMetricsF &metrics)
{
    const char16_t c = ch.unicode();
    if (isControl(c)) {
        const QChar picture = accessibleChar(ch);
        if (metrics.inFontUcs4(picture.unicode()))
            return {QString(picture), false, true};
        return {QString::fromLatin1(c == 0x7F ? "DEL" : Abbreviations[c]), true, true};
    }
    if (c >= 0x80 && c <= 0x9F)
        return {QString::number(c, 16).toUpper(), true, true};
    return {QString(ch), false, false};
}

ReceiveView::Glyph ReceiveView::glyphFor(QStringView line, const LineParser::Piece &piece)
{
    return glyphFor(line, piece, QFontMetricsF(plainFont(font())));
}

ReceiveView::Glyph ReceiveView::glyphFor(QStringView line, const LineParser::Piece &piece,
                                         const QFontMetricsF &metrics)
{
    const char32_t cp = piece.codePoint;
    if (piece.kind == LineParser::Kind::Escape) {
        // "ESC" and what follows it, without the BEL or ESC \ that ends a command string.
        QStringView body = line.mid(piece.begin + 1, piece.end - piece.begin - 1);
        if (body.endsWith(u'\x07'))
            body.chop(1);
        else if (body.endsWith(QStringView(u"\x1b\\")))
            body.chop(2);
        QString token = QStringLiteral("ESC");
        for (QChar ch : body) {
            if (token.size() == 3 + TokenChars) {
                token.append(QChar(u'\u2026'));
                break;
            }
            token.append(ch);
        }
        return {token, true, true};
    }
    if (piece.end - piece.begin == 1 && cp <= 0xFF)
        return glyphFor(QChar(char16_t(cp)), metrics);
    if ((cp >= 0x80 && cp <= 0x9F) || !canDraw(cp))
        return {QStringLiteral("U+%1").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper(), true,
                true};
    return {QString::fromUcs4(&cp, 1), false, false};
}

bool ReceiveView::canDraw(char32_t codePoint)
{
    if (codePoint <= 0xFF)
        return codePoint >= 0x20 && !(codePoint >= 0x7F && codePoint <= 0x9F);
    if (const auto it = m_drawable.constFind(codePoint); it != m_drawable.cend())
        return *it;
    // Laid out as Qt draws it, fonts it falls back to included: drawable when no glyph of the
    // result is the "missing" glyph (index 0).
    bool drawable = QChar::category(codePoint) != QChar::Other_NotAssigned &&
                    QChar::category(codePoint) != QChar::Other_Surrogate;
    if (drawable) {
        QTextLayout layout(QString::fromUcs4(&codePoint, 1), font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        drawable = !runs.isEmpty();
        for (const QGlyphRun &run : runs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            if (glyphs.isEmpty() || glyphs.contains(0u))
                drawable = false;
        }
    }
    m_drawable.insert(codePoint, drawable);
    return drawable;
}

ReceiveView::Look ReceiveView::lookFor(const TextStyle &style) const
{
    const QColor text = textColor();
    const QColor base = palette().color(backgroundRole());
    QColor foreground = TerminalPalette::colour(style.foreground, text);
    QColor background = style.background.kind == TerminalColour::Kind::Default
                            ? QColor()
                            : TerminalPalette::colour(style.background, base);
    if (style.reverse) {
        const QColor swapped = background.isValid() ? background : base;
        background = foreground;
        foreground = swapped;
    }
    const QColor behind = background.isValid() ? background : base;
    // The colours a device picks are made to read on what they are drawn on; the view's own
    // text colour already does.
    if (foreground != text || background.isValid()) {
        // A line may change colour at every character; each pair is worked out once.
        const quint64 key = (quint64(foreground.rgb()) << 32) | behind.rgb();
        auto it = m_readable.constFind(key);
        if (it == m_readable.cend()) {
            if (m_readable.size() >= 4096)
                m_readable.clear();
            it = m_readable.insert(key, TerminalPalette::readable(foreground, behind).rgb());
        }
        foreground = QColor(*it);
    }
    Look look;
    look.foreground = style.dim ? dimmedOn(foreground, behind) : foreground;
    look.background = background;
    look.dimmed = dimmedOn(foreground, behind);
    look.bold = style.bold;
    look.italic = style.italic;
    look.underline = style.underline;
    return look;
}

QColor ReceiveView::textColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

QColor ReceiveView::dimmedColor() const
{
    // Part way from the text colour to the background that is painted behind it.
    return dimmedOn(textColor(), palette().color(backgroundRole()));
}

QFont ReceiveView::smallFont() const
{
    QFont small = font();
    small.setBold(false);
    small.setKerning(false);
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.7);
    else
        small.setPixelSize(qMax(6, qRound(small.pixelSize() * 0.7)));
    return small;
}

namespace {

QFont variantOf(const QFont &plain, int variant, bool underline)
{
    QFont font = plain;
    if (variant & 1)
        font.setBold(true);
    if (variant & 2)
        font.setItalic(true);
    font.setUnderline(underline);
    return font;
}

} // namespace

// What painting needs, worked out once per paint.
struct ReceiveView::Painting {
    explicit Painting(const ReceiveView &view)
        : small(view.smallFont()),
          metrics{QFontMetricsF(variantOf(plainFont(view.font()), 0, false)),
                  QFontMetricsF(variantOf(plainFont(view.font()), 1, false)),
                  QFontMetricsF(variantOf(plainFont(view.font()), 2, false)),
                  QFontMetricsF(variantOf(plainFont(view.font()), 3, false))},
          smallMetrics(small), area(view.contentsRect().adjusted(2, 1, -2, -1))
    {
        for (int variant = 0; variant < 4; ++variant) {
            fonts[variant] = variantOf(plainFont(view.font()), variant, false);
            fonts[variant + 4] = variantOf(plainFont(view.font()), variant, true);
        }
    }
    const QFont &font(int variant, bool underline) const { return fonts[variant + 4 * underline]; }
    QFont fonts[8];
    QFont small;
    QFontMetricsF metrics[4];
    QFontMetricsF smallMetrics;
    QRectF area;
};

qreal ReceiveView::advance(char32_t codePoint, int variant, const Painting &p)
{
    if (codePoint <= 0xFF) {
        qreal &width = m_advances[size_t(variant)][codePoint];
        if (width < 0)
            width = p.metrics[variant].horizontalAdvance(QChar(char16_t(codePoint)));
        return width;
    }
    const quint64 key = (quint64(variant) << 32) | codePoint;
    if (const auto it = m_wideAdvances.constFind(key); it != m_wideAdvances.cend())
        return *it;
    const qreal width = p.metrics[variant].horizontalAdvance(QString::fromUcs4(&codePoint, 1));
    m_wideAdvances.insert(key, width);
    return width;
}

qreal ReceiveView::glyphWidth(const Glyph &glyph, const Painting &p) const
{
    return glyph.framed ? p.smallMetrics.horizontalAdvance(glyph.text) + 2 * FramePadding
                        : p.metrics[0].horizontalAdvance(glyph.text);
}

void ReceiveView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        for (auto &table : m_advances)
            table.fill(-1);
        m_wideAdvances.clear();
        m_drawable.clear();
    }
    QFrame::changeEvent(event);
}

void ReceiveView::paintEvent(QPaintEvent *event)
{
    m_repaintPending = false;
    m_repaintTimer.stop();
    m_sinceRepaint.start();
    QFrame::paintEvent(event);
    QPainter painter(this);
    const Painting p(*this);
    painter.setClipRect(p.area);
    qreal y = p.area.top();
    for (qsizetype i = 0; i < lineCount() && y < p.area.bottom(); ++i)
        y = paintLine(painter, p, line(i), y);
}

qreal ReceiveView::paintLine(QPainter &painter, const Painting &p, QStringView line, qreal y)
{
    // A line wraps at the view's right edge and is walked only as far as rows still fit, so a
    // line of megabytes costs no more than a screenful.
    const qreal rowHeight = p.metrics[0].height();
    LineParser parser(line);
    LineParser::Piece piece;
    bool more = parser.next(piece);
    TextStyle style;
    Look look = lookFor(style);
    QString run;
    do {
        const qreal baseline = y + p.metrics[0].ascent();
        qreal x = p.area.left();
        qreal runX = x;
        Look runLook = look;
        // Characters drawn as themselves go in runs of one look, one call per run.
        auto drawRun = [&] {
            if (run.isEmpty())
                return;
            if (runLook.background.isValid())
                painter.fillRect(QRectF(runX, y, x - runX, rowHeight), runLook.background);
            painter.setPen(runLook.foreground);
            painter.setFont(p.font(runLook.bold + 2 * runLook.italic, runLook.underline));
            painter.drawText(QPointF(runX, baseline), run);
            run.resize(0);
        };
        while (more) {
            if (!(parser.style() == style)) {
                style = parser.style();
                look = lookFor(style);
            }
            const char32_t cp = piece.codePoint;
            const bool plain = piece.kind == LineParser::Kind::Character &&
                               (piece.end - piece.begin > 1 || cp < 0x80 || cp >= 0xA0) &&
                               canDraw(cp);
            Glyph glyph;
            qreal width = 0;
            if (plain) {
                width = advance(cp, look.bold + 2 * look.italic, p);
            } else {
                glyph = glyphFor(line, piece, p.metrics[0]);
                // Single bytes are never drawn as themselves here, so their slots of the plain
                // table keep the width of their own form.
                if (piece.end - piece.begin == 1 && cp <= 0xFF) {
                    qreal &cached = m_advances[0][cp];
                    if (cached < 0)
                        cached = glyphWidth(glyph, p);
                    width = cached;
                } else {
                    width = glyphWidth(glyph, p);
                }
            }
            if (x + width > p.area.right() && x > p.area.left())
                break;
            if (plain) {
                if (!run.isEmpty() && !(runLook == look))
                    drawRun();
                if (run.isEmpty()) {
                    runX = x;
                    runLook = look;
                }
                if (cp > 0xFFFF)
                    run.append(QChar::fromUcs4(cp));
                else
                    run.append(QChar(char16_t(cp)));
            } else {
                drawRun();
                if (look.background.isValid())
                    painter.fillRect(QRectF(x, y, width, rowHeight), look.background);
                painter.setPen(look.dimmed);
                if (glyph.framed) {
                    const QRect frame = QRectF(x + 1, y + 2, width - 2, rowHeight - 4).toRect();
                    painter.setFont(p.small);
                    painter.drawRect(frame.adjusted(0, 0, -1, -1));
                    painter.drawText(frame, Qt::AlignCenter, glyph.text);
                } else {
                    painter.setFont(p.font(0, false));
                    painter.drawText(QPointF(x, baseline), glyph.text);
                }
            }
            x += width;
            more = parser.next(piece);
        }
        drawRun();
        y += rowHeight;
    } while (more && y < p.area.bottom());
    return y;
}

} // namespace Tervane
