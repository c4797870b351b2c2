#pragma once

#include <QString>

class QFileDialog;

namespace Tervane {

// Sets up `dialog` as the window's file dialogs are: Qt's own dialog saving one file, titled
// `title`, with the text and all-files filters (all files chosen) and "txt" proposed.
// `confirmOverwrite` asks before an existing file is chosen.
void prepareSaveDialog(QFileDialog &dialog, const QString &title, bool confirmOverwrite);

} // namespace Tervane
