/*
 * Configures a caller's QFileDialog for saving; running it is left to the caller.
 */
#include "capture/SaveDialog.h"

#include <QFileDialog>

namespace Tervane {

void prepareSaveDialog(QFileDialog &dialog, const QString &title, bool confirmOverwrite)
{
    const QString allFiles = QStringLiteral("All files (*)");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(title);
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), allFiles});
    // Must follow setNameFilters(), which selects the first filter.
    dialog.selectNameFilter(allFiles);
    // Added to a name without a dot, so "log" becomes "log.txt".
    dialog.setDefaultSuffix(QStringLiteral("txt"));
}

} // namespace Tervane
