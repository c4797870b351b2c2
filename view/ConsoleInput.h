#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QKeyEvent;

namespace Tervane {

class ReadingView;
class ViewSwitch;

// Console mode of the receive area: while it is on and the view shown has the keyboard, every
// key goes to the device as a terminal sends it (ConsoleKeys) and nothing else happens to it;
// the view keeps copy, paste, scrolling, leaving the view, finding, zoom and Monospace on a
// terminal's keys. Nothing is echoed: the device echoes. Every view of the switch takes keys
// alike, those added later too.
class ConsoleInput : public QObject {
    Q_OBJECT

public:
    // Watches the views of `views`; owned by it.
    explicit ConsoleInput(ViewSwitch *views);

    void setOn(bool on);
    bool isOn() const { return m_on; }
    // What Enter sends.
    void setEnter(const QByteArray &bytes) { m_enter = bytes; }

signals:
    // Bytes for the device, in the order the keys came.
    void typed(const QByteArray &bytes);
    // Text pasted into the view, for the device.
    void pasted(const QString &text);
    // A paste the view made into bytes itself (ReadingView::pasteBytes), to go out as they are.
    void pastedBytes(const QByteArray &bytes);
    // The key that switches console mode was pressed in the view.
    void togglePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(ReadingView *view);
    void setOn(ReadingView *view);
    bool keyPressed(ReadingView *view, QKeyEvent *key);
    void paste(ReadingView *view, const QString &text);

    ViewSwitch *m_views;
    bool m_on = false;
    QByteArray m_enter = QByteArrayLiteral("\r");
};

} // namespace Tervane
