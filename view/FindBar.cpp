/*
 * Builds the find strip and turns what the user does in it into signals; it does no searching
 * itself. The constructor makes the child widgets, lays them out and passes their own signals on,
 * while eventFilter() sees the field's key presses first and turns some of them into older(),
 * newer() or closeRequested(). The count comes back the other way, through setCountText().
 */
#include "view/FindBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace Tervane {

FindBar::FindBar(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The window's own font: the view's large bold one would leave no room for the word.
    setFont(FindBar::windowFont());

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(tr("Find"));
    m_field->setAccessibleName(tr("Find"));
    m_field->setToolTip(tr("Find in the received lines, without regard to case (Enter: older "
                           "match, Shift+Enter: newer, Esc: close)"));
    // Without the filter the line edit would handle Enter and Esc itself, and eventFilter() would
    // see none of its keys.
    m_field->installEventFilter(this);

    m_count = new QLabel(this);
    m_count->setAccessibleName(tr("Matches"));
    // Half the width of a long count is a floor, not a limit: an empty label keeps some room, and
    // a longer text still asks for more through its size hint.
    m_count->setMinimumWidth(
        m_count->fontMetrics().horizontalAdvance(QStringLiteral("888 of 8888")) / 2);

    m_filter = new QToolButton(this);
    m_filter->setText(tr("Filter"));
    m_filter->setCheckable(true);
    m_filter->setAccessibleName(tr("Show only matching lines"));
    m_filter->setToolTip(tr("Show only the lines that match, also as they arrive"));
    // Reached by Tab but not by a click, so toggling with the mouse leaves the keyboard in the
    // field.
    m_filter->setFocusPolicy(Qt::TabFocus);

    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("\u00d7"));
    m_close->setAccessibleName(tr("Close find"));
    m_close->setToolTip(tr("Close the find field (Esc)"));
    m_close->setFocusPolicy(Qt::TabFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(2);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_count);
    layout->addWidget(m_filter);
    layout->addWidget(m_close);

    connect(m_field, &QLineEdit::textChanged, this, &FindBar::textChanged);
    connect(m_filter, &QToolButton::toggled, this, &FindBar::filterToggled);
    connect(m_close, &QToolButton::clicked, this, &FindBar::closeRequested);
}

QFont FindBar::windowFont()
{
    // Every property set, so none is taken from the view it lies over.
    const QFont app = QApplication::font();
    QFont font(app.family());
    // pointSizeF() is -1 for a font sized in pixels; 9 points then stand in, as a size of zero or
    // less is not valid.
    font.setPointSizeF(app.pointSizeF() > 0 ? app.pointSizeF() : 9);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

void FindBar::setCountText(const QString &text)
{
    m_count->setText(text);
    // The accessible name stays "Matches"; the count goes into the description, so a screen reader
    // can tell both.
    m_count->setAccessibleDescription(text);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Other modifiers are not looked at: Ctrl+Enter asks for the older match just as Enter
        // does.
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            shift ? emit newer() : emit older();
            // True ends the event here, so the line edit does not act on the key as well.
            return true;
        case Qt::Key_Escape:
            emit closeRequested();
            return true;
        default:
            break;
        }
    }
    // Keys not handled above go on to the field as ordinary typing.
    return QFrame::eventFilter(watched, event);
}

} // namespace Tervane
