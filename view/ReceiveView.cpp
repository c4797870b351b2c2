#include "view/ReceiveView.h"

#include "view/DrawnText.h"
#include "view/FindBar.h"
#include "view/HeldOverlays.h"
#include "view/ReceiveViewAccessible.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

namespace Tervane {

ReceiveView::ReceiveView(QWidget *parent) : QFrame(parent)
{
    ReceiveViewAccessible::install();
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setCursor(Qt::IBeamCursor);
    m_glyphs.setFont(font());
    setUpFontActions();

    // The scroll bar shows only while the view is scrolled back: at its newest line it looks
    // as it always did.
    m_scrollBar =
        HeldOverlays::makeScrollBar(this, tr("Older lines below; the newest line is at the top"));
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        // The value counts shown lines from the newest.
        if (value <= 0) {
            scrollToNewest();
            return;
        }
        holdAt(m_shown.shownWithAbove(value), 0);
    });

    m_marker = HeldOverlays::makeMarker(this, tr("Go to the newest line"),
                                        tr("Lines that arrived while you read; click (or Home) "
                                           "to go to the newest line and follow new lines again"));
    connect(m_marker, &QPushButton::clicked, this, &ReceiveView::scrollToNewest);

    m_findBar = new FindBar(this);
    m_findBar->hide();
    connect(m_findBar, &FindBar::textChanged, this, &ReceiveView::setFindText);
    connect(m_findBar, &FindBar::older, this, &ReceiveView::findOlder);
    connect(m_findBar, &FindBar::newer, this, &ReceiveView::findNewer);
    connect(m_findBar, &FindBar::filterToggled, this, &ReceiveView::setFilter);
    connect(m_findBar, &FindBar::closeRequested, this, &ReceiveView::closeFind);
}

// ---- The lines

void ReceiveView::prependLine(const QString &line, qsizetype start)
{
    const bool matched = m_shown.current() >= 0;
    m_shown.append(line, start);
    // The first match to arrive while the find field is open holds the view on it.
    if (!matched && m_shown.current() >= 0 && isFollowing() && m_findBar->isVisible()) {
        m_viewport.hold(0);
        m_overlaysStale = true;
    }
    // The match count, the marker and the scroll bar follow, after the next paint.
    if (!m_shown.finder().needle().isEmpty() || !isFollowing())
        m_overlaysStale = true;
    if (ReceiveViewAccessible::inUse())
        ReceiveViewAccessible::announceTopLine(this);
    m_repaint.request();
}

void ReceiveView::appendSent(const QByteArray &bytes)
{
    m_shown.appendSent(ShownLines::sentLine(bytes));
    if (!m_shown.finder().needle().isEmpty() || !isFollowing())
        m_overlaysStale = true;
    if (ReceiveViewAccessible::inUse())
        ReceiveViewAccessible::announceTopLine(this);
    m_repaint.request();
}

void ReceiveView::clear()
{
    m_shown.clear();
    m_layout.clear();
    m_viewport.follow();
    emit selectionChanged();
    refresh();
}

void ReceiveView::trimOldest(qsizetype maxChars)
{
    if (m_shown.trimOldest(maxChars) == 0)
        return;
    const qint64 first = lines().first();
    const bool moved = !isFollowing() && topLine() < first;
    m_viewport.linesDropped(first);
    if (moved)
        refresh();
    m_overlaysStale = true;
    m_repaint.request();
}

QString ReceiveView::accessibleLine(QStringView line)
{
    return DrawnText::of(line);
}

QChar ReceiveView::accessibleChar(QChar ch)
{
    return DrawnText::readableChar(ch);
}

ReceiveView::Glyph ReceiveView::glyphFor(QStringView line, const LineParser::Piece &piece)
{
    prepareLayout();
    return m_glyphs.glyphFor(line, piece);
}

bool ReceiveView::canDraw(char32_t codePoint)
{
    prepareLayout();
    return m_glyphs.canDraw(codePoint);
}

ReceiveView::Look ReceiveView::lookFor(const TextStyle &style) const
{
    return m_looks.lookFor(style, textColor(), palette().color(backgroundRole()));
}

QColor ReceiveView::textColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

QColor ReceiveView::dimmedColor() const
{
    // Part way from the text colour to the background that is painted behind it.
    return LineLooks::dimmedOn(textColor(), palette().color(backgroundRole()));
}

QColor ReceiveView::sentColor() const
{
    return palette().color(QPalette::Active, QPalette::Link);
}

QColor ReceiveView::sentBackground() const
{
    const QColor base = palette().color(backgroundRole());
    const QColor tint = sentColor();
    return QColor::fromRgbF(0.88f * base.redF() + 0.12f * tint.redF(),
                            0.88f * base.greenF() + 0.12f * tint.greenF(),
                            0.88f * base.blueF() + 0.12f * tint.blueF());
}

// ---- Painting

void ReceiveView::prepareLayout()
{
    if (m_glyphs.baseFont() != font())
        m_glyphs.setFont(font());
    m_layout.setArea(linesArea());
}

void ReceiveView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_glyphs.setFont(font());
        if (!m_applyingFont)
            fontSetFromOutside();
    }
    QFrame::changeEvent(event);
}

LineMarks ReceiveView::marksFor(qint64 serial, qsizetype length) const
{
    LineMarks marks;
    marks.selection = m_shown.selection().rangeIn(serial, length);
    const Finder &finder = m_shown.finder();
    if (!finder.needle().isEmpty()) {
        const auto [first, last] = finder.matchesIn(serial);
        for (qsizetype i = first; i < last; ++i) {
            if (i == m_shown.current())
                marks.current = qsizetype(marks.matches.size());
            marks.matches.emplace_back(finder.at(i).begin, finder.at(i).end);
        }
    }
    return marks;
}

LineColours ReceiveView::lineColours() const
{
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    return {textColor(), palette().color(backgroundRole()),
            palette().color(group, QPalette::Highlight),
            palette().color(group, QPalette::HighlightedText)};
}

void ReceiveView::paintEvent(QPaintEvent *event)
{
    m_repaint.painted();
    // The marker, the scroll bar and the match count follow arriving lines, but not from
    // inside a paint.
    if (m_overlaysStale)
        QMetaObject::invokeMethod(this, &ReceiveView::syncOverlays, Qt::QueuedConnection);
    QFrame::paintEvent(event);
    prepareLayout();
    QPainter painter(this);
    const LineColours colours = lineColours();
    const QRectF area = m_layout.area();
    painter.setClipRect(area);
    qreal y = area.top();
    qint64 serial = topLine();
    RowStart start;
    // The caret's place: the end of the line in progress, or the start of the top row.
    qreal caretX = area.left();
    qreal caretTop = isFollowing() ? y : -1;
    if (isFollowing()) {
        if (m_shown.hasPending() && !isFiltered()) {
            y = paintPending(painter, colours, y, area.bottom());
            caretX = m_layout.lastRowEnd();
            caretTop = y - m_layout.rowHeight();
        }
    } else if (serial >= 0) {
        if (const qsizetype gap = m_viewport.gapRows(); gap > 0) {
            // Held while a line was in progress: its rows stay on top, now of the line it
            // became, so nothing below moves.
            const qreal gapBottom = qMin(area.bottom(), y + qreal(gap) * m_layout.rowHeight());
            const qint64 gapLine = m_viewport.gapLine();
            if (lines().contains(gapLine)) {
                const QStringView line = m_shown.at(gapLine);
                m_layout.paint(painter, colours, line, m_shown.textStart(gapLine), {}, y, gapBottom,
                               marksFor(gapLine, line.size()));
            } else if (m_shown.hasPending()) {
                paintPending(painter, colours, y, gapBottom);
            }
            y = gapBottom;
        }
        // Laid out from the top row on: the rows above it cost nothing.
        start = m_layout.rowStart(serial, m_shown.at(serial), m_shown.textStart(serial),
                                  m_viewport.topRow());
    }
    LineColours sentColours = colours;
    sentColours.text = sentColor();
    while (serial >= 0 && y < area.bottom()) {
        const QStringView line = m_shown.at(serial);
        const qsizetype textStart = m_shown.textStart(serial);
        // A sent line: in its own colour on its own tint.
        const bool sent = lines().isSent(serial);
        if (sent)
            painter.fillRect(QRectF(area.left() - 2, y, area.width() + 4,
                                    m_layout.measure(line, textStart, start, y, area.bottom()) - y),
                             sentBackground());
        y = m_layout.paint(painter, sent ? sentColours : colours, line, textStart, start, y,
                           area.bottom(), marksFor(serial, line.size()));
        start = RowStart();
        serial = m_shown.olderShown(serial);
    }
    painter.setClipping(false);
    if (m_consoleMode) {
        paintConsoleMode(painter, caretX, caretTop);
        return;
    }
    if (hasFocus()) {
        // Focus is drawn as a thin frame in the highlight colour just inside the view's own.
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(contentsRect().adjusted(0, 0, -1, -1));
    }
}

qreal ReceiveView::paintPending(QPainter &painter, const LineColours &colours, qreal y,
                                qreal bottom)
{
    // The line in progress, on top, set apart: on a tint, dimmed, underlined by a dashed rule,
    // so it reads as not ended yet.
    const QRectF area = m_layout.area();
    const QStringView pending = m_shown.pendingView();
    LineMarks marks;
    marks.pending = true;
    const qreal top = y;
    const qsizetype textStart = m_shown.pendingTextStart();
    y = m_layout.measure(pending, textStart, {}, y, bottom);
    const QColor base = palette().color(QPalette::Base);
    const QColor tint = palette().color(QPalette::Highlight);
    painter.fillRect(QRectF(area.left() - 2, top, area.width() + 4, y - top),
                     QColor::fromRgbF(0.9f * base.redF() + 0.1f * tint.redF(),
                                      0.9f * base.greenF() + 0.1f * tint.greenF(),
                                      0.9f * base.blueF() + 0.1f * tint.blueF()));
    m_layout.paint(painter, colours, pending, textStart, {}, top, bottom, marks);
    painter.setPen(QPen(dimmedColor(), 1, Qt::DashLine));
    painter.drawLine(QPointF(area.left(), y - 0.5), QPointF(area.right(), y - 0.5));
    return y;
}

void ReceiveView::setConsoleMode(bool on)
{
    if (m_consoleMode == on)
        return;
    m_consoleMode = on;
    setAccessibleDescription(on ? tr("Keys go to the device") : QString());
    update();
}

void ReceiveView::paintConsoleMode(QPainter &painter, qreal caretX, qreal caretTop)
{
    // An orange frame, doubled while the view has the keyboard: keys typed now go to the device.
    const QColor accent(0xE0, 0x6C, 0x00);
    const QRect inside = contentsRect();
    painter.setPen(accent);
    painter.drawRect(inside.adjusted(0, 0, -1, -1));
    if (!hasFocus())
        return;
    painter.drawRect(inside.adjusted(1, 1, -2, -2));
    // The caret: a bar where the device's echo of the next key appears; nothing is echoed here.
    const QRectF area = m_layout.area();
    if (caretTop < area.top() || caretTop >= area.bottom())
        return;
    const qreal x = qBound(area.left() - 1, caretX, area.right() - 2);
    painter.fillRect(QRectF(x, caretTop, 2, qMin(m_layout.rowHeight(), area.bottom() - caretTop)),
                     textColor());
}

// ---- Where the reader is

qsizetype ReceiveView::visibleRows() const
{
    return qMax(qsizetype(1), qsizetype(m_layout.area().height() / m_layout.rowHeight()));
}

qsizetype ReceiveView::pendingRows(qsizetype limit)
{
    if (!isFollowing() || !m_shown.hasPending() || isFiltered())
        return 0;
    const qreal end = m_layout.measure(m_shown.pendingView(), m_shown.pendingTextStart(), {}, 0,
                                       m_layout.rowHeight() * qreal(limit));
    return qsizetype(qRound(end / m_layout.rowHeight()));
}

void ReceiveView::holdStill()
{
    if (!isFollowing())
        return;
    prepareLayout();
    m_viewport.hold(pendingRows(visibleRows()));
    refresh();
}

void ReceiveView::holdAt(qint64 serial, qsizetype row)
{
    m_viewport.holdAt(serial, row);
    refresh();
}

void ReceiveView::scrollToLine(qint64 serial)
{
    if (!lines().contains(serial))
        return;
    holdAt(serial, 0);
}

void ReceiveView::scrollToNewest()
{
    m_viewport.follow();
    refresh();
}

void ReceiveView::scrollRows(qsizetype rows)
{
    prepareLayout();
    m_viewport.scrollRows(rows);
    refresh();
}

void ReceiveView::reveal(TextPosition position)
{
    if (!position.isValid() || !lines().contains(position.line))
        return;
    const QStringView line = m_shown.at(position.line);
    // Held, the scroll bar narrows the lines and rows move: a second look finds the row again
    // at that width.
    for (int look = 0; look < 2; ++look) {
        prepareLayout();
        const qsizetype row =
            m_layout.rowOf(position.line, line, m_shown.textStart(position.line), position.offset);
        const qsizetype rows = visibleRows();
        if (m_viewport.shows(position.line, row, rows, pendingRows(rows)))
            return;
        // The line's start when the row shows with it, else the row with a few above it.
        holdAt(position.line, row < rows ? 0 : row - qMin(rows / 3, qsizetype(3)));
    }
}

// ---- Overlays

QRectF ReceiveView::linesArea() const
{
    QRect area = contentsRect().adjusted(2, 1, -2, -1);
    if (m_scrollBar->isVisible())
        area.setRight(m_scrollBar->geometry().left() - 2);
    if (m_findBar->isVisible())
        area.setTop(m_findBar->geometry().bottom() + 2);
    return area;
}

void ReceiveView::placeOverlays()
{
    const QRect inside = contentsRect();
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
    const int top = HeldOverlays::placeFindBar(m_findBar, inside);
    m_scrollBar->setGeometry(inside.right() + 1 - barWidth, top, barWidth,
                             inside.bottom() + 1 - top);
    if (m_marker->isVisible()) {
        QRect place = HeldOverlays::markerPlace(m_marker, inside, top, barWidth);
        // Never over the current match: then at the bottom.
        if (currentMatchRow().intersects(place))
            place.moveBottom(inside.bottom() - 2);
        m_marker->setGeometry(place);
    }
}

QRect ReceiveView::currentMatchRow()
{
    const qsizetype current = m_shown.current();
    if (current < 0 || current >= m_shown.finder().count())
        return {};
    const Finder::Match &match = m_shown.finder().at(current);
    if (!lines().contains(match.line))
        return {};
    prepareLayout();
    const qsizetype row = m_layout.rowOf(match.line, m_shown.at(match.line),
                                         m_shown.textStart(match.line), match.begin);
    const qsizetype rows = visibleRows();
    const qsizetype onScreen = m_viewport.screenRow(match.line, row, rows, pendingRows(rows));
    if (onScreen < 0)
        return {};
    const QRectF area = m_layout.area();
    return QRectF(area.left(), area.top() + qreal(onScreen) * m_layout.rowHeight(), area.width(),
                  m_layout.rowHeight())
        .toAlignedRect();
}

void ReceiveView::refresh()
{
    syncOverlays();
    update();
}

void ReceiveView::syncOverlays()
{
    m_overlaysStale = false;
    if (m_findBar->isVisible())
        m_findBar->setCountText(findCountText());
    const bool held = !isFollowing();
    const qsizetype arrived = newLineCount();
    if (held) {
        const QSignalBlocker blocker(m_scrollBar);
        const qsizetype count = m_shown.shownCount();
        m_scrollBar->setRange(0, int(qMax(qsizetype(0), count - 1)));
        m_scrollBar->setPageStep(qMax(1, int(linesArea().height() / fontMetrics().height())));
        m_scrollBar->setValue(int(m_shown.shownAbove(topLine())));
        m_marker->setText(arrived == 1 ? tr("1 new line") : tr("%1 new lines").arg(arrived));
    }
    if (HeldOverlays::show(m_scrollBar, m_marker, held, arrived))
        placeOverlays();
}

void ReceiveView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeOverlays();
}

} // namespace Tervane
