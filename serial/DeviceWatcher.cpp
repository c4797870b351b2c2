#include "serial/DeviceWatcher.h"
#include "serial/platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

namespace Tervane {

namespace {

// The folder that holds `path`, or its nearest ancestor that exists: a folder that is not
// there yet is noticed when it appears in its parent.
QString nearestFolderOf(const QString &path)
{
    QString folder = QFileInfo(path).absolutePath();
    for (int depth = 0; depth < 64; ++depth) {
        const QFileInfo info(folder);
        if (info.isDir())
            return folder;
        const QString parent = info.absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return QString();
}

} // namespace

DeviceWatcher::DeviceWatcher(QObject *parent)
    : QObject(parent), m_stableFolder(Platform::stableNameFolder())
{
}

bool DeviceWatcher::isDevice(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

QString DeviceWatcher::stableNameOf(const QString &path, const QString &folder)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty() || folder.isEmpty())
        return QString();
    const QDir dir(folder);
    const QFileInfoList links =
        dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == device)
            return link.absoluteFilePath();
    }
    return QString();
}

void DeviceWatcher::follow(const QString &name)
{
    const QString path = Platform::devicePath(name);
    // The stable link is made for this device only, wherever its node comes back; the node's
    // own name may come back as another device.
    const QString stable =
        QFileInfo(path).isSymLink() ? QString() : stableNameOf(path, m_stableFolder);
    m_names = {stable.isEmpty() ? path : stable};
}

void DeviceWatcher::start()
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DeviceWatcher::changed);
    }
    m_waiting = true;
    rewatch();
}

void DeviceWatcher::stop()
{
    m_waiting = false;
    if (!m_watcher)
        return;
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
}

QString DeviceWatcher::present() const
{
    for (const QString &name : m_names) {
        if (isDevice(name))
            return name;
    }
    return QString();
}

void DeviceWatcher::changed()
{
    if (!m_waiting)
        return;
    // A folder that went away is no longer watched: its nearest ancestor takes its place. Names
    // are looked at after the watches are set, so nothing created in between is missed.
    rewatch();
    const QString path = present();
    if (!path.isEmpty())
        emit returned(path);
}

void DeviceWatcher::rewatch()
{
    QSet<QString> wanted;
    for (const QString &name : m_names) {
        wanted.insert(nearestFolderOf(name));
        // A link is followed to where it points: a link that points nowhere yet shows its device
        // when that appears.
        const QFileInfo info(name);
        if (info.isSymLink())
            wanted.insert(nearestFolderOf(info.symLinkTarget()));
    }
    wanted.remove(QString());
    const QStringList watched = m_watcher->directories();
    for (const QString &folder : watched) {
        if (!wanted.contains(folder))
            m_watcher->removePath(folder);
    }
    QStringList failed;
    for (const QString &folder : std::as_const(wanted)) {
        if (!watched.contains(folder) && !m_watcher->addPath(folder))
            failed.append(folder);
    }
    if (!failed.isEmpty())
        emit watchFailed(
            tr("Not watched for the device's return: %1").arg(failed.join(QStringLiteral(", "))));
}

} // namespace Tervane
