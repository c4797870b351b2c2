/*
 * Gives a reading view's accessible interface its read-only state and cuts offset ranges out of
 * the subclass's value(), while construction and destruction keep a shared count.
 */
#include "view/AccessibleText.h"

namespace Tervane {

AccessibleText::AccessibleText(QWidget *view, int &live)
    : QAccessibleWidget(view, QAccessible::EditableText), m_live(live)
{
    ++m_live;
}

AccessibleText::~AccessibleText()
{
    // The count is held by reference, so the integer must outlive this object.
    --m_live;
}

QAccessible::State AccessibleText::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.editable = false;
    s.selectableText = true;
    return s;
}

QString AccessibleText::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return value();
    return QAccessibleWidget::text(t);
}

void *AccessibleText::interface_cast(QAccessible::InterfaceType t)
{
    // The cast shifts the pointer to the second base class; a bare `this` would lose that shift in
    // the void pointer.
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

QString AccessibleText::text(int startOffset, int endOffset) const
{
    const QString t = value();
    const int end = endOffset < 0 ? int(t.size()) : qMin(endOffset, int(t.size()));
    // Bounding by `end` makes a reversed range empty: with 10 characters, (8, 50) gives two and
    // (12, 5) none.
    const int start = qBound(0, startOffset, end);
    return t.mid(start, end - start);
}

QString AccessibleText::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}

} // namespace Tervane
