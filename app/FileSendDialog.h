#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace Tervane {

// Picks a file and the way it goes out, and shows its progress while it does. It does not
// block the window: received lines, the clock and every control go on meanwhile.
class FileSendDialog : public QDialog {
    Q_OBJECT

public:
    explicit FileSendDialog(const QStringList &ways, QWidget *parent = nullptr);

    QString path() const;
    QString way() const;
    void setPath(const QString &path);
    void setWay(const QString &way);

    // While a file goes out the choices are fixed and Cancel stops it.
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    // `done` of `total` bytes after `elapsedMs`.
    void showProgress(qint64 done, qint64 total, qint64 elapsedMs);
    // The outcome in words, below the progress.
    void showOutcome(const QString &text);

    // "12.5 KiB of 100.0 KiB (12 %), 10.2 KiB/s"
    static QString progressText(qint64 done, qint64 total, qint64 elapsedMs);

    QLineEdit *pathField = nullptr;
    QPushButton *browseButton = nullptr;
    QComboBox *wayList = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *progressLabel = nullptr;
    QPushButton *sendButton = nullptr;
    QPushButton *cancelButton = nullptr;

signals:
    void sendRequested(const QString &path, const QString &way);
    void cancelRequested();

protected:
    void reject() override;

private:
    void browse();
    void updateSendButton();

    bool m_running = false;
};

} // namespace Tervane
