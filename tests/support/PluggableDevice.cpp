/*
 * Pairs each new pseudo-terminal with a symbolic link of fixed name, so that the path stays while
 * the device behind it changes.
 */
#include "support/PluggableDevice.h"

#include <QDir>
#include <QFile>

namespace Tervane::Test {

PluggableDevice::PluggableDevice()
{
    m_folder = m_dir.filePath(QStringLiteral("by-id"));
    m_link = m_folder + QStringLiteral("/usb-Test_Board_0001-if00");
}

bool PluggableDevice::plug(const std::function<void(const QString &node)> &beforeLink)
{
    // The old link must go first, as QFile::link() does not replace an existing one.
    unplug();
    auto device = std::make_unique<PtyDevice>();
    if (!device->isValid() || !QDir().mkpath(m_folder))
        return false;
    if (beforeLink)
        beforeLink(device->slavePath());
    // On failure the local device closes itself and m_device stays empty.
    if (!QFile::link(device->slavePath(), m_link))
        return false;
    m_device = std::move(device);
    return true;
}

void PluggableDevice::unplug()
{
    QFile::remove(m_link);
    m_device.reset();
}

} // namespace Tervane::Test
