#pragma once

#include <QObject>

class QPlainTextEdit;

namespace Tervane {

// The send box's own keys, watched from outside the box: Ctrl+Enter sends (Enter alone still
// starts a new line); Up on the first line or Ctrl+Up anywhere goes back through the texts sent,
// Down on the last line or Ctrl+Down forward.
class SendKeys : public QObject {
    Q_OBJECT

public:
    // Watches `box`; owned by it.
    explicit SendKeys(QPlainTextEdit *box);

signals:
    void sendPressed();
    void backPressed();
    void forwardPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *m_box;
};

} // namespace Tervane
