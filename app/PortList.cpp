#include "app/PortList.h"

#include "app/PortDescription.h"
#include "serial/SerialPort.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QStyle>

namespace Tervane {

namespace {

const QString EmptyToolTip = QStringLiteral("Serial port: pick one or type its name");

PortList::Source &defaultSource()
{
    static PortList::Source source = &PortList::systemPorts;
    return source;
}

} // namespace

PortList::PortList(QWidget *parent) : QComboBox(parent), m_source(defaultSource())
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setToolTip(EmptyToolTip);
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        setToolTip(text.isEmpty() ? EmptyToolTip : text);
        if (!lineEdit()->hasFocus())
            showEndOfName();
    });
    connect(lineEdit(), &QLineEdit::editingFinished, this, &PortList::showEndOfName);
}

void PortList::setSource(Source source)
{
    m_source = std::move(source);
}

void PortList::setDefaultSource(Source source)
{
    defaultSource() = std::move(source);
}

QList<PortEntry> PortList::systemPorts()
{
    // One scan of the system gives the names and, entry by entry, the details.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    const QStringList names = SerialPort::GetPortNames(ports);
    QList<PortEntry> entries;
    for (qsizetype i = 0; i < ports.size(); ++i)
        entries.append({names[i], describePort(ports[i], QStringLiteral("\n")),
                        describePort(ports[i], QStringLiteral(", "))});
    return entries;
}

void PortList::refresh()
{
    const QList<PortEntry> entries = m_source ? m_source() : QList<PortEntry>();
    const QString text = currentText();
    const int cursor = lineEdit()->cursorPosition();
    {
        // The text ends as it was: nobody is told of the steps between.
        const QSignalBlocker quiet(this);
        clear();
        for (const PortEntry &entry : entries) {
            addItem(entry.name);
            setItemData(count() - 1, entry.toolTip, Qt::ToolTipRole);
            setItemData(count() - 1, entry.accessibleDescription, Qt::AccessibleDescriptionRole);
        }
        setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        if (currentText() != text)
            setEditText(text);
        lineEdit()->setCursorPosition(cursor);
    }
    // Wide enough for the longest name, the scroll bar beside it when there is one.
    QAbstractItemView *list = view();
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (count() > maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(qMax(0, width));
}

void PortList::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

void PortList::showEndOfName()
{
    lineEdit()->setCursorPosition(int(lineEdit()->text().size()));
}

} // namespace Tervane
