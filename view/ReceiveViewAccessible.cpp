/*
 * Presents a ReceiveView to assistive technology as one long text and reports new lines and
 * selection changes. Offsets run through the lines as drawn, newest first, each with its CR LF, so
 * offset 0 is the start of the newest line and every new line shifts the offsets of the older
 * ones. Interface answers queries by turning offsets into places in the lines and back through the
 * view. The announce functions send events the other way; the view calls announceTopLine() only
 * while inUse() holds.
 */
#include "view/ReceiveViewAccessible.h"

#include "view/AccessibleText.h"
#include "view/ReceiveView.h"

#include <limits>

namespace Tervane::ReceiveViewAccessible {

namespace {

// Window thread only.
int interfaces = 0;

class Interface : public AccessibleText {
public:
    explicit Interface(ReceiveView *view) : AccessibleText(view, interfaces) {}

    ReceiveView *view() const { return static_cast<ReceiveView *>(widget()); }
    QString value() const override { return view()->accessibleText(); }

    QString text(QAccessible::Text t) const override
    {
        // The line in progress is no part of the text or its offsets, so it is offered as the
        // description instead.
        if (t == QAccessible::Description) {
            const QString pending = view()->accessiblePendingLine();
            if (!pending.isEmpty())
                return QStringLiteral("Line in progress: ") + pending;
        }
        return AccessibleText::text(t);
    }

    void selection(int index, int *startOffset, int *endOffset) const override
    {
        const Selection &s = view()->selection();
        // There is at most one selection, index 0; other indexes, and an empty selection, give 0
        // to 0.
        if (index != 0 || s.isEmpty()) {
            *startOffset = *endOffset = 0;
            return;
        }
        *startOffset = int(view()->accessibleOffset(s.top()));
        *endOffset = int(view()->accessibleOffset(s.bottom()));
    }
    int selectionCount() const override { return view()->selection().isEmpty() ? 0 : 1; }
    void addSelection(int startOffset, int endOffset) override
    {
        // With room for one selection only, adding one replaces what was selected.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override
    {
        // Both ends go to the caret, which empties the selection and leaves the caret where it
        // was.
        if (index == 0)
            view()->setSelection(view()->selection().caret(), view()->selection().caret());
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index != 0)
            return;
        // The start becomes the anchor and the end the caret, so the cursor is afterwards at
        // endOffset.
        view()->setSelection(view()->accessiblePosition(startOffset),
                             view()->accessiblePosition(endOffset));
    }
    int cursorPosition() const override
    {
        const TextPosition caret = view()->selection().caret();
        return caret.isValid() ? int(view()->accessibleOffset(caret)) : 0;
    }
    void setCursorPosition(int position) override
    {
        const TextPosition at = view()->accessiblePosition(position);
        view()->setSelection(at, at);
    }
    // Only the lines the range touches are read: a read at the top of a full capture costs
    // what it returns, not a copy of the whole text.
    QString text(int startOffset, int endOffset) const override
    {
        const ReceiveView *v = view();
        // A negative end reads to the end of the text: with the largest value, the loop stops when
        // the lines run out.
        const qsizetype end = endOffset < 0 ? std::numeric_limits<qsizetype>::max() : endOffset;
        const qsizetype start = qBound(qsizetype(0), qsizetype(startOffset), end);
        QString out;
        qsizetype lineStart = 0;
        // Every line as drawn, sent ones too, newest first.
        const LineStore &lines = v->lines();
        // With "OK" above "READY", the lines span 0 to 4 and 4 to 11. Reading 2 to 6 takes the CR
        // LF of the first and "RE" of the second, then stops before any older line.
        for (qint64 serial = lines.end() - 1; serial >= lines.first() && lineStart < end;
             --serial) {
            const QString line =
                ReceiveView::accessibleLine(lines.at(serial)) + QLatin1String("\r\n");
            const qsizetype lineEnd = lineStart + line.size();
            if (lineEnd > start)
                out.append(QStringView(line).mid(qMax(start, lineStart) - lineStart,
                                                 qMin(end, lineEnd) - qMax(start, lineStart)));
            lineStart = lineEnd;
        }
        return out;
    }
    int characterCount() const override { return int(view()->accessibleLength()); }
    int offsetAtPoint(const QPoint &point) const override
    {
        // The point comes in screen coordinates; -1 says there is no text under it.
        const TextPosition at = view()->positionAt(view()->mapFromGlobal(point));
        return at.isValid() ? int(view()->accessibleOffset(at)) : -1;
    }
    void scrollToSubstring(int startIndex, int) override
    {
        // Only the start counts: its line goes to the top, and the view holds still there.
        const TextPosition at = view()->accessiblePosition(startIndex);
        if (at.isValid())
            view()->scrollToLine(at.line);
    }
};

} // namespace

void install()
{
    AccessibleText::install<ReceiveView, Interface>();
}

bool inUse()
{
    return AccessibleText::inUse(interfaces);
}

void announceTopLine(ReceiveView *view)
{
    const LineStore &lines = view->lines();
    // Inserted at offset 0, where the newest line begins, with the CR LF that text() counts too.
    // At least one line must be stored.
    QAccessibleTextInsertEvent event(
        view, 0, ReceiveView::accessibleLine(lines.at(lines.end() - 1)) + QLatin1String("\r\n"));
    QAccessible::updateAccessibility(&event);
}

void announceSelection(ReceiveView *view)
{
    const Selection &s = view->selection();
    const int start = s.isEmpty() ? 0 : int(view->accessibleOffset(s.top()));
    const int end = s.isEmpty() ? 0 : int(view->accessibleOffset(s.bottom()));
    QAccessibleTextSelectionEvent selection(view, start, end);
    QAccessible::updateAccessibility(&selection);
    // A caret can remain when nothing is selected, so its move is reported apart from the
    // selection.
    if (s.caret().isValid()) {
        QAccessibleTextCursorEvent cursor(view, int(view->accessibleOffset(s.caret())));
        QAccessible::updateAccessibility(&cursor);
    }
}

} // namespace Tervane::ReceiveViewAccessible
