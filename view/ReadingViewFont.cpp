// A reading view's font: the one set on it by default, the system's fixed font on request, and
// zoom. For the run only; nothing is kept.
#include "view/ReadingView.h"

#include <QAction>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>

namespace Tervane {

namespace {

constexpr qreal SmallestPointSize = 6;
constexpr qreal LargestPointSize = 48;

// A font set in pixels reports -1 from pointSizeF(); QFontInfo then supplies the size in points,
// so that zoom can count in points for either kind.
qreal pointSizeOf(const QFont &font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
}

} // namespace

void ReadingView::setUpFontActions()
{
    m_setFont = font();
    // Both sizes begin equal: m_pointSize moves with the zoom, m_startPointSize is where
    // resetZoom() returns to.
    m_startPointSize = m_pointSize = pointSizeOf(m_setFont);

    // Shortcuts work while the view or its find field has the keyboard.
    auto action = [this](const QString &text, const QString &tip, const QList<QKeySequence> &keys) {
        auto *a = new QAction(text, this);
        a->setToolTip(tip);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setShortcutVisibleInContextMenu(true);
        // A shortcut works only once its action belongs to a widget; being the view's child is not
        // enough.
        addAction(a);
        return a;
    };
    m_monospaceAction = action(
        tr("Monospace"), tr("Draws the lines in the system's fixed-width font, so columns line up"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)});
    m_monospaceAction->setCheckable(true);
    connect(m_monospaceAction, &QAction::toggled, this, &ReadingView::setMonospace);
    // Ctrl+= is listed as well because on many keyboards plus is Shift and the equals key.
    m_zoomInAction =
        action(tr("Zoom In"), tr("Larger text (also Ctrl+wheel)"),
               {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(m_zoomInAction, &QAction::triggered, this, [this] { zoomBy(1); });
    m_zoomOutAction = action(tr("Zoom Out"), tr("Smaller text (also Ctrl+wheel)"),
                             {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    connect(m_zoomOutAction, &QAction::triggered, this, [this] { zoomBy(-1); });
    m_zoomResetAction = action(tr("Normal Size"), tr("Text at its starting size"),
                               {QKeySequence(Qt::CTRL | Qt::Key_0)});
    connect(m_zoomResetAction, &QAction::triggered, this, &ReadingView::resetZoom);
}

void ReadingView::offerMonospace(bool offered)
{
    m_monospaceAction->setVisible(offered);
}

QList<QAction *> ReadingView::fontActions() const
{
    QList<QAction *> actions{m_zoomInAction, m_zoomOutAction, m_zoomResetAction};
    if (m_monospaceAction->isVisible())
        actions.prepend(m_monospaceAction);
    return actions;
}

void ReadingView::setMonospace(bool on)
{
    // While the action is hidden, the request is dropped and the font stays as it is.
    if (on == m_monospace || !m_monospaceAction->isVisible())
        return;
    m_monospace = on;
    if (m_monospaceAction->isChecked() != on) {
        // The check mark follows a change made by a direct call. Its toggled signal is connected
        // to this very method, so it is kept quiet here.
        const QSignalBlocker blocker(m_monospaceAction);
        m_monospaceAction->setChecked(on);
    }
    applyViewFont();
}

void ReadingView::zoomBy(int points)
{
    // At 47.5 points a step up gives 48.5, cut to 48; the next step gives 48 again and returns
    // without laying anything out.
    const qreal size = qBound(SmallestPointSize, m_pointSize + points, LargestPointSize);
    if (size == m_pointSize)
        return;
    m_pointSize = size;
    applyViewFont();
}

void ReadingView::resetZoom()
{
    if (m_pointSize == m_startPointSize)
        return;
    m_pointSize = m_startPointSize;
    applyViewFont();
}

void ReadingView::applyViewFont()
{
    // m_setFont is never altered by zoom or monospace, so leaving monospace brings back the same
    // font at the current zoom.
    QFont chosen = m_monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : m_setFont;
    chosen.setPointSizeF(m_pointSize);
    // setFont() delivers FontChange before it returns. Without the flag, changeEvent() would take
    // the zoomed font for one set from outside and make its size the new starting size.
    m_applyingFont = true;
    setFont(chosen);
    m_applyingFont = false;
    m_zoomResetAction->setEnabled(m_pointSize != m_startPointSize);
    // Rows are laid out anew at the new size; where the reader is stays the same.
    fontApplied();
}

void ReadingView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && !m_applyingFont)
        fontSetFromOutside();
    QFrame::changeEvent(event);
}

void ReadingView::fontSetFromOutside()
{
    // A font set from outside is the view's own: it starts the zoom afresh.
    m_setFont = font();
    m_startPointSize = m_pointSize = pointSizeOf(m_setFont);
    m_monospace = false;
    // A font change can arrive before setUpFontActions() has made the actions, hence the null
    // checks here and below.
    if (m_monospaceAction && m_monospaceAction->isChecked()) {
        const QSignalBlocker blocker(m_monospaceAction);
        m_monospaceAction->setChecked(false);
    }
    if (m_zoomResetAction)
        m_zoomResetAction->setEnabled(false);
}

} // namespace Tervane
