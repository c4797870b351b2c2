// The receive view's find field: finding, moving between matches, the filter.
#include "view/FindBar.h"
#include "view/ReceiveView.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace Tervane {

void ReceiveView::findClosed()
{
    // The same place: the line at the top, or the nearest one older that shows unfiltered.
    const qint64 top = topLine();
    const bool following = isFollowing();
    if (m_shown.filterOn()) {
        const QSignalBlocker blocker(m_findBar->filterButton());
        m_findBar->filterButton()->setChecked(false);
    }
    m_shown.clearFind();
    if (!following && top >= 0)
        holdAt(top, 0);
}

void ReceiveView::setFindText(const QString &text)
{
    const qint64 top = topLine();
    const bool following = isFollowing();
    m_shown.setNeedle(text);
    const qsizetype current = m_shown.current();
    if (m_shown.filterOn()) {
        // The filter shows other lines now: the newest match, or where the reader was.
        if (following || current < 0)
            scrollToNewest();
        else
            holdAt(top, 0);
    }
    m_findBar->setCountText(findCountText());
    if (m_findBar->field()->text() != text) {
        const QSignalBlocker blocker(m_findBar->field());
        m_findBar->field()->setText(text);
    }
    if (current >= 0)
        moveToMatch(current);
    emit findChanged();
    refresh();
}

QString ReceiveView::findCountText() const
{
    const Finder &finder = m_shown.finder();
    if (finder.needle().isEmpty())
        return QString();
    if (finder.count() == 0)
        return tr("No match");
    return QStringLiteral("%1 of %2").arg(currentMatchNumber()).arg(finder.count());
}

void ReceiveView::moveToMatch(qsizetype index)
{
    m_shown.setCurrent(index);
    m_findBar->setCountText(findCountText());
    if (index >= 0) {
        const Finder::Match &match = m_shown.finder().at(index);
        reveal({match.line, match.begin});
        // The match stays where it is while lines arrive.
        holdStill();
    }
    if (m_marker->isVisible())
        placeOverlays();
    emit findChanged();
    update();
}

void ReceiveView::findOlder()
{
    if (m_shown.finder().count() == 0)
        return;
    moveToMatch(m_shown.olderMatch());
}

void ReceiveView::findNewer()
{
    if (m_shown.finder().count() == 0)
        return;
    moveToMatch(m_shown.newerMatch());
}

void ReceiveView::setFilter(bool on)
{
    if (on == m_shown.filterOn())
        return;
    const qint64 top = topLine();
    const bool following = isFollowing();
    m_shown.setFilterOn(on);
    if (m_findBar->filterButton()->isChecked() != on) {
        const QSignalBlocker blocker(m_findBar->filterButton());
        m_findBar->filterButton()->setChecked(on);
    }
    // The same place: the line at the top, or the nearest shown line older than it.
    if (following || top < 0)
        scrollToNewest();
    else if (const qint64 shown = m_shown.shownAtOrBefore(top); shown >= 0)
        holdAt(shown, 0);
    else
        scrollToNewest();
    emit findChanged();
    refresh();
}

} // namespace Tervane
