#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;

namespace Tervane {

// Waits for a serial device that went away to come back. It learns the device's names while the
// device is there (the name it was opened by and the stable link that pointed at it) and then,
// when asked to wait, watches the folders that hold those names and says when one of them is a
// device again. The file system's own change notifications drive it: nothing is polled.
class DeviceWatcher : public QObject {
    Q_OBJECT

public:
    explicit DeviceWatcher(QObject *parent = nullptr);

    // The folder of the system's stable names for serial devices (links named after the device,
    // not after the order it was found in).
    static QString defaultStableNameFolder();
    void setStableNameFolder(const QString &folder) { m_stableFolder = folder; }
    QString stableNameFolder() const { return m_stableFolder; }

    // The device now open by `name`: remembers the name to follow when it comes back. A name
    // that is itself a link is followed as that link; otherwise the stable link that points at
    // the device, where there is one, else the name.
    void follow(const QString &name);
    QStringList names() const { return m_names; }

    // Starts waiting. A device that is there right now counts only after it has changed, so a
    // device whose connection failed but that never went away is not reopened in a loop.
    void start();
    // Stops waiting and watching.
    void stop();
    bool isWaiting() const { return m_waiting; }
    // The first followed name that is a device now, or "" when none is.
    QString present() const;

    // A bare name like "ttyS0" lives in /dev.
    static QString devicePath(const QString &name);
    // The link in `folder` that points at the device `path` names, or "" when there is none.
    static QString stableNameOf(const QString &path, const QString &folder);
    // Whether `path` (followed through links) names something that can be a serial device: it
    // exists and is neither a regular file nor a folder.
    static bool isDevice(const QString &path);

signals:
    // One of the followed names is a device again: `path` is the name to open. Raised on every
    // change seen while the device is there, until stop().
    void returned(const QString &path);

private:
    void changed();
    void rewatch();

    QFileSystemWatcher *m_watcher = nullptr;
    QString m_stableFolder;
    QStringList m_names;
    bool m_waiting = false;
};

} // namespace Tervane
