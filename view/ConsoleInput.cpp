#include "view/ConsoleInput.h"

#include "view/ConsoleKeys.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace Tervane {

ConsoleInput::ConsoleInput(ReceiveView *view) : QObject(view), m_view(view)
{
    view->installEventFilter(this);
}

void ConsoleInput::setOn(bool on)
{
    m_on = on;
    // Input methods and dead keys hand their composed text to the view only while it takes it.
    m_view->setAttribute(Qt::WA_InputMethodEnabled, on);
    m_view->setConsoleMode(on);
}

bool ConsoleInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || !m_on)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Keys that go to the device win over the window's shortcuts (Ctrl+F above all).
        if (!m_view->hasFocus())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const auto action = ConsoleKeys::actionFor(key->key(), key->modifiers(), key->text());
        if (action != ConsoleKeys::Action::Toggle && action != ConsoleKeys::Action::Nothing)
            key->accept();
        return false;
    }
    case QEvent::KeyPress:
        // A key the find field left over reaches the view too: only the view's own count.
        if (!m_view->hasFocus())
            return false;
        return keyPressed(static_cast<QKeyEvent *>(event));
    case QEvent::InputMethod: {
        const auto *input = static_cast<QInputMethodEvent *>(event);
        if (!input->commitString().isEmpty())
            emit typed(input->commitString().toUtf8());
        event->accept();
        return true;
    }
    case QEvent::MouseButtonPress: {
        // The middle button pastes the X selection, as in a terminal.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::MiddleButton)
            return false;
        m_view->setFocus(Qt::MouseFocusReason);
        const QString text = QApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty())
            emit pasted(text);
        return true;
    }
    default:
        return false;
    }
}

bool ConsoleInput::keyPressed(QKeyEvent *key)
{
    using ConsoleKeys::Action;
    switch (ConsoleKeys::actionFor(key->key(), key->modifiers(), key->text())) {
    case Action::Send:
        // As in a terminal, typing brings the view back to the line it types into.
        if (!m_view->isFollowing())
            m_view->scrollToNewest();
        emit typed(ConsoleKeys::bytesFor(key->key(), key->modifiers(), key->text(), m_enter));
        return true;
    case Action::Copy:
        m_view->copy();
        return true;
    case Action::Paste:
        if (const QString text = QApplication::clipboard()->text(); !text.isEmpty())
            emit pasted(text);
        return true;
    case Action::ScrollOlder:
        m_view->scrollPages(1);
        return true;
    case Action::ScrollNewer:
        m_view->scrollPages(-1);
        return true;
    case Action::FocusNext:
    case Action::FocusPrevious:
        m_view->leave(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    case Action::Find:
        m_view->openFind();
        return true;
    case Action::Toggle:
        emit togglePressed();
        return true;
    case Action::Nothing:
        break;
    }
    // A modifier alone and keys that make no byte: the view keeps nothing of them either.
    return true;
}

} // namespace Tervane
