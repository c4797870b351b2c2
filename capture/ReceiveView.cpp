#include "capture/ReceiveView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QTimerEvent>

namespace Tervane {

namespace {

// 25 repaints a second at most while lines arrive.
constexpr qint64 RepaintIntervalMs = 40;

// Exposes the read-only view as multi-line text, readable even while the view is disabled.
class ReceiveViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReceiveViewAccessible(ReceiveView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    ReceiveView *view() const { return static_cast<ReceiveView *>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.editable = false;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->text();
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = view()->text();
        if (endOffset < 0 || endOffset > all.size())
            endOffset = int(all.size());
        startOffset = qBound(0, startOffset, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->textLength()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

QAccessibleInterface *receiveViewAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("Tervane::ReceiveView") && object && object->isWidgetType())
        return new ReceiveViewAccessible(static_cast<ReceiveView *>(object));
    return nullptr;
}

} // namespace

ReceiveView::ReceiveView(QWidget *parent) : QFrame(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(receiveViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_entries.reserve(4096);
}

void ReceiveView::prependLine(const QString &line)
{
    const qsizetype length = line.size();
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < length) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(qMax(BlockChars, length));
    }
    QString &block = m_blocks.back();
    m_entries.push_back(
        Entry{quint32(m_blocks.size() - 1), quint32(block.size()), quint32(length)});
    block.append(line);
    m_textLength += length + 2;
    // At most one repaint per interval, however many lines arrive in between: nobody reads
    // faster, and laying out the visible lines costs more than everything else done per line.
    if (!m_repaintPending) {
        m_repaintPending = true;
        const qint64 wait =
            m_sinceRepaint.isValid() ? RepaintIntervalMs - m_sinceRepaint.elapsed() : 0;
        if (wait <= 0)
            update();
        else
            m_repaintTimer.start(int(wait), this);
    }
}

void ReceiveView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_repaintTimer.timerId())
        return QFrame::timerEvent(event);
    m_repaintTimer.stop();
    update();
}

void ReceiveView::clear()
{
    m_blocks.clear();
    m_entries.clear();
    m_textLength = 0;
    update();
}

QStringView ReceiveView::line(qsizetype index) const
{
    const Entry &e = m_entries[m_entries.size() - 1 - size_t(index)];
    return QStringView(m_blocks[e.block]).mid(e.offset, e.length);
}

QString ReceiveView::text() const
{
    QString all;
    all.reserve(m_textLength);
    for (qsizetype i = 0; i < lineCount(); ++i) {
        all.append(line(i));
        all.append(QLatin1String("\r\n"));
    }
    return all;
}

void ReceiveView::paintEvent(QPaintEvent *event)
{
    m_repaintPending = false;
    m_repaintTimer.stop();
    m_sinceRepaint.start();
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const QRect area = contentsRect().adjusted(2, 1, -2, -1);
    painter.setClipRect(area);
    qreal y = area.top();
    for (qsizetype i = 0; i < lineCount() && y < area.bottom(); ++i) {
        // A carriage return inside a line draws as nothing; other characters as the font has them.
        QString shown = line(i).toString();
        shown.remove(QLatin1Char('\r'));
        QRectF used;
        painter.drawText(QRectF(area.left(), y, area.width(), area.bottom() - y),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown, &used);
        y += qMax<qreal>(used.height(), painter.fontMetrics().height());
    }
}

} // namespace Tervane
