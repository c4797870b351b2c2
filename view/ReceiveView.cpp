#include "view/ReceiveView.h"

#include "view/DrawnText.h"
#include "view/FindBar.h"
#include "view/ReceiveViewAccessible.h"
#include "view/TerminalPalette.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QTimerEvent>
#include <QToolButton>
#include <limits>

namespace Tervane {

namespace {

// Rows a wheel notch, and the rows of context kept by a page.
constexpr int WheelRows = 3;

// The colours of matches and of the current one, with the text drawn on them.
const QColor MatchBackground(255, 226, 80);
const QColor CurrentBackground(255, 150, 50);
const QColor MatchText(0, 0, 0);

// 25 repaints a second at most while lines arrive.
constexpr qint64 RepaintIntervalMs = 40;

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

} // namespace

QString ReceiveView::accessibleLine(QStringView line)
{
    return DrawnText::of(line);
}

QChar ReceiveView::accessibleChar(QChar ch)
{
    return DrawnText::readableChar(ch);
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
          smallMetrics(small), area(view.linesArea())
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

ReceiveView::Marks ReceiveView::marksFor(qint64 serial, qsizetype length) const
{
    Marks marks;
    marks.selection = m_selection.rangeIn(serial, length);
    if (!m_finder.needle().isEmpty()) {
        const auto [first, last] = m_finder.matchesIn(serial);
        for (qsizetype i = first; i < last; ++i) {
            if (i == m_current)
                marks.current = qsizetype(marks.matches.size());
            marks.matches.emplace_back(m_finder.at(i).begin, m_finder.at(i).end);
        }
    }
    return marks;
}

void ReceiveView::paintEvent(QPaintEvent *event)
{
    m_repaintPending = false;
    m_repaintTimer.stop();
    m_sinceRepaint.start();
    // The marker, the scroll bar and the match count follow arriving lines, but not from
    // inside a paint.
    if (m_overlaysStale)
        QMetaObject::invokeMethod(this, &ReceiveView::syncOverlays, Qt::QueuedConnection);
    QFrame::paintEvent(event);
    QPainter painter(this);
    const Painting p(*this);
    const QRectF area = linesArea();
    painter.setClipRect(area);
    const qreal rowHeight = p.metrics[0].height();
    qreal y = area.top();
    qint64 serial = topLine();
    m_paintedNewest = m_paintedOldest = -1;
    if (isFollowing()) {
        // The line in progress, on top, set apart: on a tint, dimmed, underlined by a dashed
        // rule, so it reads as not ended yet.
        if (hasPending() && !isFiltered()) {
            Marks marks;
            marks.pending = true;
            const qreal top = y;
            y = layoutLine(nullptr, p, *m_pending, y, area.bottom(), marks, nullptr);
            const QColor base = palette().color(QPalette::Base);
            const QColor tint = palette().color(QPalette::Highlight);
            painter.fillRect(QRectF(area.left() - 2, top, area.width() + 4, y - top),
                             QColor::fromRgbF(0.9f * base.redF() + 0.1f * tint.redF(),
                                              0.9f * base.greenF() + 0.1f * tint.greenF(),
                                              0.9f * base.blueF() + 0.1f * tint.blueF()));
            layoutLine(&painter, p, *m_pending, top, area.bottom(), marks, nullptr);
            painter.setPen(QPen(dimmedColor(), 1, Qt::DashLine));
            painter.drawLine(QPointF(area.left(), y - 0.5), QPointF(area.right(), y - 0.5));
        }
    } else {
        y -= rowHeight * qreal(m_topRow);
    }
    while (serial >= 0 && y < area.bottom()) {
        const QStringView line = m_lines.at(serial);
        const qreal next =
            layoutLine(&painter, p, line, y, area.bottom(), marksFor(serial, line.size()), nullptr);
        if (y >= area.top() && next <= area.bottom()) {
            if (m_paintedNewest < 0)
                m_paintedNewest = serial;
            m_paintedOldest = serial;
        }
        y = next;
        serial = olderShown(serial);
    }
    painter.setClipping(false);
    if (hasFocus()) {
        // Focus is drawn as a thin frame in the highlight colour just inside the view's own.
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(contentsRect().adjusted(0, 0, -1, -1));
    }
}

qreal ReceiveView::layoutLine(QPainter *painter, const Painting &p, QStringView line, qreal y,
                              qreal bottom, const Marks &marks, Hit *hit)
{
    // A line wraps at the view's right edge and is walked only as far as rows still fit, so a
    // line of megabytes costs no more than a screenful.
    const qreal rowHeight = p.metrics[0].height();
    const QColor selectionBack =
        palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const QColor selectionText = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                                 QPalette::HighlightedText);
    const bool marked = marks.selection.first < marks.selection.second || !marks.matches.empty();
    // The look of a piece as marked: selected, the current match, a match.
    auto markedLook = [&](const Look &look, qsizetype begin) {
        if (!marked)
            return look;
        Look l = look;
        if (begin >= marks.selection.first && begin < marks.selection.second) {
            l.background = selectionBack;
            l.foreground = l.dimmed = selectionText;
            return l;
        }
        for (size_t i = 0; i < marks.matches.size(); ++i) {
            if (begin >= marks.matches[i].first && begin < marks.matches[i].second) {
                l.background = qsizetype(i) == marks.current ? CurrentBackground : MatchBackground;
                l.foreground = l.dimmed = MatchText;
                return l;
            }
        }
        return l;
    };
    LineParser parser(line);
    LineParser::Piece piece;
    bool more = parser.next(piece);
    TextStyle style;
    Look look = lookFor(style);
    if (marks.pending)
        look.foreground = look.dimmed;
    QString run;
    do {
        const bool draw = painter && y + rowHeight > p.area.top();
        const bool hitRow =
            hit && hit->offset < 0 && hit->point.y() >= y && hit->point.y() < y + rowHeight;
        const qreal baseline = y + p.metrics[0].ascent();
        qreal x = p.area.left();
        qreal runX = x;
        Look runLook = look;
        // Characters drawn as themselves go in runs of one look, one call per run.
        auto drawRun = [&] {
            if (run.isEmpty())
                return;
            if (draw) {
                if (runLook.background.isValid())
                    painter->fillRect(QRectF(runX, y, x - runX, rowHeight), runLook.background);
                painter->setPen(runLook.foreground);
                painter->setFont(p.font(runLook.bold + 2 * runLook.italic, runLook.underline));
                painter->drawText(QPointF(runX, baseline), run);
            }
            run.resize(0);
        };
        while (more) {
            if (!(parser.style() == style)) {
                style = parser.style();
                look = lookFor(style);
                if (marks.pending)
                    look.foreground = look.dimmed;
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
            if (hitRow && hit->offset < 0 && hit->point.x() < x + width / 2)
                hit->offset = piece.begin;
            const Look pieceLook = markedLook(look, piece.begin);
            if (plain) {
                if (!run.isEmpty() && !(runLook == pieceLook))
                    drawRun();
                if (run.isEmpty()) {
                    runX = x;
                    runLook = pieceLook;
                }
                if (cp > 0xFFFF)
                    run.append(QChar::fromUcs4(cp));
                else
                    run.append(QChar(char16_t(cp)));
            } else {
                drawRun();
                if (draw) {
                    if (pieceLook.background.isValid())
                        painter->fillRect(QRectF(x, y, width, rowHeight), pieceLook.background);
                    painter->setPen(pieceLook.dimmed);
                    if (glyph.framed) {
                        const QRect frame = QRectF(x + 1, y + 2, width - 2, rowHeight - 4).toRect();
                        painter->setFont(p.small);
                        painter->drawRect(frame.adjusted(0, 0, -1, -1));
                        painter->drawText(frame, Qt::AlignCenter, glyph.text);
                    } else {
                        painter->setFont(p.font(0, false));
                        painter->drawText(QPointF(x, baseline), glyph.text);
                    }
                }
            }
            x += width;
            more = parser.next(piece);
        }
        drawRun();
        // Past the end of a row: the start of the next one, or the end of the line.
        if (hitRow && hit->offset < 0)
            hit->offset = more ? piece.begin : line.size();
        y += rowHeight;
    } while (more && y < bottom);
    return y;
}

ReceiveView::ReceiveView(QWidget *parent) : QFrame(parent)
{
    ReceiveViewAccessible::install();
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setCursor(Qt::IBeamCursor);
    for (auto &table : m_advances)
        table.fill(-1);

    // The scroll bar shows only while the view is scrolled back: at its newest line it looks
    // as it always did.
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setAccessibleName(tr("Scroll back"));
    m_scrollBar->setToolTip(tr("Older lines below; the newest line is at the top"));
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_scrollBar->setCursor(Qt::ArrowCursor);
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        // The value counts shown lines from the newest.
        if (value <= 0) {
            scrollToNewest();
            return;
        }
        qint64 serial = newestShown();
        if (isFiltered()) {
            const qsizetype index = m_finder.lineCount() - 1 - value;
            serial = index >= 0 ? m_finder.line(index) : serial;
        } else {
            serial = qMax(m_lines.first(), m_lines.end() - 1 - value);
        }
        holdAt(serial, 0);
    });

    m_marker = new QPushButton(this);
    // Read by its text, which counts the lines.
    m_marker->setAccessibleDescription(tr("Go to the newest line"));
    m_marker->setToolTip(tr("Lines that arrived while you read; click (or Home) to go to the "
                            "newest line and follow new lines again"));
    m_marker->setFocusPolicy(Qt::NoFocus);
    m_marker->setCursor(Qt::PointingHandCursor);
    m_marker->setFont(FindBar::windowFont());
    m_marker->hide();
    connect(m_marker, &QPushButton::clicked, this, &ReceiveView::scrollToNewest);

    m_findBar = new FindBar(this);
    m_findBar->hide();
    connect(m_findBar, &FindBar::textChanged, this, &ReceiveView::setFindText);
    connect(m_findBar, &FindBar::older, this, &ReceiveView::findOlder);
    connect(m_findBar, &FindBar::newer, this, &ReceiveView::findNewer);
    connect(m_findBar, &FindBar::filterToggled, this, &ReceiveView::setFilter);
    connect(m_findBar, &FindBar::closeRequested, this, &ReceiveView::closeFind);
}

void ReceiveView::prependLine(const QString &line)
{
    m_lines.append(line);
    if (!m_finder.needle().isEmpty()) {
        m_finder.lineAdded(m_lines);
        // The first match to arrive becomes the current one; the view stays where it is.
        if (m_current < 0 && m_finder.count() > 0)
            m_current = m_finder.count() - 1;
        m_overlaysStale = true;
    }
    if (m_top >= 0)
        m_overlaysStale = true;
    if (ReceiveViewAccessible::inUse())
        ReceiveViewAccessible::announceTopLine(this);
    if (!m_repaintPending)
        scheduleRepaint();
}

void ReceiveView::scheduleRepaint()
{
    // At most one repaint per interval, however many lines arrive in between: nobody reads
    // faster, and laying out the visible lines costs more than everything else done per line.
    m_repaintPending = true;
    const qint64 wait = m_sinceRepaint.isValid() ? RepaintIntervalMs - m_sinceRepaint.elapsed() : 0;
    if (wait <= 0)
        refresh();
    else
        m_repaintTimer.start(int(wait), this);
}

void ReceiveView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_repaintTimer.timerId())
        return QFrame::timerEvent(event);
    m_repaintTimer.stop();
    refresh();
}

void ReceiveView::clear()
{
    m_lines.clear();
    m_accessibleLengths.clear();
    m_accessibleLength = 0;
    m_selection.clear();
    const QString needle = m_finder.needle();
    m_finder.setNeedle(needle, m_lines);
    m_current = -1;
    m_top = -1;
    m_topRow = 0;
    emit selectionChanged();
    refresh();
}

void ReceiveView::trimOldest(qsizetype maxChars)
{
    qsizetype length = m_lines.textLength();
    qsizetype drop = 0;
    for (qint64 serial = m_lines.first(); serial < m_lines.end() && length > maxChars; ++serial) {
        length -= m_lines.at(serial).size() + 2;
        ++drop;
    }
    if (drop == 0)
        return;
    // Accessible lengths counted so far go with their lines.
    for (qsizetype i = 0; i < drop && !m_accessibleLengths.empty(); ++i) {
        m_accessibleLength -= m_accessibleLengths.front();
        m_accessibleLengths.pop_front();
    }
    m_lines.dropOldest(drop);
    const qint64 first = m_lines.first();
    const qsizetype before = m_finder.count();
    m_finder.dropBefore(first);
    if (m_current >= 0) {
        m_current -= before - m_finder.count();
        if (m_current < 0)
            m_current = m_finder.count() > 0 ? 0 : -1;
    }
    m_selection.dropBefore(first);
    if (!isFollowing() && m_top < first) {
        const qint64 shown = isFiltered() ? newerShown(first - 1) : first;
        if (shown < 0)
            scrollToNewest();
        else
            holdAt(shown, 0);
    }
    if (m_heldAt < first)
        m_heldAt = first;
    m_overlaysStale = true;
    if (!m_repaintPending)
        scheduleRepaint();
}

qsizetype ReceiveView::accessibleLength() const
{
    // Lines only come on top, so what was counted stays counted: each line is read once.
    for (qint64 serial = m_lines.first() + qint64(m_accessibleLengths.size());
         serial < m_lines.end(); ++serial) {
        const quint32 length = quint32(accessibleLine(m_lines.at(serial)).size() + 2);
        m_accessibleLengths.push_back(length);
        m_accessibleLength += length;
    }
    return m_accessibleLength;
}

qsizetype ReceiveView::accessibleOffset(TextPosition position) const
{
    accessibleLength();
    if (!position.isValid() || m_lines.count() == 0)
        return 0;
    // The accessible text reads newest first: the lines above come before.
    if (position.line >= m_lines.end())
        return 0;
    if (position.line < m_lines.first())
        return m_accessibleLength;
    qsizetype offset = 0;
    for (qint64 serial = m_lines.end() - 1; serial > position.line; --serial)
        offset += m_accessibleLengths[size_t(serial - m_lines.first())];
    const QStringView line = m_lines.at(position.line);
    return offset + DrawnText::drawnOffset(line, position.offset);
}

TextPosition ReceiveView::accessiblePosition(qsizetype offset) const
{
    accessibleLength();
    if (m_lines.count() == 0)
        return {};
    offset = qMax(qsizetype(0), offset);
    qsizetype lineStart = 0;
    for (qint64 serial = m_lines.end() - 1; serial >= m_lines.first(); --serial) {
        const qsizetype length = m_accessibleLengths[size_t(serial - m_lines.first())];
        if (offset < lineStart + length) {
            const QStringView line = m_lines.at(serial);
            const qsizetype inLine = offset - lineStart;
            // In the CR LF: the end of the line.
            if (inLine >= length - 2)
                return {serial, line.size()};
            return {serial, DrawnText::rawOffset(line, inLine)};
        }
        lineStart += length;
    }
    return {m_lines.first(), m_lines.at(m_lines.first()).size()};
}

QString ReceiveView::text() const
{
    QString all;
    all.reserve(m_lines.textLength());
    for (qsizetype i = 0; i < lineCount(); ++i) {
        all.append(line(i));
        all.append(QLatin1String("\r\n"));
    }
    return all;
}

QString ReceiveView::accessibleText() const
{
    QString all;
    all.reserve(m_lines.textLength());
    for (qsizetype i = 0; i < lineCount(); ++i) {
        DrawnText::append(all, line(i));
        all.append(QLatin1String("\r\n"));
    }
    return all;
}

QString ReceiveView::accessiblePendingLine() const
{
    return hasPending() ? DrawnText::of(*m_pending) : QString();
}

// ---- Where the reader is

qint64 ReceiveView::newestShown() const
{
    if (isFiltered())
        return m_finder.lineCount() > 0 ? m_finder.line(m_finder.lineCount() - 1) : -1;
    return m_lines.count() > 0 ? m_lines.end() - 1 : -1;
}

qint64 ReceiveView::olderShown(qint64 serial) const
{
    if (isFiltered()) {
        const qsizetype index = m_finder.lineAtOrBefore(serial - 1);
        return index >= 0 ? m_finder.line(index) : -1;
    }
    return serial - 1 >= m_lines.first() ? serial - 1 : -1;
}

qint64 ReceiveView::newerShown(qint64 serial) const
{
    if (isFiltered()) {
        const qsizetype index = m_finder.lineAtOrBefore(serial) + 1;
        return index < m_finder.lineCount() ? m_finder.line(index) : -1;
    }
    return serial + 1 < m_lines.end() ? serial + 1 : -1;
}

qsizetype ReceiveView::shownCount() const
{
    return isFiltered() ? m_finder.lineCount() : m_lines.count();
}

qint64 ReceiveView::topLine() const
{
    return isFollowing() ? newestShown() : m_top;
}

void ReceiveView::holdAt(qint64 serial, qsizetype row)
{
    if (serial < 0 || (serial == newestShown() && row == 0)) {
        scrollToNewest();
        return;
    }
    if (isFollowing())
        m_heldAt = m_lines.end();
    m_top = serial;
    m_topRow = row;
    refresh();
}

void ReceiveView::scrollToLine(qint64 serial)
{
    if (!m_lines.contains(serial))
        return;
    holdAt(serial, 0);
}

void ReceiveView::scrollToNewest()
{
    m_top = -1;
    m_topRow = 0;
    refresh();
}

qsizetype ReceiveView::rowsOf(qint64 serial, qsizetype limit)
{
    const Painting p(*this);
    const qreal rowHeight = p.metrics[0].height();
    const qreal end =
        layoutLine(nullptr, p, m_lines.at(serial), 0, rowHeight * qreal(limit), {}, nullptr);
    return qMax(qsizetype(1), qsizetype(qRound(end / rowHeight)));
}

void ReceiveView::scrollRows(qsizetype rows)
{
    qint64 serial = topLine();
    if (serial < 0)
        return;
    qsizetype row = isFollowing() ? 0 : m_topRow;
    if (rows > 0) {
        while (rows > 0) {
            const qsizetype lineRows = rowsOf(serial, row + rows + 1);
            if (row + rows < lineRows) {
                row += rows;
                break;
            }
            const qint64 older = olderShown(serial);
            if (older < 0) {
                // The oldest line's last row is as far as it goes.
                row = lineRows - 1;
                break;
            }
            rows -= lineRows - row;
            serial = older;
            row = 0;
        }
    } else {
        rows = -rows;
        while (rows > 0) {
            if (row >= rows) {
                row -= rows;
                break;
            }
            rows -= row + 1;
            const qint64 newer = newerShown(serial);
            if (newer < 0) {
                row = 0;
                break;
            }
            serial = newer;
            row = rowsOf(serial, std::numeric_limits<int>::max() / 2) - 1;
        }
    }
    holdAt(serial, row);
}

void ReceiveView::reveal(qint64 serial)
{
    if (serial < 0)
        return;
    if (serial <= m_paintedNewest && serial >= m_paintedOldest)
        return;
    holdAt(serial, 0);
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
    int top = inside.top();
    if (m_findBar->isVisible()) {
        const int height = m_findBar->sizeHint().height();
        m_findBar->setGeometry(inside.left(), inside.top(), inside.width(), height);
        top += height;
    }
    m_scrollBar->setGeometry(inside.right() + 1 - barWidth, top, barWidth,
                             inside.bottom() + 1 - top);
    if (m_marker->isVisible()) {
        const QSize size = m_marker->sizeHint();
        const int width = qMin(size.width(), inside.width() - barWidth - 8);
        m_marker->setGeometry(inside.left() + (inside.width() - barWidth - width) / 2, top + 2,
                              width, size.height());
    }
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
        const qsizetype count = shownCount();
        m_scrollBar->setRange(0, int(qMax(qsizetype(0), count - 1)));
        qsizetype fromNewest = 0;
        if (isFiltered())
            fromNewest = count - 1 - m_finder.lineAtOrBefore(m_top);
        else
            fromNewest = m_lines.end() - 1 - m_top;
        m_scrollBar->setPageStep(qMax(1, int(linesArea().height() / fontMetrics().height())));
        m_scrollBar->setValue(int(fromNewest));
        m_marker->setText(arrived == 1 ? tr("1 new line") : tr("%1 new lines").arg(arrived));
    }
    const bool markerShown = held && arrived > 0;
    const bool changed = m_scrollBar->isVisible() != held || m_marker->isVisible() != markerShown;
    m_scrollBar->setVisible(held);
    m_marker->setVisible(markerShown);
    if (changed || markerShown)
        placeOverlays();
}

void ReceiveView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeOverlays();
}

// ---- Selection

void ReceiveView::setSelection(TextPosition anchor, TextPosition caret)
{
    m_selection.set(anchor, caret);
    selectionMoved();
}

void ReceiveView::selectionMoved()
{
    if (ReceiveViewAccessible::inUse())
        ReceiveViewAccessible::announceSelection(this);
    emit selectionChanged();
    update();
}

void ReceiveView::selectAll()
{
    if (m_lines.count() == 0)
        return;
    const qint64 oldest =
        isFiltered() && m_finder.lineCount() > 0 ? m_finder.line(0) : m_lines.first();
    setSelection({m_lines.end() - 1, 0}, {oldest, m_lines.at(oldest).size()});
}

QString ReceiveView::selectedText() const
{
    if (!isFiltered())
        return m_selection.copyText(m_lines, {});
    return m_selection.copyText(m_lines,
                                [this](qint64 serial) { return m_finder.lineMatches(serial); });
}

void ReceiveView::copy() const
{
    if (m_selection.isEmpty())
        return;
    QApplication::clipboard()->setText(selectedText());
}

TextPosition ReceiveView::positionAt(QPointF point)
{
    const Painting p(*this);
    const QRectF area = linesArea();
    const qreal rowHeight = p.metrics[0].height();
    point.setY(qBound(area.top(), point.y(), area.bottom() - 1));
    qint64 serial = topLine();
    qreal y = area.top();
    if (isFollowing()) {
        if (hasPending() && !isFiltered())
            y = layoutLine(nullptr, p, *m_pending, y, area.bottom(), {}, nullptr);
    } else {
        y -= rowHeight * qreal(m_topRow);
    }
    qint64 last = -1;
    while (serial >= 0 && y < area.bottom()) {
        Hit hit{point, -1};
        const QStringView line = m_lines.at(serial);
        const qreal next = layoutLine(nullptr, p, line, y, area.bottom(), {}, &hit);
        if (hit.offset >= 0)
            return {serial, hit.offset};
        if (point.y() < next)
            return {serial, point.y() < y ? 0 : line.size()};
        last = serial;
        y = next;
        serial = olderShown(serial);
    }
    // Below the last line: the end of it.
    if (last >= 0)
        return {last, m_lines.at(last).size()};
    return {};
}

TextPosition ReceiveView::stepped(TextPosition from, int key) const
{
    const QStringView line = m_lines.at(from.line);
    switch (key) {
    case Qt::Key_Right: {
        if (from.offset >= line.size()) {
            const qint64 older = olderShown(from.line);
            return older >= 0 ? TextPosition{older, 0} : from;
        }
        LineParser parser(line);
        LineParser::Piece piece;
        while (parser.next(piece))
            if (piece.begin >= from.offset)
                return {from.line, piece.end};
        return {from.line, line.size()};
    }
    case Qt::Key_Left: {
        if (from.offset <= 0) {
            const qint64 newer = newerShown(from.line);
            return newer >= 0 ? TextPosition{newer, m_lines.at(newer).size()} : from;
        }
        LineParser parser(line);
        LineParser::Piece piece;
        qsizetype before = 0;
        while (parser.next(piece) && piece.end < from.offset)
            before = piece.end;
        return {from.line, before};
    }
    case Qt::Key_Down: {
        const qint64 older = olderShown(from.line);
        if (older < 0)
            return {from.line, line.size()};
        return {older, qMin(from.offset, m_lines.at(older).size())};
    }
    case Qt::Key_Up: {
        const qint64 newer = newerShown(from.line);
        if (newer < 0)
            return {from.line, 0};
        return {newer, qMin(from.offset, m_lines.at(newer).size())};
    }
    default:
        return from;
    }
}

// ---- Find

bool ReceiveView::isFindOpen() const
{
    return m_findBar->isVisible();
}

void ReceiveView::openFind()
{
    const bool wasOpen = m_findBar->isVisible();
    m_findBar->show();
    placeOverlays();
    m_findBar->field()->setFocus(Qt::ShortcutFocusReason);
    m_findBar->field()->selectAll();
    if (!wasOpen && !m_findBar->field()->text().isEmpty())
        setFindText(m_findBar->field()->text());
    refresh();
}

void ReceiveView::closeFind()
{
    const qint64 top = topLine();
    const bool following = isFollowing();
    m_findBar->hide();
    m_finder.clear();
    m_current = -1;
    if (m_filter) {
        const QSignalBlocker blocker(m_findBar->filterButton());
        m_findBar->filterButton()->setChecked(false);
        m_filter = false;
    }
    if (!following && top >= 0)
        holdAt(top, 0);
    setFocus(Qt::OtherFocusReason);
    placeOverlays();
    emit findChanged();
    refresh();
}

void ReceiveView::setFindText(const QString &text)
{
    const qint64 top = topLine();
    const bool following = isFollowing();
    m_finder.setNeedle(text, m_lines);
    m_current = m_finder.count() - 1;
    if (m_filter) {
        // The filter shows other lines now: the newest match, or where the reader was.
        if (following || m_current < 0)
            scrollToNewest();
        else
            holdAt(top, 0);
    }
    m_findBar->setCountText(findCountText());
    if (m_findBar->field()->text() != text) {
        const QSignalBlocker blocker(m_findBar->field());
        m_findBar->field()->setText(text);
    }
    if (m_current >= 0)
        moveToMatch(m_current);
    emit findChanged();
    refresh();
}

QString ReceiveView::findCountText() const
{
    if (m_finder.needle().isEmpty())
        return QString();
    if (m_finder.count() == 0)
        return tr("No match");
    return QStringLiteral("%1 of %2").arg(currentMatchNumber()).arg(m_finder.count());
}

void ReceiveView::moveToMatch(qsizetype index)
{
    m_current = index;
    m_findBar->setCountText(findCountText());
    if (index >= 0)
        reveal(m_finder.at(index).line);
    emit findChanged();
    update();
}

void ReceiveView::findOlder()
{
    if (m_finder.count() == 0)
        return;
    moveToMatch(m_current <= 0 ? m_finder.count() - 1 : m_current - 1);
}

void ReceiveView::findNewer()
{
    if (m_finder.count() == 0)
        return;
    moveToMatch(m_current < 0 || m_current >= m_finder.count() - 1 ? 0 : m_current + 1);
}

void ReceiveView::setFilter(bool on)
{
    if (on == m_filter)
        return;
    const qint64 top = topLine();
    const bool following = isFollowing();
    m_filter = on;
    if (m_findBar->filterButton()->isChecked() != on) {
        const QSignalBlocker blocker(m_findBar->filterButton());
        m_findBar->filterButton()->setChecked(on);
    }
    // The same place: the line at the top, or the nearest shown line older than it.
    if (following || top < 0) {
        scrollToNewest();
    } else if (isFiltered()) {
        const qsizetype index = m_finder.lineAtOrBefore(top);
        if (index >= 0)
            holdAt(m_finder.line(index), 0);
        else
            scrollToNewest();
    } else {
        holdAt(top, 0);
    }
    emit findChanged();
    refresh();
}

// ---- Input

void ReceiveView::keyPressEvent(QKeyEvent *event)
{
    const auto modifiers = event->modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        openFind();
        return;
    }
    const int page = qMax(1, int(linesArea().height() / fontMetrics().height()) - 1);
    switch (event->key()) {
    case Qt::Key_F3:
        shift ? findNewer() : findOlder();
        return;
    case Qt::Key_Escape:
        if (isFindOpen()) {
            closeFind();
            return;
        }
        break;
    case Qt::Key_PageDown:
        scrollRows(page);
        return;
    case Qt::Key_PageUp:
        scrollRows(-page);
        return;
    case Qt::Key_Home:
        scrollToNewest();
        return;
    case Qt::Key_End: {
        const qint64 oldest = isFiltered() ? (m_finder.lineCount() > 0 ? m_finder.line(0) : -1)
                                           : (m_lines.count() > 0 ? m_lines.first() : -1);
        if (oldest >= 0)
            holdAt(oldest, 0);
        return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (shift && m_lines.count() > 0) {
            // The keyboard extends the selection from the caret, which starts at the top line.
            TextPosition caret = m_selection.caret();
            if (!caret.isValid() || !m_lines.contains(caret.line))
                caret = {topLine(), 0};
            const TextPosition anchor =
                m_selection.anchor().isValid() && m_lines.contains(m_selection.anchor().line)
                    ? m_selection.anchor()
                    : caret;
            const TextPosition moved = stepped(caret, event->key());
            setSelection(anchor, moved);
            reveal(moved.line);
            return;
        }
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            scrollRows(event->key() == Qt::Key_Down ? 1 : -1);
            return;
        }
        break;
    default:
        break;
    }
    // Typed text never goes anywhere: the view is read-only.
    event->ignore();
}

void ReceiveView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const TextPosition at = positionAt(event->position());
    if (!at.isValid())
        return;
    // A third click soon after a double-click selects the whole line.
    if (m_sinceDoubleClick.isValid() &&
        m_sinceDoubleClick.elapsed() < QApplication::doubleClickInterval()) {
        m_sinceDoubleClick.invalidate();
        setSelection({at.line, 0}, {at.line, m_lines.at(at.line).size()});
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier && m_selection.anchor().isValid())
        setSelection(m_selection.anchor(), at);
    else
        setSelection(at, at);
    m_selecting = true;
}

void ReceiveView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragged past the top or the bottom, the view scrolls on, one row per move.
    const QRectF area = linesArea();
    if (event->position().y() < area.top())
        scrollRows(-1);
    else if (event->position().y() > area.bottom())
        scrollRows(1);
    const TextPosition at = positionAt(event->position());
    if (at.isValid() && !(at == m_selection.caret()))
        setSelection(m_selection.anchor(), at);
}

void ReceiveView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const TextPosition at = positionAt(event->position());
    if (!at.isValid())
        return;
    m_sinceDoubleClick.start();
    m_selecting = false;
    // A word: letters, digits, '_' and anything beyond ASCII (UTF-8 bytes).
    const QStringView line = m_lines.at(at.line);
    auto inWord = [&](qsizetype i) {
        const QChar ch = line[i];
        return ch.isLetterOrNumber() || ch == u'_' || ch.unicode() >= 0xA0;
    };
    qsizetype begin = qMin(at.offset, line.size());
    qsizetype end = begin;
    if (end < line.size() && !inWord(end) && begin > 0 && inWord(begin - 1))
        end = begin;
    while (begin > 0 && inWord(begin - 1))
        --begin;
    while (end < line.size() && inWord(end))
        ++end;
    setSelection({at.line, begin}, {at.line, end});
}

void ReceiveView::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    // Rolling towards oneself goes down, to older lines.
    scrollRows(-qsizetype(notches) * WheelRows);
    event->accept();
}

void ReceiveView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    QAction *copyAction = menu.addAction(tr("Copy"), this, &ReceiveView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(!m_selection.isEmpty());
    copyAction->setToolTip(tr("Copies the selected lines in the order they arrived, oldest "
                              "first, as the saved capture reads; each as drawn: stamps kept, "
                              "UTF-8 decoded, colour sequences left out"));
    QAction *all = menu.addAction(tr("Select All"), this, &ReceiveView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    QAction *find = menu.addAction(tr("Find..."), this, &ReceiveView::openFind);
    find->setShortcut(QKeySequence::Find);
    menu.exec(event->globalPos());
}

void ReceiveView::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    update();
}

void ReceiveView::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    m_selecting = false;
    update();
}

} // namespace Tervane
