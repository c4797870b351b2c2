#pragma once

#include "plot/PlotReduce.h"

#include <QDateTime>
#include <QWidget>
#include <mutex>
#include <vector>

namespace Tervane {

class PlotSeries;

// The plot itself: the curves' points between two times, each pixel column drawn from its
// least and greatest value, on a grid with the time below and the values at the left. The
// wheel zooms the time axis about the mouse, a drag pans it; both tell viewMoved(). The mouse
// over the plot shows the time there and each shown curve's value at it.
class PlotCanvas : public QWidget {
    Q_OBJECT

public:
    // `series` is read holding `seriesLock`.
    PlotCanvas(const PlotSeries &series, std::mutex &seriesLock, QWidget *parent = nullptr);

    static QColor curveColour(int curve);

    // The times shown, in microseconds of the arrival clock.
    void setView(qint64 fromUs, qint64 toUs);
    qint64 fromUs() const { return m_fromUs; }
    qint64 toUs() const { return m_toUs; }
    // Points after `limitUs` are left out of the picture (-1: none are): a paused plot holds.
    void setLimit(qint64 limitUs);
    void setShown(int curve, bool shown);
    bool isShown(int curve) const;
    // A fixed value range, or (fixed false) one that fits the shown curves in view.
    void setValueRange(bool fixed, double min, double max);
    // The value range drawn at the last paint.
    double shownMin() const { return m_yMin; }
    double shownMax() const { return m_yMax; }
    // The time axis in seconds since the first value, or as the clock reads.
    void setClockAxis(bool clock);
    void setClockStart(const QDateTime &at, qint64 clockUs);
    // What the mouse over column `x` shows: the time, then "name: value" for each shown curve
    // with a point at or before it; empty outside the plot.
    QStringList readingAt(int x) const;
    // The area the curves are drawn in.
    QRect plotRect() const;

signals:
    void viewMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    qint64 timeAtX(double x) const;
    QString timeLabel(qint64 us, double stepUs) const;
    QStringList readingAtLocked(int x) const;
    void drawGrid(QPainter &p, const QRect &r);
    void drawReading(QPainter &p, const QRect &r);

    const PlotSeries &m_series;
    std::mutex &m_seriesLock;
    qint64 m_fromUs = 0;
    qint64 m_toUs = 1000000;
    qint64 m_limitUs = -1;
    std::vector<bool> m_hidden;
    bool m_fixed = false;
    double m_fixedMin = 0;
    double m_fixedMax = 1;
    double m_yMin = 0;
    double m_yMax = 1;
    bool m_clock = false;
    QDateTime m_clockStart;
    qint64 m_clockStartUs = 0;
    // Kept from paint to paint, so that drawing allocates nothing once warmed up.
    std::vector<PlotReduced> m_reduced;
    int m_hoverX = -1;
    bool m_dragging = false;
    double m_dragX = 0;
    qint64 m_dragFromUs = 0;
    qint64 m_dragToUs = 0;
};

} // namespace Tervane
