#pragma once

#include <QKeyEvent>
#include <QWheelEvent>

// What the reader does alike in both reading views, the text and the hex one, with the keys and
// the wheel. `View` has copy(), selectAll(), openFind(), findOlder(), findNewer(), isFindOpen(),
// closeFind() and scrollRows(rows), older for positive counts.
namespace Tervane::ReadingKeys {

// Rows a wheel notch moves.
constexpr int WheelRows = 3;

// Copy, Select All and Find; F3 to the older match (Shift: the newer), Esc to close the open find
// field, Page Down and Page Up by `page` rows. Returns whether `event` was one of them.
template <typename View> bool handle(View &view, QKeyEvent *event, qint64 page)
{
    if (event->matches(QKeySequence::Copy)) {
        view.copy();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        view.selectAll();
        return true;
    }
    if (event->matches(QKeySequence::Find)) {
        view.openFind();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_F3:
        if (event->modifiers() & Qt::ShiftModifier)
            view.findNewer();
        else
            view.findOlder();
        return true;
    case Qt::Key_Escape:
        if (!view.isFindOpen())
            return false;
        view.closeFind();
        return true;
    case Qt::Key_PageDown:
        view.scrollRows(page);
        return true;
    case Qt::Key_PageUp:
        view.scrollRows(-page);
        return true;
    default:
        return false;
    }
}

// Scrolls by the wheel's notches, rolling towards oneself down to older rows; with Ctrl zooms
// instead. A roll of less than a notch is left to the parent.
template <typename View> void scrollByWheel(View &view, QWheelEvent *event)
{
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        view.zoomBy(notches);
        event->accept();
        return;
    }
    view.scrollRows(-qsizetype(notches) * WheelRows);
    event->accept();
}

} // namespace Tervane::ReadingKeys
