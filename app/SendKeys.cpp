#include "app/SendKeys.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace Tervane {

SendKeys::SendKeys(QPlainTextEdit *box) : QObject(box), m_box(box)
{
    box->installEventFilter(this);
}

bool SendKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_box || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the keypad carries the keypad's flag; it is the same key here.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool plain = mods == Qt::NoModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!ctrl)
            return false;
        emit sendPressed();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = key->key() == Qt::Key_Up;
        if (!ctrl && !plain)
            return false;
        if (plain) {
            // Only where the cursor cannot go further: on the first or the last line as drawn,
            // so a wrapped line is walked through first.
            QTextCursor probe = m_box->textCursor();
            if (probe.movePosition(up ? QTextCursor::Up : QTextCursor::Down))
                return false;
        }
        if (up)
            emit backPressed();
        else
            emit forwardPressed();
        return true;
    }
    default:
        return false;
    }
}

} // namespace Tervane
