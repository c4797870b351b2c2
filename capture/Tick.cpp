/*
 * Advances two separate sets of counters on each tick and redraws the clock label from one of
 * them. Ten ticks carry into seconds, sixty of those into minutes. The clear handler zeroes only
 * the displayed set, and the label follows at the next tick.
 */
#include "app/Form1.h"

#include <QLabel>

namespace Tervane {

void Form1::timer1_Tick()
{
    // Both sets of counters count ticks; a late tick counts when it comes.
    ++StempelNullKomma1Sek;
    ++ZeitZaehlerStempel1;
    if (ZeitZaehlerStempel1 >= 10) {
        ZeitZaehlerStempel1 = 0;
        ++Stempel1Sek;
        ++ZeitZaehlerStempel2;
    }
    if (ZeitZaehlerStempel2 >= 60) {
        ZeitZaehlerStempel2 = 0;
        ++Stempel1Min;
    }
    if (++SekDiv10 >= 10) {
        ++Second;
        SekDiv10 = 0;
    }
    if (Second >= 60) {
        Second = 0;
        ++Minute;
    }
    Sec = QString::number(Second);
    Min = QString::number(Minute);
    Time->setText(Min + QLatin1Char(':') + Sec);
    fitClock();
    serveLog();
}

void Form1::fitClock()
{
    // Text wider than its place spreads equally to both sides: 80 wide in a place of 60 at left
    // 100 starts at 90.
    const int width = qMax(m_clockPlace.width(), Time->sizeHint().width());
    const QRect place(m_clockPlace.left() + (m_clockPlace.width() - width) / 2, m_clockPlace.top(),
                      width, m_clockPlace.height());
    if (Time->geometry() != place)
        Time->setGeometry(place);
}

void Form1::TimerClr_Click()
{
    SekDiv10 = 0;
    Second = 0;
    Minute = 0;
}

} // namespace Tervane
