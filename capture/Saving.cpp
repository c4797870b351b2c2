#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "capture/SaveDialog.h"
#include "serial/platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

namespace Tervane {

namespace {

// Asks before a save creates a file that is not there yet.
bool confirmCreate(QWidget *parent, const QString &title, const QString &path)
{
    const QString text =
        Form1::tr("%1 does not exist.\nDo you want to create it?").arg(QFileInfo(path).fileName());
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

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

// Saves the bytes to `path`: a regular file (or a name not there yet) is replaced safely,
// anything else is written as it is.
QString writeWhole(const QString &path, const quint8 *data, quint32 size)
{
    const QString target = followLinks(path);
    const QFileInfo info(target);
    const auto *bytes = reinterpret_cast<const char *>(data);
    if (info.exists() && !info.isFile() && !info.isDir())
        return writeInPlace(target, bytes, qint64(size));
    return writeReplacing(target, bytes, qint64(size));
}

} // namespace

void Form1::button1_Click()
{
    if (StelleInEmpfangsDatenPuffer == 0) {
        showStatus(StatusText::NothingCaptured);
        return;
    }

    const QString title = QStringLiteral("Save  File");
    // A new dialog each time, so no name typed into an earlier one is offered again. It opens
    // in the folder last used for a file dialog.
    delete saveFileDialog1;
    saveFileDialog1 = new QFileDialog(this);
    QFileDialog &dialog = *saveFileDialog1;
    prepareSaveDialog(dialog, title, true);

    const QString startDirectory = QDir::currentPath();
    QString path;
    // Declining to create the file returns to the dialog with the name still in it.
    while (dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            break;
        const QString candidate = chosen.first();
        if (QFileInfo::exists(candidate) || confirmCreate(this, title, candidate)) {
            path = candidate;
            break;
        }
        dialog.selectFile(candidate);
    }
    QDir::setCurrent(startDirectory);
    if (path.isEmpty())
        return;

    // Taken now, so records that arrived while the dialog was open are saved too.
    if (const QString reason = writeWhole(path, EmpfangsDatenPuffer, StelleInEmpfangsDatenPuffer);
        !reason.isEmpty())
        showStatus(StatusText::SaveFailed, reason);
}

} // namespace Tervane
