#include "app/Form1.h"
#include "capture/ArrivalClock.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotWindow.h"
#include "support/DialogScript.h"
#include "support/FileNodes.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

// The plot window on the real window: opened by its button, fed with every completed line
// whatever the capture and the views do, held, moved, saved.
class PlotTest : public QObject {
    Q_OBJECT

private slots:
    void buttonOpensItBeside();
    void deviceLinesBecomeNamedCurves();
    void captureAndViewUnchanged();
    void fullCaptureKeepsPlotting();
    void pauseHoldsThePicture();
    void timeWindow_data();
    void timeWindow();
    void wheelDragAndHome();
    void fixedValueRange();
    void legendHidesACurve();
    void readingUnderTheMouse();
    void csvSavedByteForByte();
    void pictureSaved();
    void csvSavedOntoWhatIsThere_data();
    void csvSavedOntoWhatIsThere();
    void saveFailureSaid_data();
    void saveFailureSaid();
    void dialogNameAsTyped_data();
    void dialogNameAsTyped();
    void droppedPointsSaid();
};

namespace {

// Received bytes handed to a plot window as the window's one way in would, at `timeUs`.
void give(PlotWindow &plot, const QByteArray &bytes, qint64 timeUs)
{
    plot.received(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()), timeUs,
                  '\n');
}

// A plot window of its own, shown, fed one line a second for `seconds` (from time 1 s):
// "v=<n>", n counting from 0.
std::unique_ptr<PlotWindow> plotWith(int seconds)
{
    auto plot = std::make_unique<PlotWindow>();
    for (int i = 0; i < seconds; ++i)
        give(*plot, "v=" + QByteArray::number(i) + '\n', qint64(i + 1) * 1000000);
    plot->show();
    if (!QTest::qWaitForWindowExposed(plot.get()))
        qWarning("plot not exposed");
    plot->settle();
    return plot;
}

PlotWindow *openPlot(Form1 &window)
{
    QTest::mouseClick(window.PlotButton, Qt::LeftButton);
    return window.plotWindow.data();
}

} // namespace

void PlotTest::buttonOpensItBeside()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->PlotButton->text(), QStringLiteral("Plot..."));
    QCOMPARE(window->PlotButton->accessibleName(), QStringLiteral("Plot"));
    QVERIFY(!window->PlotButton->toolTip().isEmpty());
    // In free space: it overlaps no other control of the main window.
    for (QWidget *other : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != window->PlotButton && other->isVisible() && !other->isWindow())
            QVERIFY2(!other->geometry().intersects(window->PlotButton->geometry()),
                     qPrintable(other->objectName() + u' ' + other->metaObject()->className()));
    }
    PlotWindow *plot = openPlot(*window);
    QVERIFY(plot);
    QTRY_VERIFY(plot->isVisible());
    QVERIFY(plot->isWindow());
    QVERIFY(!plot->isModal());
    QVERIFY(plot->minimumSize() != plot->maximumSize());
    // Beside the main window where the screen has room, else as far right as it goes.
    const QRect room = window->screen()->availableGeometry();
    if (window->frameGeometry().right() + 8 + plot->width() <= room.right())
        QVERIFY(plot->x() > window->frameGeometry().right());
    else
        QVERIFY(plot->x() + plot->width() <= room.right() + 1);
    // A second press brings the same window up.
    QCOMPARE(openPlot(*window), plot);
    // Closed, nothing of it stays: the next one starts empty.
    switchOn(*window);
    feed(*window, "5\n");
    QTRY_COMPARE((plot->settle(), plot->series().lineCount()), qint64(1));
    plot->close();
    QTRY_VERIFY(window->plotWindow.isNull());
    PlotWindow *again = openPlot(*window);
    QVERIFY(again);
    QCOMPARE(again->series().lineCount(), qint64(0));
    QCOMPARE(again->series().curveCount(), 0);
}

void PlotTest::deviceLinesBecomeNamedCurves()
{
    PtyWindow fixture;
    fixture.start();
    if (!fixture.isValid())
        QSKIP("no pseudo-terminal");
    Form1 &w = *fixture.window;
    w.show();
    // Stamps on: what the window adds to its lines is no value of the plot's.
    w.TimeStamp->setChecked(true);
    QVERIFY(fixture.openAndReceive(QStringLiteral("115200")));
    PlotWindow *plot = openPlot(w);
    QVERIFY(plot);
    const qint64 before = arrivalClockUs();
    QVERIFY(fixture.device->write("t=1 sin=0.5\r\nt=2 sin=0.75\r\n"));
    QTRY_COMPARE((plot->settle(), plot->series().lineCount()), qint64(2));
    const qint64 after = arrivalClockUs();
    const PlotSeries &series = plot->series();
    QCOMPARE(series.curveCount(), 2);
    QCOMPARE(series.curve(0).name(), QStringLiteral("t"));
    QCOMPARE(series.curve(1).name(), QStringLiteral("sin"));
    QCOMPARE(series.curve(1).value(0), 0.5);
    QCOMPARE(series.curve(1).value(1), 0.75);
    QCOMPARE(series.curve(0).value(1), 2.0);
    // Timed at their arrival, the two of a line alike.
    QVERIFY(series.curve(1).timeUs(0) >= before && series.curve(1).timeUs(1) <= after);
    QCOMPARE(series.curve(0).timeUs(1), series.curve(1).timeUs(1));
    QTRY_VERIFY(w.textBox2->text().contains(QStringLiteral(">t=2 sin=0.75")));
    // The legend names them, for assistive technology too.
    plot->settle();
    QVERIFY(plot->legendEntry(QStringLiteral("sin")));
    QCOMPARE(plot->legendEntry(QStringLiteral("sin"))->accessibleName(), QStringLiteral("sin"));
    QVERIFY(plot->legendEntry(QStringLiteral("t")));
    // Whichever view is shown.
    w.HexBox->setChecked(true);
    QVERIFY(fixture.device->write("t=3 sin=1\r\n"));
    QTRY_COMPARE((plot->settle(), series.lineCount()), qint64(3));
    QCOMPARE(series.curve(1).value(2), 1.0);
    // At the separator in force: a semicolon ends lines from now on.
    w.HexBox->setChecked(false);
    w.textBox4->setText(QStringLiteral("59"));
    QVERIFY(fixture.device->write("sin=2;sin=3;"));
    QTRY_COMPARE((plot->settle(), series.lineCount()), qint64(5));
    QCOMPARE(series.curve(1).value(4), 3.0);
}

void PlotTest::captureAndViewUnchanged()
{
    const QByteArray lines = "a=1 b=2\ntext\n3,4,5\nx";
    QByteArray withoutPlot;
    QString viewWithout;
    {
        auto window = makeWindow();
        window->TimeStamp->setChecked(false);
        switchOn(*window);
        feed(*window, lines);
        withoutPlot = captured();
        viewWithout = window->textBox2->text();
    }
    auto window = makeWindow();
    window->TimeStamp->setChecked(false);
    switchOn(*window);
    PlotWindow *plot = openPlot(*window);
    QVERIFY(plot);
    feed(*window, lines);
    plot->settle();
    // Save Buffer writes the capture: the same bytes, the same lines shown.
    QCOMPARE(captured(), withoutPlot);
    QCOMPARE(captured(), QByteArray("a=1 b=2\r\ntext\r\n3,4,5\r\nx"));
    QCOMPARE(window->textBox2->text(), viewWithout);
    QCOMPARE(plot->series().lineCount(), qint64(2));
    QCOMPARE(plot->series().curveCount(), 5);
    // The receive switch off: nothing reaches the plot either.
    window->button4_Click();
    feed(*window, "\n9\n");
    plot->settle();
    QCOMPARE(plot->series().lineCount(), qint64(2));
}

void PlotTest::fullCaptureKeepsPlotting()
{
    auto window = makeWindow();
    window->TimeStamp->setChecked(false);
    switchOn(*window);
    PlotWindow *plot = openPlot(*window);
    QVERIFY(plot);
    const QByteArray line = QByteArray(97, 'x') + " 1\n";
    feed(*window, line.repeated(Form1::FillLimit / line.size() + 1));
    QCOMPARE(Form1::PufferIstVoll, quint8(1));
    plot->settle();
    const qint64 before = plot->series().lineCount();
    const quint32 fill = Form1::StelleInEmpfangsDatenPuffer;
    feed(*window, "v=42\n");
    plot->settle();
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, fill);
    QCOMPARE(plot->series().lineCount(), before + 1);
    const PlotCurve &v = plot->series().curve(plot->series().curveIndex(QStringLiteral("v")));
    QCOMPARE(v.value(0), 42.0);
    // Clear Buffer clears the plot too, and its line in progress.
    feed(*window, "v=");
    QTest::mouseClick(window->Clearing, Qt::LeftButton);
    plot->settle();
    QCOMPARE(plot->series().curveCount(), 0);
    QCOMPARE(plot->series().lineCount(), qint64(0));
    feed(*window, "7\n");
    plot->settle();
    QCOMPARE(plot->series().curveCount(), 1);
    QCOMPARE(plot->series().curve(0).name(), QStringLiteral("1"));
}

void PlotTest::pauseHoldsThePicture()
{
    auto plot = plotWith(30);
    PlotCanvas *canvas = plot->canvas();
    QTest::mouseClick(plot->pauseButton, Qt::LeftButton);
    QVERIFY(plot->isPaused());
    QVERIFY(!plot->isLive());
    const QImage held = canvas->grab().toImage();
    const qint64 from = canvas->fromUs();
    const qint64 to = canvas->toUs();
    for (int i = 0; i < 20; ++i)
        give(*plot, "v=" + QByteArray::number(1000 + i) + '\n', qint64(31 + i) * 1000000);
    plot->settle();
    // The values are kept; the picture is as it was, also when drawn again.
    QCOMPARE(plot->series().curve(0).size(), qint64(50));
    canvas->repaint();
    QCOMPARE(canvas->fromUs(), from);
    QCOMPARE(canvas->toUs(), to);
    QCOMPARE(canvas->grab().toImage(), held);
    // Released, it follows the newest values again.
    QTest::mouseClick(plot->pauseButton, Qt::LeftButton);
    QVERIFY(plot->isLive());
    QCOMPARE(canvas->toUs(), qint64(50) * 1000000);
    canvas->repaint();
    QVERIFY(canvas->grab().toImage() != held);
    QVERIFY(canvas->shownMax() >= 1019);
}

void PlotTest::timeWindow_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<qint64>("spanUs");
    QTest::newRow("10 s") << "10 s" << qint64(10000000);
    QTest::newRow("1 min") << "1 min" << qint64(60000000);
    QTest::newRow("10 min") << "10 min" << qint64(600000000);
    // All that is kept: from the first value (at 1 s) to the last (at 1200 s).
    QTest::newRow("All") << "All" << qint64(1199000000);
}

void PlotTest::timeWindow()
{
    QFETCH(QString, choice);
    QFETCH(qint64, spanUs);
    auto plot = plotWith(1200);
    plot->timeWindow->setCurrentText(choice);
    QCOMPARE(plot->timeWindow->currentText(), choice);
    const PlotCanvas *canvas = plot->canvas();
    QCOMPARE(canvas->toUs(), qint64(1200) * 1000000);
    QCOMPARE(canvas->toUs() - canvas->fromUs(), spanUs);
    // The values fitted are those in view: the newest second's value is 1199.
    plot->canvas()->repaint();
    const double inView = double(spanUs / 1000000);
    QVERIFY2(canvas->shownMin() <= 1199 - inView &&
                 canvas->shownMin() > 1199 - inView - 0.1 * (inView + 1) - 1,
             qPrintable(QString::number(canvas->shownMin())));
    QVERIFY(canvas->shownMax() >= 1199);
    // It follows what arrives.
    give(*plot, "v=5000\n", qint64(1300) * 1000000);
    plot->settle();
    QCOMPARE(canvas->toUs(), qint64(1300) * 1000000);
}

void PlotTest::wheelDragAndHome()
{
    auto plot = plotWith(100);
    PlotCanvas *canvas = plot->canvas();
    const QRect r = canvas->plotRect();
    const qint64 span = canvas->toUs() - canvas->fromUs();
    // The wheel over the middle zooms in about it.
    const QPoint middle = r.center();
    QWheelEvent in(middle, canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &in);
    QVERIFY(!plot->isLive());
    const qint64 zoomed = canvas->toUs() - canvas->fromUs();
    QVERIFY2(qAbs(double(zoomed) - 0.8 * double(span)) < 0.01 * double(span),
             qPrintable(QString::number(zoomed)));
    // Held where it was put while values arrive.
    const qint64 to = canvas->toUs();
    give(*plot, "v=1\n", qint64(200) * 1000000);
    plot->settle();
    QCOMPARE(canvas->toUs(), to);
    // A drag to the right shows earlier times.
    QTest::mousePress(canvas, Qt::LeftButton, {}, middle);
    QTest::mouseMove(canvas, middle + QPoint(r.width() / 4, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, middle + QPoint(r.width() / 4, 0));
    QVERIFY(canvas->toUs() < to - zoomed / 5);
    QCOMPARE(canvas->toUs() - canvas->fromUs(), zoomed);
    // Home: the newest values with the window chosen.
    QTest::mouseClick(plot->homeButton, Qt::LeftButton);
    QVERIFY(plot->isLive());
    QCOMPARE(canvas->toUs(), qint64(200) * 1000000);
    QCOMPARE(canvas->fromUs(), qint64(1) * 1000000);
}

void PlotTest::fixedValueRange()
{
    auto plot = plotWith(10);
    QVERIFY(!plot->rangeMin->isEnabled());
    plot->valueRange->setCurrentText(QStringLiteral("Fixed"));
    QVERIFY(plot->rangeMin->isEnabled());
    plot->rangeMin->setText(QStringLiteral("-5"));
    plot->rangeMax->setText(QStringLiteral("20"));
    plot->canvas()->repaint();
    QCOMPARE(plot->canvas()->shownMin(), -5.0);
    QCOMPARE(plot->canvas()->shownMax(), 20.0);
    // A range not yet typed whole leaves it as it was.
    plot->rangeMax->setText(QStringLiteral("-"));
    plot->canvas()->repaint();
    QCOMPARE(plot->canvas()->shownMax(), 20.0);
    plot->valueRange->setCurrentText(QStringLiteral("Fit"));
    plot->canvas()->repaint();
    QVERIFY(plot->canvas()->shownMin() < 0.5 && plot->canvas()->shownMax() > 8.5);
    QVERIFY(plot->canvas()->shownMax() < 10);
}

void PlotTest::legendHidesACurve()
{
    auto plot = std::make_unique<PlotWindow>();
    give(*plot, "small=1 big=1000\nsmall=2 big=2000\n", 1000000);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    plot->settle();
    QCheckBox *big = plot->legendEntry(QStringLiteral("big"));
    QVERIFY(big && big->isChecked());
    plot->canvas()->repaint();
    QVERIFY(plot->canvas()->shownMax() >= 2000);
    QTest::mouseClick(big, Qt::LeftButton, {}, QPoint(4, big->height() / 2));
    QVERIFY(!big->isChecked());
    plot->canvas()->repaint();
    // The fit follows the curves shown.
    QVERIFY(plot->canvas()->shownMax() < 3);
    QVERIFY(!plot->canvas()->isShown(1));
}

void PlotTest::readingUnderTheMouse()
{
    auto plot = std::make_unique<PlotWindow>();
    give(*plot, "a=1 b=10\n", 1000000);
    give(*plot, "a=2\n", 2000000);
    give(*plot, "a=3 b=30\n", 3000000);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    plot->settle();
    const PlotCanvas *canvas = plot->canvas();
    const QRect r = canvas->plotRect();
    // Just past the middle (2 s): a's value there, and b's last one before it.
    const QStringList reading = canvas->readingAt(r.left() + r.width() / 2 + 1);
    QCOMPARE(reading.size(), 3);
    QVERIFY(reading[0].startsWith(QStringLiteral("1.0")));
    QCOMPARE(reading[1], QStringLiteral("a: 2"));
    QCOMPARE(reading[2], QStringLiteral("b: 10"));
    QCOMPARE(canvas->readingAt(r.right()).last(), QStringLiteral("b: 30"));
    QVERIFY(canvas->readingAt(r.left() - 5).isEmpty());
}

void PlotTest::csvSavedByteForByte()
{
    auto plot = std::make_unique<PlotWindow>();
    give(*plot, "time,temp,hum\n", 500);
    give(*plot, "0,21.5,40\n", 1000000);
    give(*plot, "1,21.75\nhum: 41", 1250000);
    give(*plot, "\n", 3000000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.csv"));
    QCOMPARE(plot->saveCsv(path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("time,time,temp,hum\n"
                                        "0.000000,0,21.5,40\n"
                                        "0.250000,1,21.75,\n"
                                        "2.000000,,,41\n"));
    // A save that cannot be made says why.
    QVERIFY(!plot->saveCsv(dir.filePath(QStringLiteral("no/such/folder.csv"))).isEmpty());
}

void PlotTest::pictureSaved()
{
    auto plot = plotWith(20);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.png"));
    QCOMPARE(plot->savePicture(path), QString());
    QImage picture;
    QVERIFY(picture.load(path, "PNG"));
    // The plot and its legend as shown.
    QVERIFY(picture.width() > plot->canvas()->width());
    QVERIFY(picture.height() >= plot->canvas()->height());
}

namespace {

// Every name in `root` with what it is and, for a regular file, its contents.
QStringList entriesOf(const QString &root)
{
    QStringList entries;
    const QDir dir(root);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        QString entry = name + u' ' + kindOf(path);
        QFile file(path);
        if (kindOf(path) == u"file" && file.open(QIODevice::ReadOnly))
            entry += u' ' + QString::number(qHash(file.readAll()));
        entries << entry;
    }
    return entries;
}

QString systemWord(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A device that is full, where a mistake cannot lose the system's own: a node of the test's own
// in `root` where it may make one, else /dev/full, which then cannot be replaced either. Named
// as devices are, without an extension. Empty when neither is safe.
QString fullDevice(const QString &root)
{
    if (::geteuid() != 0)
        return QStringLiteral("/dev/full");
    const QString node = root + QStringLiteral("/full");
    if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        return QString();
    return node;
}

// A plot holding more values than a pipe holds, so a FIFO's reader has to take the CSV while
// it is written.
std::unique_ptr<PlotWindow> plotWithManyValues()
{
    auto plot = std::make_unique<PlotWindow>();
    QByteArray lines;
    for (int i = 0; i < 20000; ++i)
        lines += "v=" + QByteArray::number(i) + '\n';
    give(*plot, lines, 1000000);
    plot->settle();
    return plot;
}

} // namespace

void PlotTest::csvSavedOntoWhatIsThere_data()
{
    QTest::addColumn<QString>("target");  // what the chosen name is
    QTest::addColumn<QString>("failure"); // the reason the save gives, "" when it is written

    const QString none;
    QTest::newRow("link to a regular file") << "link file" << none;
    QTest::newRow("link to a name not there yet") << "link missing" << none;
    QTest::newRow("FIFO with a reader") << "fifo" << none;
    QTest::newRow("link to a FIFO") << "link fifo" << none;
    QTest::newRow("device that is full") << "full" << systemWord(ENOSPC);
    QTest::newRow("link to a device that is full") << "link full" << systemWord(ENOSPC);
    // These fail for root too.
    QTest::newRow("folder that is a regular file") << "not a folder" << systemWord(ENOTDIR);
    // Root is told there is no such name, anyone else that it may not make one.
    QTest::newRow("folder of the system's own") << "proc" << systemWord(ENOENT);
    // Root writes there all the same.
    QTest::newRow("folder without write permission") << "locked" << systemWord(EACCES);
}

void PlotTest::csvSavedOntoWhatIsThere()
{
    QFETCH(QString, target);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    const bool viaLink = target.startsWith(u"link ");
    const QString kind = target.section(u' ', -1);
    QString node = root + QStringLiteral("/values.csv"); // where the bytes are to go
    std::optional<FifoReader> reader;
    if (kind == u"file") {
        QFile old(node);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(old.write("old contents") > 0);
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(node).constData(), 0600), 0);
        reader.emplace(node);
        QVERIFY(reader->isOpen());
    } else if (kind == u"full") {
        node = fullDevice(root);
        if (node.isEmpty())
            QSKIP("no device node of the test's own can be made here");
    } else if (target == u"not a folder") {
        QFile file(root + QStringLiteral("/file.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        node = file.fileName() + QStringLiteral("/values.csv");
    } else if (target == u"proc") {
        node = QStringLiteral("/proc/values.csv");
    } else if (target == u"locked") {
        if (::geteuid() == 0)
            QSKIP("root writes into a folder without write permission");
        QVERIFY(QDir(root).mkdir(QStringLiteral("locked")));
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/locked"),
                                      QFile::ReadOwner | QFile::ExeOwner));
        node = root + QStringLiteral("/locked/values.csv");
    }
    QString name = node;
    if (viaLink) {
        name = root + QStringLiteral("/link.csv");
        // Relative where it can be, as links often are: it is followed from the link's folder.
        const QByteArray to = node.startsWith(root) ? QFile::encodeName(QFileInfo(node).fileName())
                                                    : QFile::encodeName(node);
        QCOMPARE(::symlink(to.constData(), QFile::encodeName(name).constData()), 0);
    }
    const QString nodeKind = kindOf(node);
    const ino_t nodeInode = inodeOf(node);
    const QStringList before = entriesOf(root);

    auto plot = plotWithManyValues();
    const QByteArray csv = plot->series().toCsv();
    QVERIFY(csv.size() > 4 * 65536);
    const QString reason = plot->saveCsv(name);
    if (target == u"proc" && ::geteuid() != 0)
        QCOMPARE(reason, systemWord(EACCES));
    else
        QCOMPARE(reason, failure);

    // The name stays what it was (a link stays a link); a FIFO or a device is written where it
    // is, a regular file replaced whole, and nothing else appears.
    if (viaLink)
        QCOMPARE(kindOf(name), QStringLiteral("link"));
    if (kind == u"fifo" || kind == u"full") {
        QCOMPARE(kindOf(node), nodeKind);
        QCOMPARE(inodeOf(node), nodeInode);
    }
    if (reader)
        QVERIFY(reader->finish() == csv);
    if (!failure.isEmpty()) {
        QCOMPARE(entriesOf(root), before);
        QCOMPARE(kindOf(node), nodeKind);
        return;
    }
    if (kind == u"file" || kind == u"missing") {
        QFile saved(node);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == csv);
        QCOMPARE(kindOf(node), QStringLiteral("file"));
        QStringList expected = before;
        expected.removeIf([](const QString &e) { return e.startsWith(u"values.csv "); });
        expected << QStringLiteral("values.csv file ") + QString::number(qHash(csv));
        expected.sort();
        QCOMPARE(entriesOf(root), expected);
    } else {
        QCOMPARE(entriesOf(root), before);
    }
}

void PlotTest::saveFailureSaid_data()
{
    QTest::addColumn<bool>("picture"); // Save picture, else Save CSV
    QTest::newRow("CSV") << false;
    QTest::newRow("picture") << true;
}

void PlotTest::saveFailureSaid()
{
    QFETCH(bool, picture);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString full = fullDevice(dir.path());
    if (full.isEmpty())
        QSKIP("no device node of the test's own can be made here");
    auto plot = plotWith(5);
    QPushButton *button = picture ? plot->savePictureButton : plot->saveCsvButton;
    const QString what = picture ? QStringLiteral("Picture") : QStringLiteral("CSV");
    const auto save = [&](const QStringList &steps) {
        DialogScript script(steps, nullptr, dir.path());
        button->click();
        QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join(u"; ")));
        QCOMPARE(script.remaining(), QStringList());
    };

    // The name is there: the dialog asks before it is replaced.
    save({QStringLiteral("name ") + full, QStringLiteral("Yes")});
    QVERIFY2(plot->statusText().endsWith(
                 QStringLiteral("; %1 not saved: %2").arg(what, systemWord(ENOSPC))),
             qPrintable(plot->statusText()));
    QCOMPARE(kindOf(full), QStringLiteral("char"));

    // A save that is made says nothing more, and the failure before is no longer said.
    const QString good =
        dir.filePath(picture ? QStringLiteral("plot.png") : QStringLiteral("values.csv"));
    save({QStringLiteral("name ") + good});
    QVERIFY2(!plot->statusText().contains(QStringLiteral("not saved")),
             qPrintable(plot->statusText()));
    QCOMPARE(kindOf(good), QStringLiteral("file"));
    QVERIFY(QFileInfo(good).size() > 0);
}

void PlotTest::dialogNameAsTyped_data()
{
    QTest::addColumn<QString>("there");     // what is there before: "", "fifo" or "file"
    QTest::addColumn<QString>("typed");     // the name typed into the dialog
    QTest::addColumn<QStringList>("asked"); // the questions asked, answered with Yes
    QTest::addColumn<QString>("written");   // the name the CSV went to

    const QStringList none;
    QTest::newRow("new name") << ""
                              << "values" << none << "values.csv";
    QTest::newRow("new name with its own extension") << ""
                                                     << "values.txt" << none << "values.txt";
    QTest::newRow("FIFO named without an extension")
        << "fifo"
        << "pipe" << QStringList{QStringLiteral("pipe already exists.")} << "pipe";
    QTest::newRow("file named without an extension")
        << "file"
        << "values" << QStringList{QStringLiteral("values already exists.")} << "values";
    // The extension is added, and the file it then names is not replaced unasked.
    QTest::newRow("new name whose file with the extension is there")
        << "file"
        << "values" << QStringList{QStringLiteral("values.csv already exists.")} << "values.csv";
}

void PlotTest::dialogNameAsTyped()
{
    QFETCH(QString, there);
    QFETCH(QString, typed);
    QFETCH(QStringList, asked);
    QFETCH(QString, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(written);
    std::optional<FifoReader> reader;
    if (there == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        reader.emplace(target);
        QVERIFY(reader->isOpen());
    } else if (there == u"file") {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(old.write("old contents") > 0);
    }
    const QString kind = kindOf(target);

    auto plot = plotWithManyValues();
    const QByteArray csv = plot->series().toCsv();
    QStringList steps{QStringLiteral("name ") + typed};
    for (qsizetype i = 0; i < asked.size(); ++i)
        steps << QStringLiteral("Yes");
    DialogScript script(steps, nullptr, dir.path());
    plot->saveCsvButton->click();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join(u"; ")));
    QCOMPARE(script.remaining(), QStringList());
    QCOMPARE(script.prompts.size(), asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i)
        QVERIFY2(script.prompts[i].startsWith(asked[i]), qPrintable(script.prompts[i]));
    QVERIFY2(!plot->statusText().contains(QStringLiteral("not saved")),
             qPrintable(plot->statusText()));

    // Written there, and nowhere else.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{written});
    if (reader) {
        QCOMPARE(kindOf(target), kind);
        QVERIFY(reader->finish() == csv);
    } else {
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == csv);
    }
}

void PlotTest::droppedPointsSaid()
{
    auto plot = std::make_unique<PlotWindow>(nullptr, qint64(PlotCurve::BlockPoints));
    plot->settle();
    QVERIFY(!plot->statusText().contains(QStringLiteral("dropped")));
    QByteArray lines;
    for (int i = 0; i < 3 * PlotCurve::BlockPoints; ++i)
        lines += QByteArray::number(i) + '\n';
    give(*plot, lines, 1000000);
    plot->settle();
    QVERIFY2(plot->statusText().contains(QStringLiteral("oldest points dropped")),
             qPrintable(plot->statusText()));
}

QTEST_MAIN(PlotTest)
#include "tst_plot.moc"
