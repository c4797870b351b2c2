#include "capture/SaveFile.h"

#include "serial/platform/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Tervane {

namespace {

// The file a name stands for: links are followed to the name they end at (which may not be
// there yet), so that replacing the file keeps the links pointing at it.
QString followLinks(const QString &path)
{
    QFileInfo info(path);
    // A loop of links stops here; opening the name then reports it.
    for (int depth = 0; depth < 40 && info.isSymbolicLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// Writes the bytes through a temporary file that replaces the target only when complete, so a
// failure leaves an existing file as it was. Returns "" when written, else the system's word on
// the failure.
QString writeReplacing(const QString &path, const char *data, qint64 size)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // flush() reports a failed write of the buffered tail that commit() alone would miss.
    if (file.write(data, size) == size && file.flush() && file.commit())
        return QString();
    return file.errorString();
}

// Writes the bytes into what is there (a FIFO, a device), which a replace would destroy.
QString writeInPlace(const QString &path, const char *data, qint64 size)
{
    QFile file(path);
    // Unbuffered, so a failed write shows here; a FIFO that nobody reads fails at once.
    if (const QString reason = Platform::openInPlace(file); !reason.isEmpty())
        return reason;
    if (file.write(data, size) != size)
        return file.errorString();
    file.close();
    return file.error() == QFileDevice::NoError ? QString() : file.errorString();
}

} // namespace

QString writeWhole(const QString &path, const char *data, qint64 size)
{
    const QString target = followLinks(path);
    const QFileInfo info(target);
    if (info.exists() && !info.isFile() && !info.isDir())
        return writeInPlace(target, data, size);
    return writeReplacing(target, data, size);
}

} // namespace Tervane
