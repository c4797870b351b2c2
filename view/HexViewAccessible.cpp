/*
 * Hands assistive technology a HexView as text by asking the view anew for its text, selection and
 * selection count on each call. Text and selection offsets are cut at the same ReadRows bound,
 * which keeps the offsets inside the text read out.
 */
#include "view/HexViewAccessible.h"

#include "view/AccessibleText.h"
#include "view/HexView.h"

namespace Tervane::HexViewAccessible {

namespace {

// Window thread only.
int interfaces = 0;

// Rows read out at most: what a reader takes in at once, whatever the view holds.
constexpr qsizetype ReadRows = 1000;

class Interface : public AccessibleText {
public:
    explicit Interface(HexView *view) : AccessibleText(view, interfaces) {}

    HexView *view() const { return static_cast<HexView *>(widget()); }
    QString value() const override { return view()->accessibleText(ReadRows); }

    void selection(int index, int *startOffset, int *endOffset) const override
    {
        // The view has one selection at most, so an index other than 0 gets the empty range 0, 0.
        const auto [start, end] =
            index == 0 ? view()->accessibleSelection(ReadRows) : std::pair<int, int>(0, 0);
        *startOffset = start;
        *endOffset = end;
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void removeSelection(int index) override
    {
        // An anchor of -1 clears the caret with it, so this leaves no selection.
        if (index == 0)
            view()->setSelection(-1, -1);
    }
};

} // namespace

void install()
{
    AccessibleText::install<HexView, Interface>();
}

bool inUse()
{
    return AccessibleText::inUse(interfaces);
}

void announceSelection(HexView *view)
{
    QAccessibleEvent event(view, QAccessible::TextSelectionChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace Tervane::HexViewAccessible
