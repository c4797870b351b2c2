#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;

namespace Tervane {

// Waits for a serial device that went away to come back. It learns the device's name to follow
// while the device is there (its stable link where it has one, else the name it was opened by)
// and then, when asked to wait, watches the folders that hold that name and says when it is a
// device again. The file system's own change notifications drive it: nothing is polled.
class DeviceWatcher : public QObject {
    Q_OBJECT

public:
    explicit DeviceWatcher(QObject *parent = nullptr);

    // The folder of stable names to look in; the system's own by default.
    void setStableNameFolder(const QString &folder) { m_stableFolder = folder; }

    // The device now open by `name`: remembers the name to follow when it comes back. A name
    // that is itself a link is followed as that link; otherwise the stable link that points at
    // the device, where there is one, else the name.
    void follow(const QString &name);

    // Starts waiting. A device that is there right now counts only after it has changed, so a
    // device whose connection failed but that never went away is not reopened in a loop.
    void start();
    // Stops waiting and watching.
    void stop();
    bool isWaiting() const { return m_waiting; }
    // The first followed name that is a device now, or "" when none is.
    QString present() const;

    // The link in `folder` that points at the device `path` names, or "" when there is none.
    static QString stableNameOf(const QString &path, const QString &folder);
    // Whether `path` (followed through links) names something that can be a serial device: it
    // exists and is neither a regular file nor a folder.
    static bool isDevice(const QString &path);

signals:
    // One of the followed names is a device again: `path` is the name to open. Raised on every
    // change seen while the device is there, until stop().
    void returned(const QString &path);
    // A folder that holds a followed name could not be watched, so a return there may go
    // unnoticed; `reason` names it.
    void watchFailed(const QString &reason);

private:
    void changed();
    void rewatch();

    QFileSystemWatcher *m_watcher = nullptr;
    QString m_stableFolder;
    QStringList m_names;
    bool m_waiting = false;
};

} // namespace Tervane
