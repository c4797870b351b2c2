/*
 * Plays a list of steps against whatever modal dialog is active, found by a 5 ms timer that also
 * fires inside the dialogs' own event loops. Side steps run directly in the poll; the step that
 * answers is queued, and its dialog stays in m_busy until that answer has returned. Mismatches do
 * not stop the script: they are collected in `errors`, and the dialog is usually closed so that
 * its caller can go on.
 */
#include "support/DialogScript.h"

#include "support/WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace Tervane::Test {

namespace {

// The patterns of a name filter such as "Text files (*.txt *.log)".
QStringList patternsOf(const QString &filter)
{
    // Searching from the end lets the description hold parentheses too: "Logs (old) (*.log *.txt)"
    // gives "*.log" and "*.txt". A filter without a pair gives an empty list.
    const qsizetype open = filter.lastIndexOf(u'(');
    const qsizetype close = filter.lastIndexOf(u')');
    if (open < 0 || close < open)
        return {};
    return filter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

DialogScript::DialogScript(QStringList steps, Form1 *window, QString folder)
    : m_steps(std::move(steps)), m_window(window), m_folder(std::move(folder))
{
    connect(&m_timer, &QTimer::timeout, this, &DialogScript::poll);
    m_timer.start(5);
}

void DialogScript::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    // A dialog whose answer is still on its way, or still running, is not answered again.
    if (!w || !w->isVisible() || m_busy.contains(w))
        return;
    // Stops at the first step that is not a side step, which is left in the list as this dialog's
    // answer.
    while (!m_steps.isEmpty() && sideStep(m_steps.first(), w))
        m_steps.removeFirst();
    // With no step left the dialog is rejected, as otherwise its event loop would keep the test
    // waiting.
    if (m_steps.isEmpty()) {
        errors << QStringLiteral("unexpected dialog \"%1\"").arg(w->windowTitle());
        dismiss(w);
        return;
    }
    const QString step = m_steps.takeFirst();
    // Marked before the answer is queued, or the next poll would spend another step on the same
    // dialog.
    m_busy.append(w);
    // Answered from the event loop, so the dialogs this opens are served in their own loops.
    QMetaObject::invokeMethod(
        this,
        [this, w, target = QPointer<QWidget>(w), step] {
            // The dialog may be destroyed before the queued call runs, which clears the QPointer;
            // the raw `w` then serves only as a key for removal.
            if (target)
                answer(target, step);
            // One that stays open (a declined overwrite, a folder entered) takes the next step.
            m_busy.removeAll(w);
        },
        Qt::QueuedConnection);
}

// Returns false, having done nothing, for a step that is meant as an answer. The argument is all
// that follows the first space, so it may hold spaces itself.
bool DialogScript::sideStep(const QString &step, QWidget *w)
{
    const QString verb = step.section(u' ', 0, 0);
    const QString arg = step.section(u' ', 1);
    if (verb == u"feed") {
        if (m_window)
            feed(*m_window, arg.toLatin1());
        else
            errors << step + QStringLiteral(": no window to feed");
    } else if (verb == u"mkdir") {
        QDir(m_folder).mkpath(arg);
    } else if (verb == u"inspect") {
        inspect(w);
    } else {
        return false;
    }
    return true;
}

void DialogScript::inspect(QWidget *w)
{
    auto *d = qobject_cast<QFileDialog *>(w);
    if (!d) {
        errors << QStringLiteral("inspect: not a file dialog");
        return;
    }
    // Each entry is "key=value", with yes and no as 1 and 0. selectedMatchesNoDot tells whether a
    // name without an extension passes the selected filter: "(*)" gives 1, "(*.txt)" gives 0.
    setup << QStringLiteral("title=") + d->windowTitle()
          << QStringLiteral("filters=") + d->nameFilters().join(u'|')
          << QStringLiteral("selected=") + d->selectedNameFilter()
          << QStringLiteral("selectedMatchesNoDot=") +
                 QString::number(
                     QDir::match(patternsOf(d->selectedNameFilter()), QStringLiteral("README")))
          << QStringLiteral("suffix=") + d->defaultSuffix()
          << QStringLiteral("save=") + QString::number(d->acceptMode() == QFileDialog::AcceptSave)
          << QStringLiteral("qtDialog=") +
                 QString::number(d->testOption(QFileDialog::DontUseNativeDialog))
          << QStringLiteral("asksOverwrite=") +
                 QString::number(!d->testOption(QFileDialog::DontConfirmOverwrite))
          << QStringLiteral("name=") +
                 d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
}

void DialogScript::answer(QWidget *w, const QString &step)
{
    const QString verb = step.section(u' ', 0, 0);
    const QString arg = step.section(u' ', 1);
    if (auto *d = qobject_cast<QFileDialog *>(w)) {
        // The lookups by object name rely on the child widgets of Qt's own file dialog; a native
        // dialog has none of them.
        auto *box = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (verb == u"name" || verb == u"type") {
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            edit->clear();
            // The old name is cleared first because key clicks add to the text. QDir::filePath()
            // returns an absolute path unchanged, so "name" accepts one as well.
            QTest::keyClicks(edit, verb == u"name" ? QDir(m_folder).filePath(arg) : arg);
            QPushButton *save = box->button(QDialogButtonBox::Save);
            // A click on a disabled button does nothing, so the dialog would stay open with no
            // other sign of why.
            if (!save->isEnabled())
                errors << step + QStringLiteral(": Save is disabled");
            save->click();
        } else {
            if (step != u"cancel")
                errors << step + QStringLiteral(": a file dialog came");
            box->button(QDialogButtonBox::Cancel)->click();
        }
        return;
    }
    if (auto *m = qobject_cast<QMessageBox *>(w)) {
        prompts << m->text();
        for (QAbstractButton *b : m->buttons()) {
            // Button texts can carry a mnemonic marker, so "&Yes" has to match the step "Yes".
            if (b->text().remove(u'&') == step) {
                b->click();
                return;
            }
        }
        errors << step + QStringLiteral(": no such button");
        dismiss(w);
        return;
    }
    errors << step + QStringLiteral(": unknown dialog");
    dismiss(w);
}

// The rejection is queued, so it runs from the event loop and not within the caller; a widget that
// is no QDialog is left alone.
void DialogScript::dismiss(QWidget *w)
{
    if (auto *d = qobject_cast<QDialog *>(w))
        QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
}

} // namespace Tervane::Test
