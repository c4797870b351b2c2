/*
 * Presents a TerminalView to assistive technology as text, asking the view anew at each query. The
 * counter handed to each interface is what inUse() consults before the view announces a change.
 */
#include "view/TerminalViewAccessible.h"

#include "view/AccessibleText.h"
#include "view/TerminalView.h"

namespace Tervane::TerminalViewAccessible {

namespace {

// Window thread only.
int interfaces = 0;

class Interface : public AccessibleText {
public:
    explicit Interface(TerminalView *view) : AccessibleText(view, interfaces) {}

    // The cast holds because the constructor takes only a TerminalView.
    TerminalView *view() const { return static_cast<TerminalView *>(widget()); }
    QString value() const override { return view()->accessibleText(); }

    void selection(int index, int *startOffset, int *endOffset) const override
    {
        // There is at most one selection, index 0; other indexes read as 0, 0, like an empty one.
        const auto [start, end] =
            index == 0 ? view()->accessibleSelection() : std::pair<int, int>(0, 0);
        *startOffset = start;
        *endOffset = end;
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void removeSelection(int index) override
    {
        // Default places are invalid, which makes the selection empty.
        if (index == 0)
            view()->setSelection({}, {});
    }
};

} // namespace

void install()
{
    AccessibleText::install<TerminalView, Interface>();
}

bool inUse()
{
    return AccessibleText::inUse(interfaces);
}

void announceChange(TerminalView *view)
{
    // A screen rewrites its rows in place: what shows changed, not a text added at one end.
    QAccessibleEvent event(view, QAccessible::VisibleDataChanged);
    QAccessible::updateAccessibility(&event);
}

void announceSelection(TerminalView *view)
{
    // Offsets count UTF-16 units from the oldest row, plus one per line break: in rows "ab" and
    // "cd", the place before "d" is 4.
    const auto [start, end] = view->accessibleSelection();
    QAccessibleTextSelectionEvent event(view, start, end);
    QAccessible::updateAccessibility(&event);
}

} // namespace Tervane::TerminalViewAccessible
