#include "app/Form1.h"

#include "app/StatusTexts.h"
#include "capture/SaveDialog.h"
#include "capture/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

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
    if (const QString reason = writeWhole(path, reinterpret_cast<const char *>(EmpfangsDatenPuffer),
                                          qint64(StelleInEmpfangsDatenPuffer));
        !reason.isEmpty())
        showStatus(StatusText::SaveFailed, reason);
}

} // namespace Tervane
