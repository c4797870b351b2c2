#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace Tervane {

// Ties chosen controls to the window's right and bottom edges: when the window is larger than
// its design size, they grow or move by the difference; at the design size they are where they
// were placed.
class EdgeAnchors {
public:
    enum Anchor { GrowWidth = 1, GrowHeight = 2, FollowRight = 4, FollowBottom = 8 };

    // The widget's geometry now is its geometry at the design size.
    void add(QWidget *widget, int anchors);
    // Places every added widget for a window `growth` larger than its design size.
    void apply(QSize growth) const;

private:
    struct Item {
        QWidget *widget;
        QRect design;
        int anchors;
    };
    std::vector<Item> m_items;
};

} // namespace Tervane
