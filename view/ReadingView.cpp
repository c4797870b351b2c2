#include "view/ReadingView.h"

#include "view/FindBar.h"
#include "view/HeldOverlays.h"
#include "view/LineLook.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

namespace Tervane {

namespace {

// `k` of `a` and the rest of `b`.
QColor mixed(const QColor &a, const QColor &b, float k)
{
    // No alpha is passed on, so the result is opaque. With k 0.1, a red of 0 over a red of 1 gives
    // 0.9.
    return QColor::fromRgbF(k * a.redF() + (1 - k) * b.redF(),
                            k * a.greenF() + (1 - k) * b.greenF(),
                            k * a.blueF() + (1 - k) * b.blueF());
}

} // namespace

// The lambdas call methods that are pure virtual here, so none of these signals may fire before
// the derived view is constructed.
ReadingView::ReadingView(const Words &words, QWidget *parent) : QFrame(parent), m_words(words)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setCursor(Qt::IBeamCursor);
    setUpFontActions();

    // The scroll bar shows only while the view is held back: at its newest it looks as it
    // always did.
    m_scrollBar = HeldOverlays::makeScrollBar(this, words.scrollToolTip);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        // The value counts what shows from the newest.
        if (value <= 0)
            scrollToNewest();
        else
            holdAtAbove(value);
    });
    m_marker = HeldOverlays::makeMarker(this, words.markerDescription, words.markerToolTip);
    connect(m_marker, &QPushButton::clicked, this, [this] { scrollToNewest(); });

    m_findBar = new FindBar(this);
    m_findBar->hide();
    connect(m_findBar, &FindBar::textChanged, this, [this](const QString &t) { setFindText(t); });
    connect(m_findBar, &FindBar::older, this, [this] { findOlder(); });
    connect(m_findBar, &FindBar::newer, this, [this] { findNewer(); });
    connect(m_findBar, &FindBar::filterToggled, this, [this](bool on) { setFilter(on); });
    connect(m_findBar, &FindBar::closeRequested, this, &ReadingView::closeFind);
}

void ReadingView::scrollPages(int pages)
{
    scrollRows(qsizetype(pages) * pageRows());
}

// The selection colours follow the focus through `group`, one reason why both focus handlers
// repaint. Order matters: dimmed needs text and base, and sentBackground needs sent.
ReadingColours ReadingView::colours() const
{
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    ReadingColours c;
    // The normal text colour even while the view is disabled: what arrived stays readable.
    c.text = palette().color(QPalette::Active, QPalette::Text);
    c.base = palette().color(backgroundRole());
    c.dimmed = LineLooks::dimmedOn(c.text, c.base);
    c.selectionBack = palette().color(group, QPalette::Highlight);
    c.selectionText = palette().color(group, QPalette::HighlightedText);
    c.pendingTint = mixed(palette().color(QPalette::Highlight), c.base, 0.1f);
    c.sent = palette().color(QPalette::Active, QPalette::Link);
    c.sentBackground = mixed(c.sent, c.base, 0.12f);
    return c;
}

// ---- Overlays

QRect ReadingView::readingArea() const
{
    QRect area = contentsRect().adjusted(2, 1, -2, -1);
    if (m_scrollBar->isVisible())
        area.setRight(m_scrollBar->geometry().left() - 2);
    if (m_findBar->isVisible())
        area.setTop(m_findBar->geometry().bottom() + 2);
    return area;
}

int ReadingView::placeBottom(const QRect &inside, int)
{
    // QRect::bottom() is the last row inside, so 1 is added to give the first row below: 99
    // becomes 100 for a height of 100 from 0. placeOverlays() subtracts the top from it to get the
    // bar's height.
    return inside.bottom() + 1;
}

void ReadingView::placeOverlays()
{
    const QRect inside = contentsRect();
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
    const int top = HeldOverlays::placeFindBar(m_findBar, inside);
    const int bottom = placeBottom(inside, barWidth);
    m_scrollBar->setGeometry(inside.right() + 1 - barWidth, top, barWidth, bottom - top);
    if (m_marker->isVisible()) {
        QRect place = HeldOverlays::markerPlace(m_marker, inside, top, barWidth);
        // Beside the newest; never over the current match: then at the other end.
        const bool atBottom = newestAtBottom();
        if (atBottom)
            place.moveBottom(bottom - 3);
        if (currentMatchRow().intersects(place)) {
            if (atBottom)
                place.moveTop(top + 2);
            else
                place.moveBottom(bottom - 3);
        }
        m_marker->setGeometry(place);
    }
}

void ReadingView::refresh()
{
    syncOverlays();
    update();
}

// catchUp() must run first, because the match count and the held place are to describe the view as
// it is after it.
void ReadingView::syncOverlays()
{
    catchUp();
    if (m_findBar->isVisible())
        m_findBar->setCountText(findCountText());
    const bool held = !isFollowing();
    const HeldPlace place = heldPlace();
    if (held) {
        // Without the blocker, setRange() and setValue() could fire valueChanged and move the view
        // by its own report; a change to 0 would even end the hold through scrollToNewest().
        const QSignalBlocker blocker(m_scrollBar);
        // The newest is 0, so 200 places give a range of 0 to 199, and none gives 0 to 0.
        m_scrollBar->setRange(0, int(qMax(qsizetype(0), place.count - 1)));
        m_scrollBar->setPageStep(int(qMax(qsizetype(1), place.page)));
        m_scrollBar->setValue(int(place.above));
        m_marker->setText(place.arrived == 1 ? m_words.oneNew : m_words.manyNew.arg(place.arrived));
    }
    if (HeldOverlays::show(m_scrollBar, m_marker, held, place.arrived))
        placeOverlays();
}

void ReadingView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeOverlays();
}

// ---- Find

bool ReadingView::isFindOpen() const
{
    return m_findBar->isVisible();
}

void ReadingView::openFind()
{
    // Read before show() changes it. On reopening, the text left in the field raises no
    // textChanged, so it is handed to setFindText() below.
    const bool wasOpen = m_findBar->isVisible();
    m_findBar->show();
    m_findBar->raise();
    placeOverlays();
    m_findBar->field()->setFocus(Qt::ShortcutFocusReason);
    m_findBar->field()->selectAll();
    if (!wasOpen && !m_findBar->field()->text().isEmpty())
        setFindText(m_findBar->field()->text());
    refresh();
}

// findClosed() runs before findChanged() is emitted, so listeners find the search already closed.
// The focus goes back to the view, since the field that may have held it is hidden.
void ReadingView::closeFind()
{
    m_findBar->hide();
    findClosed();
    setFocus(Qt::OtherFocusReason);
    placeOverlays();
    emit findChanged();
    refresh();
}

// ---- The menu, focus and frames

void ReadingView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    QAction *copyAction = menu.addAction(tr("Copy"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    copyAction->setToolTip(m_words.copyToolTip);
    addCopyActions(menu);
    QAction *all = menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    QAction *find = menu.addAction(tr("Find..."), this, &ReadingView::openFind);
    find->setShortcut(QKeySequence::Find);
    menu.addSeparator();
    // The menu does not own actions added this way; those it made itself above are deleted with
    // it.
    menu.addActions(fontActions());
    menu.exec(event->globalPos());
}

void ReadingView::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    update();
}

void ReadingView::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    m_selecting = false;
    update();
}

void ReadingView::setConsoleMode(bool on)
{
    if (m_consoleMode == on)
        return;
    m_consoleMode = on;
    setAccessibleDescription(on ? tr("Keys go to the device") : QString());
    update();
}

// Console mode's frame takes the place of the focus frame. The result tells whether the view has
// the focus, not whether a frame was drawn.
bool ReadingView::paintFrame(QPainter &painter)
{
    const QRect inside = contentsRect();
    if (m_consoleMode) {
        // An orange frame, doubled while the view has the keyboard: keys typed now go to the
        // device.
        const QColor accent(0xE0, 0x6C, 0x00);
        painter.setPen(accent);
        // drawRect() with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, hence the -1 at the right and bottom; the second frame lies one pixel further
        // in.
        painter.drawRect(inside.adjusted(0, 0, -1, -1));
        if (hasFocus())
            painter.drawRect(inside.adjusted(1, 1, -2, -2));
        return hasFocus();
    }
    if (hasFocus()) {
        // Focus is drawn as a thin frame in the highlight colour just inside the view's own.
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(inside.adjusted(0, 0, -1, -1));
    }
    return hasFocus();
}

} // namespace Tervane
