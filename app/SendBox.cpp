#include "app/SendBox.h"

#include <QMimeData>

namespace Tervane {

SendBox::SendBox(QWidget *parent) : QPlainTextEdit(parent) {}

bool SendBox::hasPastableText(const QMimeData *source)
{
    // Qt's own insert reads the first format without asking whether there is one.
    return source != nullptr && !source->formats().isEmpty() && source->hasText() &&
           !source->text().isEmpty();
}

bool SendBox::canInsertFromMimeData(const QMimeData *source) const
{
    return hasPastableText(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void SendBox::insertFromMimeData(const QMimeData *source)
{
    if (hasPastableText(source))
        QPlainTextEdit::insertFromMimeData(source);
}

} // namespace Tervane
