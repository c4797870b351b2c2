#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QKeyEvent;

namespace Tervane {

class ReceiveView;

// Console mode of the receive view: while it is on and the view has the keyboard, every key
// goes to the device as a terminal sends it (ConsoleKeys) and nothing else happens to it; the
// view keeps copy, paste, scrolling, leaving the view and finding on a terminal's keys. Nothing
// is echoed: the device echoes.
class ConsoleInput : public QObject {
    Q_OBJECT

public:
    // Watches `view`; owned by it.
    explicit ConsoleInput(ReceiveView *view);

    void setOn(bool on);
    bool isOn() const { return m_on; }
    // What Enter sends.
    void setEnter(const QByteArray &bytes) { m_enter = bytes; }

signals:
    // Bytes for the device, in the order the keys came.
    void typed(const QByteArray &bytes);
    // Text pasted into the view, for the device.
    void pasted(const QString &text);
    // The key that switches console mode was pressed in the view.
    void togglePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyPressed(QKeyEvent *key);

    ReceiveView *m_view;
    bool m_on = false;
    QByteArray m_enter = QByteArrayLiteral("\r");
};

} // namespace Tervane
