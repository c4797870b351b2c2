#include "view/ReceiveViewAccessible.h"

#include "view/ReceiveView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <limits>

namespace Tervane::ReceiveViewAccessible {

namespace {

// Window thread only.
int interfaces = 0;

class Interface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit Interface(ReceiveView *view) : QAccessibleWidget(view, QAccessible::EditableText)
    {
        ++interfaces;
    }
    ~Interface() override { --interfaces; }

    ReceiveView *view() const { return static_cast<ReceiveView *>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.editable = false;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->accessibleText();
        if (t == QAccessible::Description) {
            const QString pending = view()->accessiblePendingLine();
            if (!pending.isEmpty())
                return QStringLiteral("Line in progress: ") + pending;
        }
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int index, int *startOffset, int *endOffset) const override
    {
        const Selection &s = view()->selection();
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
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override
    {
        if (index == 0)
            view()->setSelection(view()->selection().caret(), view()->selection().caret());
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index != 0)
            return;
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
        const qsizetype end = endOffset < 0 ? std::numeric_limits<qsizetype>::max() : endOffset;
        const qsizetype start = qBound(qsizetype(0), qsizetype(startOffset), end);
        QString out;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < v->lineCount() && lineStart < end; ++i) {
            const QString line =
                ReceiveView::accessibleLine(v->shownLine(i)) + QLatin1String("\r\n");
            const qsizetype lineEnd = lineStart + line.size();
            if (lineEnd > start)
                out.append(QStringView(line).mid(qMax(start, lineStart) - lineStart,
                                                 qMin(end, lineEnd) - qMax(start, lineStart)));
            lineStart = lineEnd;
        }
        return out;
    }
    int characterCount() const override { return int(view()->accessibleLength()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &point) const override
    {
        const TextPosition at = view()->positionAt(view()->mapFromGlobal(point));
        return at.isValid() ? int(view()->accessibleOffset(at)) : -1;
    }
    void scrollToSubstring(int startIndex, int) override
    {
        const TextPosition at = view()->accessiblePosition(startIndex);
        if (at.isValid())
            view()->scrollToLine(at.line);
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("Tervane::ReceiveView") && object && object->isWidgetType())
        return new Interface(static_cast<ReceiveView *>(object));
    return nullptr;
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

bool inUse()
{
    return interfaces > 0 && QAccessible::isActive();
}

void announceTopLine(ReceiveView *view)
{
    QAccessibleTextInsertEvent event(
        view, 0, ReceiveView::accessibleLine(view->shownLine(0)) + QLatin1String("\r\n"));
    QAccessible::updateAccessibility(&event);
}

void announceSelection(ReceiveView *view)
{
    const Selection &s = view->selection();
    const int start = s.isEmpty() ? 0 : int(view->accessibleOffset(s.top()));
    const int end = s.isEmpty() ? 0 : int(view->accessibleOffset(s.bottom()));
    QAccessibleTextSelectionEvent selection(view, start, end);
    QAccessible::updateAccessibility(&selection);
    if (s.caret().isValid()) {
        QAccessibleTextCursorEvent cursor(view, int(view->accessibleOffset(s.caret())));
        QAccessible::updateAccessibility(&cursor);
    }
}

} // namespace Tervane::ReceiveViewAccessible
