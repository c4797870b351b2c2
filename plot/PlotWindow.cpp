/*
 * Builds the plot window's controls and keeps the picture, legend and status in step with a series
 * of points that grows while the window is open. Received lines go into the feed, which fills the
 * series; a timer calls refresh(), which hands on pending lines, compares the series' generation
 * with the one last shown, and moves the view when it is live. The series is shared with the
 * feed's reading, so it is read here under the feed's lock. That lock is a plain std::mutex, so
 * code that holds it must not call refresh(), settle() or goLive(), which take it themselves. The
 * saves return an empty string or a reason, which the status line then carries.
 */
#include "plot/PlotWindow.h"

#include "capture/SaveDialog.h"
#include "capture/SaveFile.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotParse.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace Tervane {

namespace {

// `name` with `.extension` added where it is new and has none; a name that is there (a file, a
// FIFO, a device, a link) is used as it is.
QString withExtension(const QString &name, const QString &extension)
{
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // as well. Any dot counts as an extension: "run" becomes "run.csv", while "run.1" stays as it
    // is.
    const QFileInfo info(name);
    if (info.exists() || info.isSymLink() || info.fileName().contains(u'.'))
        return name;
    return name + u'.' + extension;
}

QIcon swatch(const QColor &colour)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

// m_series is declared before m_feed, so it exists when the feed takes its reference and outlives
// the feed when the members are destroyed.
PlotWindow::PlotWindow(QWidget *parent, qint64 keepPerCurve)
    : QWidget(parent, Qt::Window), m_series(keepPerCurve), m_feed(m_series)
{
    setWindowTitle(QStringLiteral("Plot"));
    setAccessibleName(QStringLiteral("Plot"));
    // Nothing of it is kept for the next time it opens.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *top = new QHBoxLayout;
    auto button = [this](const char *text, const char *tip) {
        auto *b = new QPushButton(QString::fromLatin1(text), this);
        b->setAutoDefault(false);
        b->setAccessibleName(QString::fromLatin1(text));
        b->setToolTip(QString::fromLatin1(tip));
        b->setMaximumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 24);
        return b;
    };
    auto *windowLabel = new QLabel(QStringLiteral("Time"), this);
    top->addWidget(windowLabel);
    timeWindow = new QComboBox(this);
    // The order must match WindowChoices, since refresh() looks the seconds up by this index:
    // index 1, "1 min", gives 60, and index 3, "All", gives 0.
    timeWindow->addItems({QStringLiteral("10 s"), QStringLiteral("1 min"), QStringLiteral("10 min"),
                          QStringLiteral("All")});
    timeWindow->setCurrentIndex(3);
    timeWindow->setAccessibleName(QStringLiteral("Time window"));
    timeWindow->setToolTip(QStringLiteral("How much of the newest time is shown live"));
    windowLabel->setBuddy(timeWindow);
    top->addWidget(timeWindow);

    auto *rangeLabel = new QLabel(QStringLiteral("Y"), this);
    top->addWidget(rangeLabel);
    valueRange = new QComboBox(this);
    valueRange->addItems({QStringLiteral("Fit"), QStringLiteral("Fixed")});
    valueRange->setAccessibleName(QStringLiteral("Value range"));
    valueRange->setToolTip(QStringLiteral("Fit the shown curves, or the range typed beside"));
    rangeLabel->setBuddy(valueRange);
    top->addWidget(valueRange);
    rangeMin = new QLineEdit(QStringLiteral("0"), this);
    rangeMax = new QLineEdit(QStringLiteral("100"), this);
    for (QLineEdit *edit : {rangeMin, rangeMax}) {
        edit->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("-00000.0")) + 8);
        // Open for typing only with Fixed; applyValueRange() switches both boxes.
        edit->setEnabled(false);
        top->addWidget(edit);
    }
    rangeMin->setAccessibleName(QStringLiteral("Value range min"));
    rangeMin->setToolTip(QStringLiteral("The least value shown, with Fixed"));
    rangeMax->setAccessibleName(QStringLiteral("Value range max"));
    rangeMax->setToolTip(QStringLiteral("The greatest value shown, with Fixed"));

    pauseButton = button("Pause", "Hold the picture; values go on being kept");
    pauseButton->setCheckable(true);
    top->addWidget(pauseButton);
    homeButton = button("Home", "Back to the newest values with the time window chosen");
    top->addWidget(homeButton);
    clockAxis = new QCheckBox(QStringLiteral("Clock"), this);
    clockAxis->setAccessibleName(QStringLiteral("Clock"));
    clockAxis->setToolTip(QStringLiteral("Times as the clock reads, instead of seconds since "
                                         "the first value"));
    top->addWidget(clockAxis);
    top->addStretch(1);

    // The plot and its legend together are the picture saved.
    m_picture = new QWidget(this);
    auto *pictureLayout = new QHBoxLayout(m_picture);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    // The canvas gets the series together with the lock that guards it, as the points it draws may
    // be growing at the same time.
    m_canvas = new PlotCanvas(m_series, m_feed.seriesLock(), m_picture);
    m_canvas->setAccessibleName(QStringLiteral("Plot area"));
    m_canvas->setToolTip(QStringLiteral("Wheel zooms the time, drag pans, Home returns to the "
                                        "newest values; the mouse shows the values under it"));
    pictureLayout->addWidget(m_canvas, 1);
    auto *legendScroll = new QScrollArea(m_picture);
    legendScroll->setWidgetResizable(true);
    legendScroll->setFrameShape(QFrame::NoFrame);
    legendScroll->setMinimumWidth(110);
    legendScroll->setMaximumWidth(180);
    m_legend = new QWidget(legendScroll);
    m_legend->setAccessibleName(QStringLiteral("Legend"));
    m_legend->setAutoFillBackground(true);
    m_legendLayout = new QVBoxLayout(m_legend);
    // This stretch stays the last item and pushes the boxes to the top; updateLegend() inserts
    // before it.
    m_legendLayout->addStretch(1);
    legendScroll->setWidget(m_legend);
    pictureLayout->addWidget(legendScroll);

    m_status = new QLabel(this);
    // Its accessible name is its text: what is kept, read as shown.
    m_status->setToolTip(QStringLiteral("What is kept: every value of the run, up to %1 per "
                                        "curve, the oldest going first past that")
                             .arg(QLocale::c().toString(keepPerCurve)));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // What was kept on the left of the bottom row, the saves on its right.
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    m_status->setMinimumWidth(60);
    m_status->setWordWrap(true);
    saveCsvButton = button("Save CSV", "Save every kept value: the time and a column per curve");
    savePictureButton = button("Save picture", "Save the plot as shown, as a PNG picture");
    bottom->addWidget(saveCsvButton);
    bottom->addWidget(savePictureButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_picture, 1);
    layout->addLayout(bottom);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(RefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &PlotWindow::refresh);
    m_refresh->start();

    // Connected only after the boxes have their first values, so filling them above does not call
    // goLive() or applyValueRange() on a half-built window.
    connect(timeWindow, &QComboBox::currentIndexChanged, this, &PlotWindow::goLive);
    connect(homeButton, &QPushButton::clicked, this, &PlotWindow::goLive);
    connect(pauseButton, &QPushButton::toggled, this, [this](bool on) {
        // What arrives from now on stays out of the picture until Pause is released.
        {
            // The lock ends with this inner block: goLive() below reaches refresh(), which takes
            // the same mutex and would deadlock if it were still held.
            const std::lock_guard lock(m_feed.seriesLock());
            m_canvas->setLimit(on ? m_series.lastUs() : -1);
        }
        if (!on)
            goLive();
    });
    // A view moved by hand stops following the newest value until goLive() sets the flag again.
    connect(m_canvas, &PlotCanvas::viewMoved, this, [this] { m_live = false; });
    connect(valueRange, &QComboBox::currentIndexChanged, this, &PlotWindow::applyValueRange);
    connect(rangeMin, &QLineEdit::textChanged, this, &PlotWindow::applyValueRange);
    connect(rangeMax, &QLineEdit::textChanged, this, &PlotWindow::applyValueRange);
    connect(clockAxis, &QCheckBox::toggled, m_canvas, &PlotCanvas::setClockAxis);
    connect(saveCsvButton, &QPushButton::clicked, this, &PlotWindow::askSaveCsv);
    connect(savePictureButton, &QPushButton::clicked, this, &PlotWindow::askSavePicture);

    resize(540, 380);
    // The shown generation starts at a value the series does not have, so this first call runs in
    // full and the status has its text before the timer fires.
    refresh();
}

PlotWindow::~PlotWindow() = default;

// The old save failure is dropped before goLive(), so that a status text built by its refresh no
// longer names it. Clearing also releases Pause.
void PlotWindow::clear()
{
    m_feed.clear();
    m_saveFailure.clear();
    goLive();
}

void PlotWindow::setClockStart(const QDateTime &at, qint64 clockUs)
{
    m_canvas->setClockStart(at, clockUs);
}

bool PlotWindow::isPaused() const
{
    return pauseButton->isChecked();
}

// Returns to following the newest value, for Home, a new time window, a released Pause and
// clear(). Must be called without the series lock.
void PlotWindow::goLive()
{
    m_live = true;
    // Unchecking fires the toggled handler, which lifts the canvas limit and calls goLive() once
    // more; by then isPaused() is false, so it goes no deeper.
    if (isPaused())
        pauseButton->setChecked(false);
    // A generation the counter does not reach in practice, so refresh() sets the view again even
    // when no line has arrived since, as after a mere change of time window.
    m_shownGeneration = ~quint64(0);
    refresh();
}

void PlotWindow::applyValueRange()
{
    const bool fixed = valueRange->currentIndex() == 1;
    rangeMin->setEnabled(fixed);
    rangeMax->setEnabled(fixed);
    double lo = 0;
    double hi = 0;
    const QByteArray minText = rangeMin->text().trimmed().toUtf8();
    const QByteArray maxText = rangeMax->text().trimmed().toUtf8();
    // Equal ends are refused because such a range has no height. The order is not checked: 100 and
    // 0 are handed on in that order. With Fit the numbers need not be valid, as `fixed` is false.
    const bool valid = parsePlotNumber(minText.constData(), int(minText.size()), lo) &&
                       parsePlotNumber(maxText.constData(), int(maxText.size()), hi) && lo != hi;
    // A range being typed that is not one yet leaves the plot as it was.
    if (fixed && !valid)
        return;
    m_canvas->setValueRange(fixed, lo, hi);
}

// refresh() may leave the status for later to keep to StatusMs, so the text is set here
// regardless, and a caller finds it current on return. The lock is taken only after refresh() has
// released it.
void PlotWindow::settle()
{
    m_feed.drain();
    refresh();
    const std::lock_guard lock(m_feed.seriesLock());
    m_status->setText(statusText());
    m_statusStale = false;
}

void PlotWindow::refresh()
{
    // Done before the lock is taken and on every tick, also while paused, so that lines go on
    // being kept.
    m_feed.submit();
    const std::lock_guard lock(m_feed.seriesLock());
    // The status is told four times a second at most: laying out its text for each refresh
    // would cost a flood more than the plot does.
    if (m_statusStale && (!m_statusClock.isValid() || m_statusClock.elapsed() >= StatusMs)) {
        m_status->setText(statusText());
        m_statusClock.start();
        m_statusStale = false;
    }
    if (m_series.generation() == m_shownGeneration)
        return;
    // A paused plot holds its picture: the values are kept, the legend and status follow.
    m_shownGeneration = m_series.generation();
    updateLegend();
    m_statusStale = true;
    if (!m_statusClock.isValid() || m_statusClock.elapsed() >= StatusMs) {
        m_status->setText(statusText());
        m_statusClock.start();
        m_statusStale = false;
    }
    // The generation is already marked as shown here, so a paused plot does no more work until the
    // next change; goLive() resets the mark on release, and the view catches up then. A negative
    // time means there is no value to place a view on.
    if (isPaused() || m_series.lastUs() < 0)
        return;
    const qint64 last = m_series.lastUs();
    // Moved by hand, the view stays where it was put and shows what arrives in it.
    if (!m_live) {
        m_canvas->update();
        return;
    }
    // The bound keeps the index inside WindowChoices, also for the -1 a combo box gives with
    // nothing selected.
    const int seconds = WindowChoices[qBound(0, timeWindow->currentIndex(), 3)];
    // Times are in microseconds: with the newest line at 75,000,000 and "1 min" chosen, the view
    // starts at 15,000,000. Early in a run the start can lie before the first value.
    const qint64 from = seconds > 0 ? last - qint64(seconds) * 1000000 : m_series.originUs();
    // At least 1000 microseconds wide: with "All" and a single line, origin and newest time are
    // equal and the view would otherwise have no width.
    m_canvas->setView(from, qMax(last, from + 1000));
    m_canvas->update();
}

// Matches boxes to curves by index, so that box c, colour c and curve c belong together. Called by
// refresh() with the series lock held.
void PlotWindow::updateLegend()
{
    // Curves are only ever added (Clear Buffer takes them all).
    const int curves = m_series.curveCount();
    // Removed from the end only, so the index that each remaining box's handler captured stays
    // right. Deleting the widget also takes it out of the layout and ends its connection.
    while (int(m_entries.size()) > curves) {
        delete m_entries.back();
        m_entries.pop_back();
    }
    for (int c = 0; c < curves; ++c) {
        const QString &name = m_series.curve(c).name();
        if (size_t(c) < m_entries.size()) {
            if (m_entries[size_t(c)]->text() == name)
                continue;
            // The place now belongs to another curve, as can happen when new values arrive after a
            // clear before the legend was refreshed. The box is reused and keeps its checked
            // state.
            m_entries[size_t(c)]->setText(name);
            m_entries[size_t(c)]->setAccessibleName(name);
            continue;
        }
        auto *entry = new QCheckBox(name, m_legend);
        entry->setChecked(true);
        entry->setIcon(swatch(PlotCanvas::curveColour(c)));
        entry->setAccessibleName(name);
        entry->setToolTip(QStringLiteral("Show or hide the curve %1").arg(name));
        connect(entry, &QCheckBox::toggled, this, [this, c](bool on) {
            m_canvas->setShown(c, on);
            m_canvas->update();
        });
        // The box was checked before its handler was connected, so the canvas is told here; an
        // earlier curve in this place may have been left hidden.
        m_canvas->setShown(c, true);
        m_legendLayout->insertWidget(m_legendLayout->count() - 1, entry);
        m_entries.push_back(entry);
    }
}

// Looks at the boxes, not the series, so a curve that arrived since the last refresh() is not
// found yet.
QCheckBox *PlotWindow::legendEntry(const QString &name) const
{
    for (QCheckBox *entry : m_entries)
        if (entry->text() == name)
            return entry;
    return nullptr;
}

// Takes no lock itself, because the callers here already hold it and the mutex cannot be taken
// twice. The C locale makes the numbers read the same under every system language.
QString PlotWindow::statusText() const
{
    const QLocale c = QLocale::c();
    QString text = m_series.curveCount() == 0
                       ? QStringLiteral("No values yet: every line's numbers are plotted")
                       : QStringLiteral("%1 lines, %2 curves")
                             .arg(c.toString(m_series.lineCount()))
                             .arg(m_series.curveCount());
    if (m_series.droppedAny())
        text += QStringLiteral("; oldest points dropped (the newest %1 per curve are kept)")
                    .arg(c.toString(m_series.keepPerCurve()));
    if (m_series.extraCurvesRefused())
        text += QStringLiteral("; more than %1 curves: the others are not kept")
                    .arg(PlotSeries::MaxCurves);
    if (!m_saveFailure.isEmpty())
        text += QStringLiteral("; ") + m_saveFailure;
    return text;
}

QString PlotWindow::saveCsv(const QString &path)
{
    // Brings in the lines still waiting in the feed, which the CSV would otherwise lack.
    settle();
    QByteArray csv;
    {
        // Held only while the text is built; writing to a slow disk or a FIFO then does not hold
        // up the reading of lines.
        const std::lock_guard lock(m_feed.seriesLock());
        csv = m_series.toCsv();
    }
    return writeWhole(path, csv.constData(), csv.size());
}

QString PlotWindow::savePicture(const QString &path) const
{
    // Encoded in memory first, so a picture that cannot be made leaves the chosen file untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!m_picture->grab().save(&buffer, "PNG"))
        return QStringLiteral("the picture was not made");
    return writeWhole(path, png.constData(), png.size());
}

// Gives the chosen path, or an empty string when the dialog is cancelled. The suffix is added
// whichever filter is selected, "All files" included.
QString PlotWindow::askFile(const QString &title, const QString &filter, const QString &suffix)
{
    QFileDialog dialog(this);
    prepareSaveDialog(dialog, title, true);
    const QString allFiles = QStringLiteral("All files (*)");
    dialog.setNameFilters({filter, allFiles});
    dialog.selectNameFilter(filter);
    // The extension is added here, to a new name only: the dialog would add it to any name
    // without one, so that a FIFO or a device chosen by name got a new "NAME.csv" beside it.
    dialog.setDefaultSuffix(QString());
    const QString startDirectory = QDir::currentPath();
    QString path;
    // An empty path after a round means that replacing was declined, so the dialog opens again for
    // another name.
    while (path.isEmpty() && dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            break;
        path = withExtension(chosen.first(), suffix);
        // The dialog asked about the name as typed; the one with the extension may be there.
        if (path != chosen.first() && QFileInfo::exists(path) &&
            QMessageBox::question(this, title,
                                  tr("%1 already exists.\nDo you want to replace it?")
                                      .arg(QFileInfo(path).fileName()),
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
            path.clear();
    }
    // Undoes any change of the working directory made while the dialog was open. The path is not
    // affected, since selectedFiles() gives absolute ones.
    QDir::setCurrent(startDirectory);
    return path;
}

void PlotWindow::askSaveCsv()
{
    const QString path = askFile(QStringLiteral("Save CSV"), QStringLiteral("CSV files (*.csv)"),
                                 QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    const QString reason = saveCsv(path);
    // A save that succeeds clears the message of an earlier failure, whichever of the two saves it
    // came from.
    m_saveFailure = reason.isEmpty() ? QString() : QStringLiteral("CSV not saved: ") + reason;
    // Taken only after saveCsv(), which locks the mutex itself. The text is set directly because a
    // failed save does not advance the generation, so refresh() would not show it.
    const std::lock_guard lock(m_feed.seriesLock());
    m_status->setText(statusText());
}

void PlotWindow::askSavePicture()
{
    const QString path = askFile(QStringLiteral("Save picture"),
                                 QStringLiteral("PNG pictures (*.png)"), QStringLiteral("png"));
    if (path.isEmpty())
        return;
    // The picture is taken after the dialog closes. The timer goes on running while it is open, so
    // a live plot may have moved on by then; a paused one has not.
    const QString reason = savePicture(path);
    m_saveFailure = reason.isEmpty() ? QString() : QStringLiteral("Picture not saved: ") + reason;
    const std::lock_guard lock(m_feed.seriesLock());
    m_status->setText(statusText());
}

} // namespace Tervane
