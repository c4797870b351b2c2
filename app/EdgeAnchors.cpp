/*
 * Keeps the geometry each control had when it was added and works out every new place from that,
 * not from where the control is now, so repeated resizes don't add up.
 */
#include "app/EdgeAnchors.h"

#include <QWidget>

namespace Tervane {

void EdgeAnchors::add(QWidget *widget, int anchors)
{
    m_items.push_back(Item{widget, widget->geometry(), anchors});
}

void EdgeAnchors::apply(QSize growth) const
{
    // A window below its design size counts as no growth, so nothing shrinks.
    const int dx = qMax(0, growth.width());
    const int dy = qMax(0, growth.height());
    for (const Item &item : m_items) {
        QRect r = item.design;
        if (item.anchors & GrowWidth)
            r.setWidth(r.width() + dx);
        if (item.anchors & GrowHeight)
            r.setHeight(r.height() + dy);
        if (item.anchors & FollowRight)
            r.translate(dx, 0);
        if (item.anchors & FollowBottom)
            r.translate(0, dy);
        item.widget->setGeometry(r);
    }
}

} // namespace Tervane
