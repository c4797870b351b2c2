#include "capture/ReceiveView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimerEvent>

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
        const qsizetype end =
            endOffset < 0 || endOffset > v->textLength() ? v->textLength() : endOffset;
        const qsizetype start = qBound(qsizetype(0), qsizetype(startOffset), end);
        QString out;
        out.reserve(end - start);
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < v->lineCount() && lineStart < end; ++i) {
            const QStringView line = v->line(i);
            const qsizetype lineEnd = lineStart + line.size() + 2; // its CR LF included
            for (qsizetype k = qMax(start, lineStart); k < qMin(end, lineEnd); ++k) {
                const qsizetype at = k - lineStart;
                out.append(at < line.size() ? ReceiveView::accessibleChar(line[at])
                                            : QLatin1Char(at == line.size() ? '\r' : '\n'));
            }
            lineStart = lineEnd;
        }
        return out;
    }
    int characterCount() const override { return int(view()->textLength()); }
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

// Characters that are not drawn as themselves: controls, and the bytes 0x80-0x9F that have no
// glyph in Latin-1.
bool isSpecial(char16_t c)
{
    return isControl(c) || (c >= 0x80 && c <= 0x9F);
}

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
    QString inserted;
    for (QChar ch : view->line(0))
        inserted.append(ReceiveView::accessibleChar(ch));
    inserted.append(QLatin1String("\r\n"));
    QAccessibleTextInsertEvent event(view, 0, inserted);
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
    m_advances.fill(-1);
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
    if (accessibleViews > 0)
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
    update();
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
    QString all(m_textLength, Qt::Uninitialized);
    QChar *out = all.data();
    for (qsizetype i = 0; i < lineCount(); ++i) {
        for (QChar ch : line(i))
            *out++ = accessibleChar(ch);
        *out++ = QLatin1Char('\r');
        *out++ = QLatin1Char('\n');
    }
    return all;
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

QColor ReceiveView::textColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

QColor ReceiveView::dimmedColor() const
{
    // Part way from the text colour to the background that is painted behind it.
    const QColor text = textColor();
    const QColor back = palette().color(backgroundRole());
    constexpr float k = 0.55f;
    return QColor::fromRgbF(k * text.redF() + (1 - k) * back.redF(),
                            k * text.greenF() + (1 - k) * back.greenF(),
                            k * text.blueF() + (1 - k) * back.blueF());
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

qreal ReceiveView::advance(QChar ch, const QFontMetricsF &metrics, const QFontMetricsF &small)
{
    const char16_t c = ch.unicode();
    if (c < m_advances.size() && m_advances[c] >= 0)
        return m_advances[c];
    qreal width = 0;
    if (isSpecial(c)) {
        const Glyph glyph = glyphFor(ch, metrics);
        width = glyph.framed ? small.horizontalAdvance(glyph.text) + 2 * FramePadding
                             : metrics.horizontalAdvance(glyph.text);
    } else {
        width = metrics.horizontalAdvance(ch);
    }
    if (c < m_advances.size())
        m_advances[c] = width;
    return width;
}

void ReceiveView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_advances.fill(-1);
    QFrame::changeEvent(event);
}

// What painting needs, worked out once per paint.
struct ReceiveView::Painting {
    explicit Painting(const ReceiveView &view)
        : plain(plainFont(view.font())), small(view.smallFont()), metrics(plain),
          smallMetrics(small), text(view.textColor()), dim(view.dimmedColor()),
          area(view.contentsRect().adjusted(2, 1, -2, -1))
    {
    }
    QFont plain;
    QFont small;
    QFontMetricsF metrics;
    QFontMetricsF smallMetrics;
    QColor text;
    QColor dim;
    QRectF area;
};

void ReceiveView::paintEvent(QPaintEvent *event)
{
    m_repaintPending = false;
    m_repaintTimer.stop();
    m_sinceRepaint.start();
    QFrame::paintEvent(event);
    QPainter painter(this);
    const Painting p(*this);
    painter.setFont(p.plain);
    painter.setClipRect(p.area);
    qreal y = p.area.top();
    for (qsizetype i = 0; i < lineCount() && y < p.area.bottom(); ++i)
        y = paintLine(painter, p, line(i), y);
}

qreal ReceiveView::paintLine(QPainter &painter, const Painting &p, QStringView line, qreal y)
{
    // A line wraps at the view's right edge and is walked only as far as rows still fit, so a
    // line of megabytes costs no more than a screenful.
    const qreal rowHeight = p.metrics.height();
    qsizetype pos = 0;
    do {
        const qreal baseline = y + p.metrics.ascent();
        qreal x = p.area.left();
        qsizetype runStart = pos;
        qreal runX = x;
        // Plain characters are drawn in runs, one call per run.
        auto drawRun = [&] {
            if (pos > runStart) {
                painter.setPen(p.text);
                painter.drawText(QPointF(runX, baseline),
                                 line.mid(runStart, pos - runStart).toString());
            }
        };
        while (pos < line.size()) {
            const QChar ch = line[pos];
            const qreal width = advance(ch, p.metrics, p.smallMetrics);
            if (x + width > p.area.right() && x > p.area.left())
                break;
            if (isSpecial(ch.unicode())) {
                drawRun();
                const Glyph glyph = glyphFor(ch, p.metrics);
                painter.setPen(p.dim);
                if (glyph.framed) {
                    const QRect frame = QRectF(x + 1, y + 2, width - 2, rowHeight - 4).toRect();
                    painter.setFont(p.small);
                    painter.drawRect(frame.adjusted(0, 0, -1, -1));
                    painter.drawText(frame, Qt::AlignCenter, glyph.text);
                    painter.setFont(p.plain);
                } else {
                    painter.drawText(QPointF(x, baseline), glyph.text);
                }
                runStart = pos + 1;
                runX = x + width;
            }
            x += width;
            ++pos;
        }
        drawRun();
        y += rowHeight;
    } while (pos < line.size() && y < p.area.bottom());
    return y;
}

} // namespace Tervane
