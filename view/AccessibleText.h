#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

namespace Tervane {

// A reading view as assistive technology sees it: read-only multi-line text that can be
// selected. What the reader cannot do to such text is done here once; a view's interface gives
// its own text, selection and caret.
class AccessibleText : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // `live` counts the interfaces that exist, for the view to know whether anyone listens.
    AccessibleText(QWidget *view, int &live);
    ~AccessibleText() override;

    // All the text, as the Value.
    virtual QString value() const = 0;

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    // Without a caret or a way to select it by offsets, unless the view gives one.
    void addSelection(int, int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // Cut from value(); a view that holds much reads only the part asked for.
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override { return int(value().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // Has Qt make a `Face` for each widget of class `View`; once, however often it is called.
    template <typename View, typename Face> static void install()
    {
        static const bool installed = [] {
            QAccessible::installFactory(&factory<View, Face>);
            return true;
        }();
        Q_UNUSED(installed);
    }
    // Whether some interface counted in `live` exists while assistive technology is active.
    static bool inUse(int live) { return live > 0 && QAccessible::isActive(); }

private:
    template <typename View, typename Face>
    static QAccessibleInterface *factory(const QString &className, QObject *object)
    {
        if (className == QLatin1String(View::staticMetaObject.className()) && object &&
            object->isWidgetType())
            return new Face(static_cast<View *>(object));
        return nullptr;
    }

    int &m_live;
};

} // namespace Tervane
