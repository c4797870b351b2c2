#include "view/HexViewAccessible.h"

#include "view/HexView.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace Tervane::HexViewAccessible {

namespace {

// Window thread only.
int interfaces = 0;

// Rows read out at most: what a reader takes in at once, whatever the view holds.
constexpr qsizetype ReadRows = 1000;

class Interface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit Interface(HexView *view) : QAccessibleWidget(view, QAccessible::EditableText)
    {
        ++interfaces;
    }
    ~Interface() override { --interfaces; }

    HexView *view() const { return static_cast<HexView *>(widget()); }
    QString all() const { return view()->accessibleText(ReadRows); }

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
            return all();
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    std::pair<int, int> selectedRange() const { return view()->accessibleSelection(ReadRows); }

    void selection(int index, int *startOffset, int *endOffset) const override
    {
        const auto [start, end] = index == 0 ? selectedRange() : std::pair<int, int>(0, 0);
        *startOffset = start;
        *endOffset = end;
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int, int) override {}
    void removeSelection(int index) override
    {
        if (index == 0)
            view()->setSelection(-1, -1);
    }
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString t = all();
        const int end = endOffset < 0 ? int(t.size()) : qMin(endOffset, int(t.size()));
        const int start = qBound(0, startOffset, end);
        return t.mid(start, end - start);
    }
    int characterCount() const override { return int(all().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("Tervane::HexView") && object && object->isWidgetType())
        return new Interface(static_cast<HexView *>(object));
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

void announceSelection(HexView *view)
{
    QAccessibleEvent event(view, QAccessible::TextSelectionChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace Tervane::HexViewAccessible
