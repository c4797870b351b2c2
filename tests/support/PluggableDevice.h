#pragma once

#include "support/PtyDevice.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace Tervane::Test {

// A device that can be unplugged and plugged again: a pseudo-terminal behind a link in a
// folder of its own, the link being the device's stable name. Each plug is a new
// pseudo-terminal, as a board that re-enumerates is a new device node.
class PluggableDevice {
public:
    PluggableDevice();
    PluggableDevice(const PluggableDevice &) = delete;
    PluggableDevice &operator=(const PluggableDevice &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The folder that holds the stable names, and the device's stable name in it.
    QString folder() const { return m_folder; }
    QString linkPath() const { return m_link; }

    // A new pseudo-terminal, then (after `beforeLink`, if given, has run with its node's path)
    // the link to it; false when either failed.
    bool plug(const std::function<void(const QString &node)> &beforeLink = {});
    // The link goes, then the pseudo-terminal closes.
    void unplug();
    bool isPlugged() const { return m_device != nullptr; }
    // The plugged device's side; only while plugged.
    PtyDevice &device() { return *m_device; }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_link;
    std::unique_ptr<PtyDevice> m_device;
};

} // namespace Tervane::Test
