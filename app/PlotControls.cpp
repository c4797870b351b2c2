// The plot window: its button in the free space right of the status bar, and what feeds it.
#include "app/Form1.h"

#include "plot/PlotWindow.h"

#include <QPushButton>
#include <QScreen>

namespace Tervane {

void Form1::makePlotControls(QRect place)
{
    PlotButton = new QPushButton(QStringLiteral("Plot..."), this);
    PlotButton->setGeometry(place);
    PlotButton->setAutoDefault(false);
    PlotButton->setAccessibleName(QStringLiteral("Plot"));
    PlotButton->setToolTip(QStringLiteral(
        "Open a window that plots the numbers of each received line over time, live; it keeps "
        "nothing once closed"));
    connect(PlotButton, &QPushButton::clicked, this, &Form1::PlotButton_Click);
    // Fed while open, whatever view is shown and also when the capture is full.
    receivedBytes.subscribe({.received =
                                 [this](const quint8 *bytes, int count, qint64 timeUs) {
                                     if (plotWindow)
                                         plotWindow->received(bytes, count, timeUs, m_separator);
                                 },
                             .cleared =
                                 [this] {
                                     if (plotWindow)
                                         plotWindow->clear();
                                 }});
    setTabOrder(button5, PlotButton);
}

void Form1::PlotButton_Click()
{
    if (plotWindow) {
        plotWindow->raise();
        plotWindow->activateWindow();
        return;
    }
    // A window of its own beside this one; it goes when closed or with this window, and it
    // does not keep the program running once this one is closed.
    plotWindow = new PlotWindow(this);
    plotWindow->setClockStart(QDateTime::currentDateTime(), hexClockUs());
    // Beside the main window, on its screen where there is room, else over its right part.
    plotWindow->resize(plotWindow->size().expandedTo(plotWindow->minimumSizeHint()));
    const QRect frame = frameGeometry();
    QPoint at(frame.right() + 8, frame.top());
    if (const QScreen *screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        if (at.x() + plotWindow->width() > room.right())
            at.setX(qMax(room.left(), room.right() - plotWindow->width()));
        at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() - plotWindow->height())));
    }
    plotWindow->move(at);
    plotWindow->show();
}

} // namespace Tervane
