#include "view/ConsoleInput.h"

#include "view/ConsoleKeys.h"
#include "view/ReadingView.h"
#include "view/ViewSwitch.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace Tervane {

ConsoleInput::ConsoleInput(ViewSwitch *views) : QObject(views), m_views(views)
{
    for (ReadingView *view : views->views())
        watch(view);
    connect(views, &ViewSwitch::added, this, &ConsoleInput::watch);
}

void ConsoleInput::watch(ReadingView *view)
{
    view->installEventFilter(this);
    setOn(view);
    // A view's menu pastes as its keys do, while console mode is on.
    connect(view, &ReadingView::pasteRequested, this, [this, view] {
        if (m_on)
            paste(view, QApplication::clipboard()->text());
    });
}

void ConsoleInput::paste(ReadingView *view, const QString &text)
{
    if (text.isEmpty())
        return;
    if (const QByteArray bytes = view->pasteBytes(text); !bytes.isEmpty())
        emit pastedBytes(bytes);
    else
        emit pasted(text);
}

void ConsoleInput::setOn(bool on)
{
    m_on = on;
    for (ReadingView *view : m_views->views())
        setOn(view);
}

void ConsoleInput::setOn(ReadingView *view)
{
    // Input methods and dead keys hand their composed text to the view only while it takes it.
    view->setAttribute(Qt::WA_InputMethodEnabled, m_on);
    view->setConsoleMode(m_on);
}

bool ConsoleInput::eventFilter(QObject *watched, QEvent *event)
{
    auto *view = qobject_cast<ReadingView *>(watched);
    if (!m_on || !view || !m_views->views().contains(view))
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Keys that go to the device win over the window's shortcuts (Ctrl+F above all).
        if (!view->hasFocus())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const auto action = ConsoleKeys::actionFor(key->key(), key->modifiers(), key->text());
        if (action != ConsoleKeys::Action::Toggle && action != ConsoleKeys::Action::Nothing)
            key->accept();
        return false;
    }
    case QEvent::KeyPress:
        // A key the find field left over reaches the view too: only the view's own count.
        if (!view->hasFocus())
            return false;
        return keyPressed(view, static_cast<QKeyEvent *>(event));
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
        view->setFocus(Qt::MouseFocusReason);
        paste(view, QApplication::clipboard()->text(QClipboard::Selection));
        return true;
    }
    default:
        return false;
    }
}

bool ConsoleInput::keyPressed(ReadingView *view, QKeyEvent *key)
{
    using ConsoleKeys::Action;
    switch (ConsoleKeys::actionFor(key->key(), key->modifiers(), key->text())) {
    case Action::Send: {
        // As in a terminal, typing brings the view back to the line it types into.
        if (!view->isFollowing())
            view->scrollToNewest();
        // A view that encodes a key itself (a terminal's cursor modes) is asked first.
        QByteArray bytes = view->keyBytes(key->key(), key->modifiers());
        if (bytes.isEmpty())
            bytes = ConsoleKeys::bytesFor(key->key(), key->modifiers(), key->text(),
                                          view->enterBytes(m_enter));
        emit typed(bytes);
        return true;
    }
    case Action::Copy:
        view->copy();
        return true;
    case Action::Paste:
        paste(view, QApplication::clipboard()->text());
        return true;
    // Shift+PageDown and Shift+PageUp: down and up, older or newer as the view draws them.
    case Action::ScrollOlder:
        view->scrollPages(view->newestAtBottom() ? -1 : 1);
        return true;
    case Action::ScrollNewer:
        view->scrollPages(view->newestAtBottom() ? 1 : -1);
        return true;
    case Action::FocusNext:
    case Action::FocusPrevious:
        view->leave(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    case Action::Find:
        view->openFind();
        return true;
    case Action::Toggle:
        emit togglePressed();
        return true;
    case Action::Monospace:
        view->setMonospace(!view->isMonospace());
        return true;
    case Action::ZoomIn:
        view->zoomBy(1);
        return true;
    case Action::ZoomOut:
        view->zoomBy(-1);
        return true;
    case Action::ZoomReset:
        view->resetZoom();
        return true;
    case Action::Nothing:
        break;
    }
    // A modifier alone and keys that make no byte: the view keeps nothing of them either.
    return true;
}

} // namespace Tervane
