#pragma once

#include "plot/PlotFeed.h"
#include "plot/PlotSeries.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace Tervane {

class PlotCanvas;

// The plot window: every completed line's numbers as curves over their arrival time, live.
// Fed with received bytes as every view is; cuts them into lines itself at the separator it is
// given. A legend lists the curves (a click shows or hides one); the time window, the value
// range, Pause, Home and the two saves sit above the plot, what was kept below it.
class PlotWindow : public QWidget {
    Q_OBJECT

public:
    // The time windows offered, in seconds; 0 is all that is kept.
    static constexpr int WindowChoices[] = {10, 60, 600, 0};
    // How often a live plot is drawn again while values arrive.
    static constexpr int RefreshMs = 50;

    explicit PlotWindow(QWidget *parent = nullptr, qint64 keepPerCurve = PlotSeries::DefaultKeep);
    ~PlotWindow() override;

    // Received bytes, as every view gets them, cut into lines at `separator`.
    void received(const quint8 *bytes, int count, qint64 timeUs, quint8 separator)
    {
        m_feed.received(bytes, count, timeUs, separator);
    }
    // Clear Buffer: every value and the line in progress go.
    void clear();
    // The clock time of a time of the arrival clock, for the axis in clock time.
    void setClockStart(const QDateTime &at, qint64 clockUs);

    // The kept values: read on the window thread only after settle(), or holding seriesLock().
    const PlotSeries &series() const { return m_series; }
    std::mutex &seriesLock() { return m_feed.seriesLock(); }
    PlotCanvas *canvas() const { return m_canvas; }
    // Follows the newest value with the chosen time window (not paused, not moved by hand).
    bool isLive() const { return m_live && !isPaused(); }
    bool isPaused() const;
    // The legend's box of a curve, by its name; null when there is none.
    QCheckBox *legendEntry(const QString &name) const;
    QString statusText() const;

    // The saves without their dialogs: "" when written, else why not. The CSV holds every line
    // given so far.
    QString saveCsv(const QString &path);
    QString savePicture(const QString &path) const;

    // Takes what was read of the lines, hands on the lines kept since, and brings the legend,
    // the status and a live view up to date; the timer does it every RefreshMs.
    void refresh();
    // Waits until every line given so far is read and in the plot, then refreshes.
    void settle();

    // The controls, for the tests and for assistive technology.
    QComboBox *timeWindow = nullptr;
    QComboBox *valueRange = nullptr;
    QLineEdit *rangeMin = nullptr;
    QLineEdit *rangeMax = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *homeButton = nullptr;
    QCheckBox *clockAxis = nullptr;
    QPushButton *saveCsvButton = nullptr;
    QPushButton *savePictureButton = nullptr;

private:
    void goLive();
    void applyValueRange();
    void updateLegend();
    void askSaveCsv();
    void askSavePicture();
    QString askFile(const QString &title, const QString &filter, const QString &suffix);

    PlotSeries m_series;
    PlotFeed m_feed;
    PlotCanvas *m_canvas = nullptr;
    QWidget *m_picture = nullptr;
    QWidget *m_legend = nullptr;
    QVBoxLayout *m_legendLayout = nullptr;
    std::vector<QCheckBox *> m_entries;
    QLabel *m_status = nullptr;
    QTimer *m_refresh = nullptr;
    bool m_live = true;
    static constexpr int StatusMs = 250;
    QElapsedTimer m_statusClock;
    bool m_statusStale = false;
    quint64 m_shownGeneration = ~quint64(0);
    QString m_saveFailure;
};

} // namespace Tervane
