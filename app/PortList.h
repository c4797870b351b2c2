#pragma once

#include <QComboBox>
#include <QList>
#include <QString>
#include <functional>

namespace Tervane {

// One serial port as the list offers it: its name, and what is known of it for hovering and for
// assistive technology.
struct PortEntry {
    QString name;
    QString toolTip;
    QString accessibleDescription;
};

// The editable list of port names. It reads the machine's ports again each time it opens, so an
// adapter plugged in later is there; the text in the field, typed or picked, stays as it is. The
// list is as wide as its longest name, and the field shows the end of a long name (where names
// differ), the whole of it in its tool tip.
class PortList : public QComboBox {
    Q_OBJECT

public:
    using Source = std::function<QList<PortEntry>()>;

    explicit PortList(QWidget *parent = nullptr);

    // Where the names come from: the machine's serial ports unless set otherwise.
    void setSource(Source source);
    // The source of the lists made from now on (the window's reads it when the window is built).
    static void setDefaultSource(Source source);
    // Reads the names again; the field's text is not changed.
    void refresh();
    void showPopup() override;

    // The machine's serial ports, as full device paths, in the order the system lists them.
    static QList<PortEntry> systemPorts();

private:
    void showEndOfName();

    Source m_source;
};

} // namespace Tervane
