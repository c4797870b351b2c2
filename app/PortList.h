#pragma once

#include "app/PortDescription.h"

#include <QComboBox>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace Tervane {

// One serial port as the list offers it.
using PortEntry = PortFacts;

// The editable list of port names. It follows the machine: the folders where devices come and
// go are watched (polled every two seconds where none can be watched), and the list is read
// again on each change and each time it opens; the text in the field, typed or picked, stays as
// it is. The items are the names; beside each the list draws what is known of its adapter and
// whether it is new (came after the start; listed first), busy (another program holds it) or
// absent (the chosen port went away; it stays chosen). The list is as wide as its widest entry,
// and the field shows the end of a long name (where names differ), the whole of it in its tool
// tip.
class PortList : public QComboBox {
    Q_OBJECT

public:
    using Source = std::function<QList<PortEntry>()>;

    // Item data beyond the name: the drawn details, and the entry's marks.
    enum Role { DetailsRole = Qt::UserRole + 1, MarksRole };
    enum Mark { New = 1, Busy = 2, Absent = 4 };

    explicit PortList(QWidget *parent = nullptr);

    // Where the names come from: the machine's serial ports unless set otherwise.
    void setSource(Source source);
    // The source of the lists made from now on (the window's reads it when the window is built).
    static void setDefaultSource(Source source);
    // Reads the names again; the field's text is not changed.
    void refresh();
    void showPopup() override;

    // The folders whose changes make the list read again (the system's device folders unless
    // set otherwise), and how often it is read when none of them can be watched.
    void setWatchedFolders(const QStringList &folders);
    void setPollInterval(int ms);
    // Whether the list is polled: no folder could be watched.
    bool isPolling() const;

    // The machine's serial ports, as full device paths, in the order the system lists them.
    static QList<PortEntry> systemPorts();

private:
    void showEndOfName();
    void rewatch();
    void folderChanged();
    void setEntries(const QList<PortEntry> &entries, const QList<int> &marks);
    void markField();

    Source m_source;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_settle = nullptr;
    QTimer *m_poll = nullptr;
    QStringList m_folders;
    // Names present at the last read; those listed at the first read; those that came since,
    // the latest first.
    QSet<QString> m_present;
    QSet<QString> m_atStart;
    QStringList m_arrivals;
    bool m_read = false;
    // The chosen name that went away, kept as an entry while the field holds it.
    QString m_absent;
};

} // namespace Tervane
