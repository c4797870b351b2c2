#include "view/ViewSwitch.h"

#include "view/ReadingView.h"

#include <QApplication>

namespace Tervane {

void ViewSwitch::add(ReadingView *view)
{
    if (m_views.contains(view))
        return;
    m_views.append(view);
    if (!m_shown)
        m_shown = view;
    else
        view->hide();
    emit added(view);
}

void ViewSwitch::show(ReadingView *view)
{
    if (!m_views.contains(view) || view == m_shown)
        return;
    ReadingView *from = m_shown;
    // The view itself or its find field: either way the keyboard was in the receive area.
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = focus && (focus == from || from->isAncestorOf(focus));
    view->setGeometry(from->geometry());
    m_shown = view;
    view->show();
    from->hide();
    if (hadFocus)
        view->setFocus(Qt::OtherFocusReason);
    emit switched(view);
}

} // namespace Tervane
