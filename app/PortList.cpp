/*
 * An editable combo box of serial ports that keeps itself up to date and marks ports as new, busy
 * or absent. A change in a watched folder starts a settle timer, whose timeout reads the list
 * again; a poll timer does the reading while no folder is watched, and opening the popup reads at
 * once. Each read goes through refresh, which compares the source's ports with those of the read
 * before, and then setEntries, which refills the box without disturbing the text in the field. The
 * delegate draws the details stored with each entry, and markField repeats them for the field
 * itself.
 */
#include "app/PortList.h"

#include "serial/SerialPort.h"
#include "serial/platform/Platform.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

namespace Tervane {

namespace {

const QString EmptyToolTip = QStringLiteral("Serial port: pick one or type its name");

// A device node appears before its links and permissions: the list is read once things settle.
constexpr int SettleMs = 150;
// Where no folder can be watched.
constexpr int PollMs = 2000;

// The marks are flags that can combine: New with Busy gives "[new] [busy]", and 0 gives an empty
// string.
QString marksText(int marks)
{
    QStringList words;
    if (marks & PortList::New)
        words << QStringLiteral("[new]");
    if (marks & PortList::Busy)
        words << QStringLiteral("[busy]");
    if (marks & PortList::Absent)
        words << QStringLiteral("[absent]");
    return words.join(QLatin1Char(' '));
}

// Draws an entry's details, dimmed, after its name: the item's text stays the name alone.
class PortEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString details = index.data(PortList::DetailsRole).toString();
        if (details.isEmpty())
            return;
        QStyleOptionViewItem opt = option;
        // The base class filled in its own copy of the option, so the text and font are fetched
        // again here to measure where the name ends.
        initStyleOption(&opt, index);
        const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const int start = opt.fontMetrics.horizontalAdvance(opt.text + QStringLiteral("   "));
        const QRect rest = textRect.adjusted(start, 0, 0, 0);
        // A name that fills the row leaves no room, and its details are then not drawn.
        if (rest.width() <= 0)
            return;
        painter->save();
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(
            opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->setFont(opt.font);
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                          opt.fontMetrics.elidedText(details, Qt::ElideRight, rest.width()));
        painter->restore();
    }

    // Adds the width of the same three spaces and details that paint draws; setEntries sizes the
    // popup from this hint.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString details = index.data(PortList::DetailsRole).toString();
        if (!details.isEmpty())
            size.rwidth() += option.fontMetrics.horizontalAdvance(QStringLiteral("   ") + details);
        return size;
    }
};

// Holds the source that a PortList takes when it is constructed; being a function's static, it is
// set up on first use.
PortList::Source &defaultSource()
{
    static PortList::Source source = &PortList::systemPorts;
    return source;
}

} // namespace

PortList::PortList(QWidget *parent)
    : QComboBox(parent), m_source(defaultSource()), m_watcher(new QFileSystemWatcher(this)),
      m_settle(new QTimer(this)), m_poll(new QTimer(this))
{
    // Must come first: the line edit used by the connections below exists only once the box is
    // editable.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new PortEntryDelegate(this));
    setToolTip(EmptyToolTip);
    // While the user types, the cursor is left alone; otherwise a changed text is scrolled to its
    // end.
    connect(this, &QComboBox::currentTextChanged, this, [this] {
        markField();
        if (!lineEdit()->hasFocus())
            showEndOfName();
    });
    connect(lineEdit(), &QLineEdit::editingFinished, this, &PortList::showEndOfName);
    m_settle->setSingleShot(true);
    m_settle->setInterval(SettleMs);
    connect(m_settle, &QTimer::timeout, this, [this] {
        refresh();
        rewatch();
    });
    m_poll->setInterval(PollMs);
    connect(m_poll, &QTimer::timeout, this, &PortList::refresh);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &PortList::folderChanged);
    // Comes last because it may start the poll timer, which needs its interval and connection. The
    // ports themselves are not read here.
    setWatchedFolders(Platform::portFolders());
}

void PortList::setSource(Source source)
{
    m_source = std::move(source);
    // Another source starts afresh: what it lists first is not new.
    m_read = false;
    m_present.clear();
    m_arrivals.clear();
    m_absent.clear();
}

// Drops the old watches before adding the new ones; the check avoids handing removePaths an empty
// list.
void PortList::setWatchedFolders(const QStringList &folders)
{
    m_folders = folders;
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    rewatch();
}

// A running poll goes on with the new interval; an idle one is not started by this.
void PortList::setPollInterval(int ms)
{
    m_poll->setInterval(ms);
}

bool PortList::isPolling() const
{
    return m_poll->isActive();
}

void PortList::rewatch()
{
    // A folder made later (the stable names' folder, when the first adapter comes) is watched
    // from the change in its parent on.
    const QStringList watched = m_watcher->directories();
    for (const QString &folder : std::as_const(m_folders)) {
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            m_watcher->addPath(folder);
    }
    // One watched folder is enough to stop the polling.
    if (m_watcher->directories().isEmpty())
        m_poll->start();
    else
        m_poll->stop();
}

void PortList::folderChanged()
{
    // Starting a running timer restarts it, so a burst of changes gives one read: changes at 0, 60
    // and 120 ms lead to a read at about 270 ms with the default delay.
    m_settle->start();
}

void PortList::setDefaultSource(Source source)
{
    // Reaches lists constructed from now on; setSource changes an existing one.
    defaultSource() = std::move(source);
}

QList<PortEntry> PortList::systemPorts()
{
    // One scan of the system gives the names and, entry by entry, the details.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // Names and ports are paired by index below, so the names must come one per port and in the
    // same order.
    const QStringList names = SerialPort::GetPortNames(ports);
    QList<PortEntry> entries;
    for (qsizetype i = 0; i < ports.size(); ++i)
        entries.append(portFacts(ports[i], names[i]));
    return entries;
}

void PortList::refresh()
{
    const QList<PortEntry> found = m_source ? m_source() : QList<PortEntry>();
    QSet<QString> now;
    QStringList names;
    for (const PortEntry &entry : found) {
        now.insert(entry.name);
        names.append(entry.name);
    }
    // Came since the last read, after the first: new, the latest first.
    if (m_read) {
        for (const PortEntry &entry : found) {
            // The second test keeps a name that is listed twice in one read from being added
            // twice. With A known and A, B, C found, the arrivals become C, B.
            if (!m_present.contains(entry.name) && !m_arrivals.contains(entry.name))
                m_arrivals.prepend(entry.name);
        }
    }
    // A port stays new until it goes away; if it comes back, it counts as new again.
    m_arrivals.removeIf([&now](const QString &name) { return !now.contains(name); });
    // The field's name went away: it stays, marked absent, while the field holds it.
    const QString text = currentText();
    PortEntry absent;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i) == text)
            absent.name = text;
    }
    // Only a name that was an entry can become absent, not one merely typed. The comparison with
    // m_absent keeps the mark on later reads, when m_present no longer holds the name.
    if (!absent.name.isEmpty() && !now.contains(text) &&
        (m_present.contains(text) || text == m_absent))
        m_absent = text;
    else
        m_absent.clear();
    // Replaced only now, since the tests for new and absent ports above need the names of the read
    // before.
    m_present = now;
    m_read = true;

    const QStringList busy = Platform::heldElsewhere(names);
    QList<PortEntry> ordered;
    QList<int> marks;
    // New ports go first, then the others in the source's order, then the absent one. Entries and
    // marks are appended in pairs, as setEntries matches them by index.
    for (const QString &name : std::as_const(m_arrivals)) {
        for (const PortEntry &entry : found) {
            if (entry.name == name) {
                ordered.append(entry);
                marks.append(New | (busy.contains(name) ? Busy : 0));
                break;
            }
        }
    }
    for (const PortEntry &entry : found) {
        if (!m_arrivals.contains(entry.name)) {
            ordered.append(entry);
            marks.append(busy.contains(entry.name) ? Busy : 0);
        }
    }
    if (!m_absent.isEmpty()) {
        absent.name = m_absent;
        ordered.append(absent);
        marks.append(Absent);
    }
    setEntries(ordered, marks);
}

void PortList::setEntries(const QList<PortEntry> &entries, const QList<int> &marks)
{
    // Taken before clear, which empties the field as well.
    const QString text = currentText();
    const int cursor = lineEdit()->cursorPosition();
    {
        // The text ends as it was: nobody is told of the steps between.
        const QSignalBlocker quiet(this);
        clear();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const PortEntry &entry = entries[i];
            const QString summary = summarizePort(entry);
            const QString shownMarks = marksText(marks[i]);
            // The space is put in only when there are both marks and a summary.
            const QString details = shownMarks.isEmpty() || summary.isEmpty()
                                        ? shownMarks + summary
                                        : shownMarks + QLatin1Char(' ') + summary;
            addItem(entry.name);
            const int row = count() - 1;
            setItemData(row, describePort(entry, QStringLiteral("\n")), Qt::ToolTipRole);
            setItemData(row, describePort(entry, QStringLiteral(", ")),
                        Qt::AccessibleDescriptionRole);
            setItemData(row, details, DetailsRole);
            setItemData(row, marks[i], MarksRole);
            // Read out as drawn: the name, then its details.
            if (!details.isEmpty())
                setItemData(row, entry.name + QStringLiteral(", ") + details,
                            Qt::AccessibleTextRole);
        }
        // The first item added to an empty box becomes current, so the choice is set again here. A
        // typed name that is not listed gives -1, which empties the field, and the text is then
        // put back by hand.
        setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        if (currentText() != text)
            setEditText(text);
        lineEdit()->setCursorPosition(cursor);
    }
    // Called directly because the blocked signals did not reach the handler that normally does it.
    markField();
    // Wide enough for the widest entry, the scroll bar beside it when there is one.
    QAbstractItemView *list = view();
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (count() > maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // qMax keeps a negative size hint from becoming the minimum width.
    list->setMinimumWidth(qMax(0, width));
}

void PortList::markField()
{
    // The field's tool tip: the whole name, and what is known of it; an absent port in italics.
    const QString text = currentText();
    // A typed name without an entry gives row -1: no details, no italics, and a tool tip with just
    // the name.
    const int row = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const QString details = row >= 0 ? itemData(row, DetailsRole).toString() : QString();
    const bool isAbsent = row >= 0 && (itemData(row, MarksRole).toInt() & Absent);
    QString tip = text.isEmpty() ? EmptyToolTip : text;
    if (!details.isEmpty())
        tip += QLatin1Char('\n') + details;
    if (toolTip() != tip)
        setToolTip(tip);
    setAccessibleDescription(details);
    QFont font = lineEdit()->font();
    if (font.italic() != isAbsent) {
        font.setItalic(isAbsent);
        lineEdit()->setFont(font);
    }
}

void PortList::showPopup()
{
    // Read before the popup opens, so that it shows current ports at a width that fits them.
    refresh();
    QComboBox::showPopup();
}

void PortList::showEndOfName()
{
    // The cursor's place decides which part of a long name the field shows; at the end, the last
    // characters are visible.
    lineEdit()->setCursorPosition(int(lineEdit()->text().size()));
}

} // namespace Tervane
