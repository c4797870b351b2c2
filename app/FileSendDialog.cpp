/*
 * Builds the dialog's controls and turns clicks into signals; it neither opens the file nor sends
 * it. Send emits sendRequested with the path and the way, and whoever does the sending reports
 * back through setRunning, showProgress and showOutcome. m_running is the state they share: while
 * it is true the choices are locked, Send is off, and closing the dialog becomes a request to
 * cancel.
 */
#include "app/FileSendDialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tervane {

namespace {

// A KiB is 1024 bytes, shown to one decimal: 12800 bytes gives "12.5 KiB".
QString kib(qint64 bytes)
{
    return QStringLiteral("%1 KiB").arg(double(bytes) / 1024.0, 0, 'f', 1);
}

} // namespace

FileSendDialog::FileSendDialog(const QStringList &ways, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Send File"));
    setModal(false);

    pathField = new QLineEdit(this);
    pathField->setAccessibleName(QStringLiteral("File"));
    pathField->setToolTip(QStringLiteral("The file to send"));
    pathField->setMinimumWidth(320);
    browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    // Push buttons in a QDialog are auto-default and would take Enter while focused; with this off
    // here and on Close, Enter stays with Send.
    browseButton->setAutoDefault(false);
    browseButton->setAccessibleName(QStringLiteral("Browse"));
    browseButton->setToolTip(QStringLiteral("Pick the file"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(pathField, 1);
    fileRow->addWidget(browseButton);

    wayList = new QComboBox(this);
    wayList->addItems(ways);
    wayList->setAccessibleName(QStringLiteral("Way"));
    wayList->setToolTip(
        QStringLiteral("As it is: the file's bytes, unchanged. XMODEM: 128-byte blocks, checksum "
                       "or CRC as the receiver asks. XMODEM-1K: 1 KiB blocks where the receiver "
                       "asks for CRC. YMODEM: the file's name and size first, 1 KiB blocks"));

    auto *form = new QFormLayout;
    auto *fileLabel = new QLabel(QStringLiteral("&File:"), this);
    fileLabel->setBuddy(pathField);
    form->addRow(fileLabel, fileRow);
    auto *wayLabel = new QLabel(QStringLiteral("&Way:"), this);
    wayLabel->setBuddy(wayList);
    form->addRow(wayLabel, wayList);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setAccessibleName(QStringLiteral("Progress"));
    progressLabel = new QLabel(this);
    progressLabel->setAccessibleName(QStringLiteral("Progress text"));
    progressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    sendButton = new QPushButton(QStringLiteral("Send"), this);
    sendButton->setDefault(true);
    sendButton->setAccessibleName(QStringLiteral("Send file"));
    sendButton->setToolTip(QStringLiteral("Start sending; with XMODEM and YMODEM the receiver "
                                          "must be waiting for the file"));
    cancelButton = new QPushButton(QStringLiteral("Close"), this);
    cancelButton->setAutoDefault(false);
    cancelButton->setAccessibleName(QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sendButton);
    buttons->addWidget(cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(progressBar);
    layout->addWidget(progressLabel);
    layout->addLayout(buttons);

    connect(browseButton, &QPushButton::clicked, this, &FileSendDialog::browse);
    connect(pathField, &QLineEdit::textChanged, this, &FileSendDialog::updateSendButton);
    connect(sendButton, &QPushButton::clicked, this, [this] {
        if (!m_running && !path().isEmpty())
            emit sendRequested(path(), way());
    });
    // Through reject(), so the button, Escape and the window's close box all meet the same check
    // for a running send.
    connect(cancelButton, &QPushButton::clicked, this, &FileSendDialog::reject);
    // Must come after every control is made, as it touches most of them; it also gives Close its
    // tool tip and turns Send off while the path is empty.
    setRunning(false);
}

QString FileSendDialog::path() const
{
    return pathField->text();
}

QString FileSendDialog::way() const
{
    return wayList->currentText();
}

void FileSendDialog::setPath(const QString &path)
{
    pathField->setText(path);
}

// The list is not editable, so a name it does not hold leaves the selection as it was.
void FileSendDialog::setWay(const QString &way)
{
    wayList->setCurrentText(way);
}

void FileSendDialog::setRunning(bool running)
{
    m_running = running;
    pathField->setEnabled(!running);
    browseButton->setEnabled(!running);
    wayList->setEnabled(!running);
    cancelButton->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    cancelButton->setToolTip(running ? QStringLiteral("Stop sending the file")
                                     : QStringLiteral("Close this window"));
    // Reset only at a start: when the send ends, the last progress or the outcome stays readable.
    if (running) {
        progressBar->setValue(0);
        progressLabel->clear();
    }
    updateSendButton();
}

void FileSendDialog::updateSendButton()
{
    sendButton->setEnabled(!m_running && !path().isEmpty());
}

// A total of 0 counts as 100 %, which also avoids dividing by zero. The percentage is cut, not
// rounded, and the rate is the average since the start: 12800 of 102400 bytes after 1250 ms gives
// 12 % and 10240 bytes a second, shown as "10.0 KiB/s".
QString FileSendDialog::progressText(qint64 done, qint64 total, qint64 elapsedMs)
{
    const int percent = total > 0 ? int(done * 100 / total) : 100;
    const double rate = elapsedMs > 0 ? double(done) * 1000.0 / double(elapsedMs) : 0.0;
    return QStringLiteral("%1 of %2 (%3 %), %4/s")
        .arg(kib(done), kib(total))
        .arg(percent)
        .arg(kib(qint64(rate)));
}

void FileSendDialog::showProgress(qint64 done, qint64 total, qint64 elapsedMs)
{
    // The same rule as in progressText, so bar and text agree.
    progressBar->setValue(total > 0 ? int(done * 100 / total) : 100);
    progressLabel->setText(progressText(done, total, elapsedMs));
}

void FileSendDialog::showOutcome(const QString &text)
{
    progressLabel->setText(text);
}

void FileSendDialog::reject()
{
    // Escape and Cancel stop a file going out; otherwise they close the window.
    if (m_running) {
        // This only asks: the dialog stays open and locked until setRunning(false) is called.
        emit cancelRequested();
        return;
    }
    QDialog::reject();
}

void FileSendDialog::browse()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Send File"),
                                                        QFileInfo(path()).absolutePath());
    // An empty name means the file dialog was cancelled, and the old path stays. A new one changes
    // the field's text, which updates Send as typing does.
    if (!chosen.isEmpty())
        setPath(chosen);
}

} // namespace Tervane
