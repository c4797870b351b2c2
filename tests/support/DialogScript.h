#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

namespace Tervane {
class Form1;
}

namespace Tervane::Test {

// Answers the dialogs a window opens, from inside their own event loops, as a user would.
// Steps: "name <file>" types the file's path (a relative one is under `folder`) into the file
// dialog and presses Save; "type <text>" types the text as it is and presses Save; "cancel"
// presses the file dialog's Cancel; any other step presses the message box's button of that text
// ("Yes", "Append"). Side steps run as soon as the next dialog shows, before it is answered:
// "feed <bytes>" hands bytes to the line assembler of `window`, "mkdir <dir>" makes a folder under
// `folder`, "inspect" records how the file dialog is set up.
class DialogScript : public QObject {
public:
    explicit DialogScript(QStringList steps, Form1 *window = nullptr, QString folder = QString());

    // The steps not taken yet.
    QStringList remaining() const { return m_steps; }

    QStringList prompts; // texts of the message boxes answered, in order
    QStringList setup;   // what "inspect" saw
    QStringList errors;  // dialogs that the script did not expect, and steps that did not fit

private:
    void poll();
    bool sideStep(const QString &step, QWidget *w);
    void inspect(QWidget *w);
    void answer(QWidget *w, const QString &step);
    void dismiss(QWidget *w);

    QStringList m_steps;
    Form1 *m_window;
    QString m_folder;
    QTimer m_timer;
    QList<QWidget *> m_busy;
};

} // namespace Tervane::Test
