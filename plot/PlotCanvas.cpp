/*
 * Draws the curves of a series against time on a white canvas and turns mouse input into zooming
 * and panning. Setters and mouse handlers change state, which paintEvent() then draws: it holds
 * the series lock throughout, reduces the shown curves to pixel columns, settles the value range,
 * and paints grid, curves and pointer reading in that order. The view is a span from m_fromUs to
 * m_toUs in microseconds, mapped to pixels through plotRect(). Wheel and drag go through setView()
 * and then emit viewMoved(), which setView() itself does not.
 */
#include "plot/PlotCanvas.h"

#include "plot/PlotSeries.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace Tervane {

namespace {

// The left margin holds the value labels and the bottom one the time labels; drawGrid() places its
// text by these.
constexpr int LeftMargin = 64;
constexpr int RightMargin = 12;
constexpr int TopMargin = 10;
constexpr int BottomMargin = 24;
// The shortest time shown, so that zooming in stops somewhere.
constexpr qint64 ShortestViewUs = 1000;

// A step of 1, 2 or 5 times a power of ten giving about `count` steps over `range`.
double niceStep(double range, int count)
{
    // Written as a negation so that a NaN range also takes this exit, before log10() sees it.
    if (!(range > 0) || count < 1)
        return 1;
    const double raw = range / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    // Range 10 with count 4 gives raw 2.5, power 1 and f 2.5, so the step is 2.
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
}

// Seven significant digits: 0.1 + 0.2 reads 0.3, and 12345678 reads 1.234568e+07.
QString valueText(double v)
{
    return QString::number(v, 'g', 7);
}

} // namespace

PlotCanvas::PlotCanvas(const PlotSeries &series, std::mutex &seriesLock, QWidget *parent)
    : QWidget(parent), m_series(series), m_seriesLock(seriesLock)
{
    // Moves arrive without a button held, which the reading at the pointer depends on.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent() must fill the whole widget before it can
    // return early.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
    setCursor(Qt::CrossCursor);
}

QColor PlotCanvas::curveColour(int curve)
{
    // Sixteen colours that stand apart on white, the first eight the most.
    static const QRgb colours[PlotSeries::MaxCurves] = {
        0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b, 0xe377c2, 0x17becf,
        0x7f7f7f, 0xbcbd22, 0x393b79, 0xad494a, 0x637939, 0x843c39, 0x7b4173, 0x3182bd};
    // Numbers past the table wrap round to its start. This QColor constructor ignores the alpha
    // bits, so the entries come out opaque.
    return QColor(colours[size_t(curve) % PlotSeries::MaxCurves]);
}

void PlotCanvas::setView(qint64 fromUs, qint64 toUs)
{
    // The end gives way, not the start: 0 to 500 becomes 0 to 1000.
    if (toUs - fromUs < ShortestViewUs)
        toUs = fromUs + ShortestViewUs;
    if (fromUs == m_fromUs && toUs == m_toUs)
        return;
    m_fromUs = fromUs;
    m_toUs = toUs;
    update();
}

// A negative limit means none to readingAtLocked(); otherwise values later than it are not read
// out.
void PlotCanvas::setLimit(qint64 limitUs)
{
    m_limitUs = limitUs;
    update();
}

void PlotCanvas::setShown(int curve, bool shown)
{
    if (curve < 0)
        return;
    // The table grows only as far as the highest curve ever set; isShown() takes a curve beyond
    // its end as shown.
    if (size_t(curve) >= m_hidden.size())
        m_hidden.resize(size_t(curve) + 1, false);
    m_hidden[size_t(curve)] = !shown;
    update();
}

bool PlotCanvas::isShown(int curve) const
{
    return curve >= 0 && (size_t(curve) >= m_hidden.size() || !m_hidden[size_t(curve)]);
}

void PlotCanvas::setValueRange(bool fixed, double min, double max)
{
    m_fixed = fixed;
    // Bounds given in reverse are swapped; equal ones are kept and widened when painting.
    m_fixedMin = qMin(min, max);
    m_fixedMax = qMax(min, max);
    update();
}

void PlotCanvas::setClockAxis(bool clock)
{
    m_clock = clock;
    update();
}

// Pairs a date and time with the microsecond count it stands for. timeLabel() adds the distance
// from that count, so both must belong to the clock the series times use.
void PlotCanvas::setClockStart(const QDateTime &at, qint64 clockUs)
{
    m_clockStart = at;
    m_clockStartUs = clockUs;
}

QRect PlotCanvas::plotRect() const
{
    return rect().adjusted(LeftMargin, TopMargin, -RightMargin, -BottomMargin);
}

qint64 PlotCanvas::timeAtX(double x) const
{
    const QRect r = plotRect();
    // With a plot 500 pixels wide showing 1,000,000 us, 10 pixels from the left edge is 20,000 us
    // into the view. The width is held at 1 or more against division by zero.
    return m_fromUs +
           qint64(std::llround((x - r.left()) * double(m_toUs - m_fromUs) / qMax(1, r.width())));
}

// Reads the series origin, so callers hold the series lock. The grid step sets the decimals:
// 200,000 us gives one, as in "0.2 s".
QString PlotCanvas::timeLabel(qint64 us, double stepUs) const
{
    if (m_clock && m_clockStart.isValid()) {
        const QDateTime at = m_clockStart.addMSecs((us - m_clockStartUs) / 1000);
        return at.toString(stepUs < 1e6 ? QStringLiteral("HH:mm:ss.zzz")
                                        : QStringLiteral("HH:mm:ss"));
    }
    const qint64 origin = qMax<qint64>(0, m_series.originUs());
    const double s = double(us - origin) / 1e6;
    const int decimals = stepUs >= 1e6 ? 0 : stepUs >= 1e5 ? 1 : stepUs >= 1e4 ? 2 : 3;
    return QString::number(s, 'f', decimals) + QStringLiteral(" s");
}

void PlotCanvas::paintEvent(QPaintEvent *)
{
    // Held until the painting ends, so that reduction, grid and reading all see the same data.
    const std::lock_guard lock(m_seriesLock);
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect r = plotRect();
    if (r.width() <= 0 || r.height() <= 0)
        return;

    // Each shown curve reduced to the plot's columns first: the fit is read from them.
    const int curves = m_series.curveCount();
    // Grows but never shrinks, so the column buffers are reused from one paint to the next.
    if (m_reduced.size() < size_t(curves))
        m_reduced.resize(size_t(curves));
    bool any = false;
    double lo = 0;
    double hi = 1;
    for (int c = 0; c < curves; ++c) {
        if (!isShown(c))
            continue;
        PlotReduced &red = m_reduced[size_t(c)];
        reduceCurve(m_series.curve(c), m_fromUs, m_toUs, r.width(), red, m_limitUs);
        if (m_fixed)
            continue;
        for (const PlotColumn &col : red.columns) {
            if (!col.any)
                continue;
            if (!any) {
                lo = col.min;
                hi = col.max;
                any = true;
            } else {
                lo = qMin(lo, col.min);
                hi = qMax(hi, col.max);
            }
        }
    }
    if (m_fixed) {
        lo = m_fixedMin;
        hi = m_fixedMax;
    }
    if (!(hi > lo)) {
        // One value alone: a range about it.
        const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    } else if (!m_fixed) {
        // A twentieth of the range at each end keeps extremes off the frame: 10 to 20 is drawn as
        // 9.5 to 20.5. A fixed range is left exact.
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    // Stored before drawGrid(), which places its value lines by them.
    m_yMin = lo;
    m_yMax = hi;

    drawGrid(p, r);

    const double xScale = 1.0;
    const double yScale = double(r.height()) / (hi - lo);
    // QRect::bottom() is the last row inside, so the lowest value lands on the edge just below it.
    auto yOf = [&](double v) { return r.bottom() + 1 - (v - lo) * yScale; };
    const double left = r.left();
    const double usPerColumn = double(m_toUs - m_fromUs) / r.width();
    // Lines to the neighbouring points before and after the view may end outside the plot; the
    // clip cuts them at its edge.
    p.setClipRect(r);
    std::vector<QLineF> lines;
    lines.reserve(size_t(r.width()) * 2 + 4);
    for (int c = 0; c < curves; ++c) {
        if (!isShown(c))
            continue;
        const PlotReduced &red = m_reduced[size_t(c)];
        lines.clear();
        bool havePrev = red.before.any;
        QPointF prev(left + double(red.beforeUs - m_fromUs) / usPerColumn,
                     havePrev ? yOf(red.before.last) : 0);
        for (int x = 0; x < int(red.columns.size()); ++x) {
            const PlotColumn &col = red.columns[size_t(x)];
            if (!col.any)
                continue;
            const double px = left + x * xScale + 0.5;
            const double yFirst = yOf(col.first);
            if (havePrev)
                lines.emplace_back(prev, QPointF(px, yFirst));
            // The upright stroke spans all values in the column, so a spike narrower than a pixel
            // still shows. The joining lines use the first and last values instead.
            if (col.min != col.max)
                lines.emplace_back(QPointF(px, yOf(col.min)), QPointF(px, yOf(col.max)));
            prev = QPointF(px, yOf(col.last));
            havePrev = true;
        }
        if (havePrev && red.after.any)
            lines.emplace_back(prev, QPointF(left + double(red.afterUs - m_fromUs) / usPerColumn,
                                             yOf(red.after.first)));
        // A curve of one point in view is a dot.
        if (lines.empty() && havePrev)
            lines.emplace_back(prev - QPointF(1, 0), prev + QPointF(1, 0));
        p.setPen(QPen(curveColour(c), 1.0));
        p.drawLines(lines.data(), int(lines.size()));
    }
    p.setClipping(false);
    drawReading(p, r);
}

void PlotCanvas::drawGrid(QPainter &p, const QRect &r)
{
    const QFontMetrics fm(font());
    p.setPen(QColor(0xd0, 0xd0, 0xd0));
    // Values at the left.
    const double yStep = niceStep(m_yMax - m_yMin, qMax(2, r.height() / (fm.height() * 3)));
    const double yScale = double(r.height()) / (m_yMax - m_yMin);
    for (double v = std::ceil(m_yMin / yStep) * yStep; v <= m_yMax; v += yStep) {
        const int y = int(std::lround(r.bottom() + 1 - (v - m_yMin) * yScale));
        p.setPen(QColor(0xe4, 0xe4, 0xe4));
        p.drawLine(r.left(), y, r.right(), y);
        p.setPen(Qt::black);
        // Repeated adding can leave a tiny remainder where zero is meant, which would be labelled
        // with an exponent.
        const double shown = std::abs(v) < yStep * 1e-9 ? 0.0 : v;
        p.drawText(QRect(0, y - fm.height() / 2, LeftMargin - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, valueText(shown));
    }
    // Times below.
    const double span = double(m_toUs - m_fromUs);
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00:00.000 ")) + 8;
    double xStep = niceStep(span, qMax(2, r.width() / labelWidth));
    // Clock labels go no finer than milliseconds, so a smaller step would repeat them.
    if (m_clock)
        xStep = qMax(xStep, 1000.0);
    const qint64 origin = m_clock ? m_clockStartUs : qMax<qint64>(0, m_series.originUs());
    // Lines fall on whole steps from the origin, not from the view's edge: origin 300,000, view
    // from 450,000 and step 200,000 put the first at 500,000, labelled "0.2 s".
    const double first = std::ceil(double(m_fromUs - origin) / xStep) * xStep + double(origin);
    for (double t = first; t <= double(m_toUs); t += xStep) {
        const int x = int(std::lround(r.left() + (t - double(m_fromUs)) * r.width() / span));
        p.setPen(QColor(0xe4, 0xe4, 0xe4));
        p.drawLine(x, r.top(), x, r.bottom());
        p.setPen(Qt::black);
        p.drawText(QRect(x - labelWidth / 2, r.bottom() + 4, labelWidth, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, timeLabel(qint64(t), xStep));
    }
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// For callers without the lock. paintEvent() already holds it and std::mutex must not be locked
// twice by one thread, so drawing uses readingAtLocked().
QStringList PlotCanvas::readingAt(int x) const
{
    const std::lock_guard lock(m_seriesLock);
    return readingAtLocked(x);
}

QStringList PlotCanvas::readingAtLocked(int x) const
{
    const QRect r = plotRect();
    if (x < r.left() || x > r.right() || m_series.curveCount() == 0)
        return {};
    // The column's last moment: what is drawn in it is what is read.
    qint64 t = x == r.right() ? m_toUs : timeAtX(x + 1) - 1;
    const qint64 shownT = t;
    if (m_limitUs >= 0)
        t = qMin(t, m_limitUs);
    // The label keeps the pointer's time even where the limit has moved the values to an earlier
    // one.
    QStringList out{timeLabel(shownT, 1000)};
    for (int c = 0; c < m_series.curveCount(); ++c) {
        if (!isShown(c))
            continue;
        const PlotCurve &curve = m_series.curve(c);
        // The last point at or before t; -1 means the curve has not started yet, and it gets no
        // row.
        const qint64 at = curve.lowerBound(t + 1) - 1;
        if (at >= 0)
            out.append(curve.name() + QStringLiteral(": ") + valueText(curve.value(at)));
    }
    return out;
}

void PlotCanvas::drawReading(QPainter &p, const QRect &r)
{
    if (m_hoverX < r.left() || m_hoverX > r.right())
        return;
    const QStringList rows = readingAtLocked(m_hoverX);
    if (rows.isEmpty())
        return;
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1, Qt::DashLine));
    p.drawLine(m_hoverX, r.top(), m_hoverX, r.bottom());
    const QFontMetrics fm(font());
    int width = 0;
    for (const QString &row : rows)
        width = qMax(width, fm.horizontalAdvance(row));
    QRect box(0, r.top() + 4, width + 12, fm.height() * int(rows.size()) + 8);
    // Beside the line, on the side with room.
    box.moveLeft(m_hoverX + 8 + box.width() <= r.right() ? m_hoverX + 8
                                                         : m_hoverX - 8 - box.width());
    p.fillRect(box, QColor(255, 255, 255, 230));
    p.setPen(QColor(0xa0, 0xa0, 0xa0));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    int y = box.top() + 4;
    // Curves without a value have no row, so row and curve numbers can differ. The search goes on
    // from the last match: if the first curve has no row, the second still gets its own colour.
    int curveRow = 0;
    for (int i = 0; i < rows.size(); ++i, y += fm.height()) {
        QColor colour = Qt::black;
        if (i > 0) {
            // The rows follow the shown curves in order.
            while (curveRow < m_series.curveCount() &&
                   (!isShown(curveRow) ||
                    !rows[i].startsWith(m_series.curve(curveRow).name() + QStringLiteral(": "))))
                ++curveRow;
            colour = curveColour(curveRow);
            ++curveRow;
        }
        p.setPen(colour);
        p.drawText(QRect(box.left() + 6, y, width, fm.height()), Qt::AlignLeft, rows[i]);
    }
}

void PlotCanvas::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    if (steps == 0)
        return;
    // In by a fifth per notch about the time under the mouse, out by as much.
    const double factor = std::pow(0.8, steps / 120.0);
    const double x = event->position().x();
    const qint64 at = timeAtX(x);
    const qint64 from = at - qint64(double(at - m_fromUs) * factor);
    const qint64 to = at + qint64(double(m_toUs - at) * factor);
    setView(from, to);
    emit viewMoved();
    event->accept();
}

void PlotCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_dragX = event->position().x();
    // Each move is worked out from the view at the press, so rounding does not add up during a
    // drag.
    m_dragFromUs = m_fromUs;
    m_dragToUs = m_toUs;
    setCursor(Qt::ClosedHandCursor);
}

void PlotCanvas::mouseMoveEvent(QMouseEvent *event)
{
    m_hoverX = int(event->position().x());
    if (m_dragging) {
        const double usPerPixel = double(m_dragToUs - m_dragFromUs) / qMax(1, plotRect().width());
        const qint64 shift = qint64((event->position().x() - m_dragX) * usPerPixel);
        // Dragging right shows earlier times: 50 pixels at 2000 us each move both ends back by
        // 100,000 us, keeping the span.
        setView(m_dragFromUs - shift, m_dragToUs - shift);
        emit viewMoved();
    }
    // Needed even when the view stays put, because the reading follows the pointer.
    update();
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        setCursor(Qt::CrossCursor);
    }
}

void PlotCanvas::leaveEvent(QEvent *)
{
    // Lies left of the plot, so drawReading() draws nothing.
    m_hoverX = -1;
    update();
}

} // namespace Tervane
