// Console mode: keys typed in the receive view reach the device as a terminal sends them, the
// keys the view keeps never do, and the window's find key works from anywhere. The device is a
// pseudo-terminal; the test reads what the window sent.
#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/ConsoleInput.h"
#include "view/ConsoleKeys.h"
#include "view/FindBar.h"
#include "view/HexView.h"
#include "view/ReceiveView.h"
#include "view/TerminalView.h"
#include "view/ViewSwitch.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// Upper limit in milliseconds for waits on the device or the window. Such a wait ends as soon as
// its condition holds, so a large value costs time only when a test is about to fail.
constexpr int WaitMs = 10000;

using Mods = Qt::KeyboardModifiers;

// The least a further view of the receive area is: it shows nothing and holds no place of its
// own, and takes keys, find and focus from the window as the lines and the hex rows do.
class BlankView : public ReadingView {
public:
    // The base class takes the view's wording as six strings. No check here reads them, so they
    // only have to be present for the view to be built.
    explicit BlankView(QWidget *parent)
        : ReadingView({"older", "newest", "newest", "1 new", "%1 new", "copies"}, parent)
    {
    }
    // The view has no scroll position, so it constantly reports that it follows the newest data.
    // The overrides from here on are the smallest answers the base class accepts; none of them
    // handles a key, so the key handling tested with this view comes from ReadingView.
    bool isFollowing() const override { return true; }
    void scrollToNewest() override {}
    void scrollRows(qsizetype) override {}
    void selectAll() override {}
    bool hasSelection() const override { return false; }
    void copy() const override {}
    void setFindText(const QString &) override {}
    void findOlder() override {}
    void findNewer() override {}
    void setFilter(bool) override {}
    QString findCountText() const override { return {}; }

protected:
    HeldPlace heldPlace() const override { return {}; }
    void holdAtAbove(qsizetype) override {}
    qsizetype pageRows() const override { return 1; }
    void findClosed() override {}
    void fontApplied() override {}
};

} // namespace

// QObject has to stay the first base, because moc requires it. The window and the device used in
// the tests come from the PtyWindow base. Each private slot without a _data suffix is a test,
// except init() and cleanup(); a slot named like a test plus _data fills its table of rows.
class ConsoleTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test runs init() and cleanup() around each row of a data-driven test, not just around
        // each function. No row therefore sees a tick box, port or text left behind by the row
        // before it.
        start();
        QVERIFY(isValid());
        window->show();
        // Only a widget in the active window can have the keyboard focus. Without this wait, the
        // hasFocus() checks and the window-wide shortcuts would depend on how quickly the platform
        // activates the window.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() { stop(); }

    void boxIsOffAtStartAndInItsPlace();
    void keyMapping_data();
    void keyMapping();
    void keyReachesDevice_data();
    void keyReachesDevice();
    void keyStaysHere_data();
    void keyStaysHere();
    void inputMethodText();
    void paste_data();
    void paste();
    void pasteShownAsSentKeysNot();
    void keysKeepOrderDuringLongSend();
    void stalledKeysReportAsSendDoes();
    void closedPortTakesNoKeys();
    void findFromSendBox();
    void shiftHomeEndExtendSelection();
    void frameShowsMode();
    void viewKeepsItsShortcuts_data();
    void viewKeepsItsShortcuts();
    void findActsOnShownView_data();
    void findActsOnShownView();
    void hexViewSendsKeys();
    void addedViewActsAsTheOthers();
    void editedEchoDrawnAsTheDeviceLeavesIt();
    void clickedViewBoxLeavesKeysWithTheBox();

private:
    ReceiveView *view() const { return window->textBox2; }
    // The view shown: the lines, or the hex rows with Hex ticked.
    ReadingView *showView(bool hex)
    {
        // The switch goes through the tick box, as a user does it, so the window's own handling of
        // the change is part of what the tests exercise.
        window->HexBox->setChecked(hex);
        ReadingView *shown = hex ? static_cast<ReadingView *>(window->hexView) : view();
        // QTRY_VERIFY leaves its function with a plain return, which does not compile in a
        // function that returns a pointer. The lambda returns void and takes that return, so after
        // a failed wait the failure is recorded and showView still returns the view.
        [&] { QTRY_VERIFY(shown->isVisible()); }();
        return shown;
    }
    // Sixty lines in the line view and sixty rows in the hex view, so both can scroll back.
    void fillViews()
    {
        for (int i = 0; i < 60; ++i) {
            const QByteArray line = "line " + QByteArray::number(i) + "\n";
            view()->prependLine(QString::fromLatin1(line.chopped(1)));
            window->hexView->rows().append(reinterpret_cast<const quint8 *>(line.constData()),
                                           int(line.size()), i * 1000, 10);
        }
        // The rows were added behind the view's back, directly in its store, so the view is told
        // once after the last of them.
        window->hexView->rowsChanged();
    }
    // Opens the port, ticks the box and gives the view the keyboard.
    void consoleOn()
    {
        // The port is opened before the box is ticked, and the focus comes last, so that the view
        // has the keyboard when the test sends its first key.
        openDevice(QStringLiteral("115200"));
        VERIFY_PORT_OPEN(*window);
        window->KeysToDevice->setChecked(true);
        view()->setFocus();
        // The checks in this helper return only from the helper. When one fails, the failure is
        // recorded but the calling test goes on to its next statement.
        QTRY_VERIFY(view()->hasFocus());
    }
    void setLineEnd(const QString &name)
    {
        // findText gives -1 for a name the list lacks, and setting -1 leaves nothing selected. The
        // comparison below then fails on the empty text, so a misspelt name in a data table cannot
        // pass unnoticed.
        window->LineEnd->setCurrentIndex(window->LineEnd->findText(name));
        QCOMPARE(window->LineEnd->currentText(), name);
    }
    // Every byte the device reads from now until `expected` came, then anything after it. The
    // window stays live meanwhile, as it is while a user types.
    QByteArray readExpected(qsizetype expected)
    {
        QByteArray got;
        const QDeadlineTimer deadline(WaitMs);
        while (got.size() < expected && !deadline.hasExpired()) {
            // The window writes to the port from its event loop. Without this call a send too big
            // for the pseudo-terminal's buffer would never continue, and the loop would run into
            // the deadline.
            QCoreApplication::processEvents();
            // The read asks for no more than is still missing, so the loop ends exactly at the
            // expected count, and surplus bytes are left for the read at the end.
            got += device->read(expected - got.size(), 10);
        }
        // Gives the window time to write bytes it should not have sent, which are then appended to
        // the result. Comparing with the exact bytes thus also proves that nothing extra came.
        // With expected = 0 the loop is skipped, and the result is whatever arrives in this last
        // stretch.
        QTest::qWait(50);
        return got + device->readAll(100);
    }
};

void ConsoleTest::boxIsOffAtStartAndInItsPlace()
{
    QCheckBox *box = window->KeysToDevice;
    QVERIFY(!box->isChecked());
    QVERIFY(!window->consoleInput->isOn());
    QCOMPARE(box->accessibleName(), QStringLiteral("Keys to device"));
    QVERIFY(box->toolTip().contains(QStringLiteral("Ctrl+Shift+K")));
    // After the RECIVE group's controls in the tab order: the switch and the row gap beside it.
    QCOMPARE(window->RowGap->nextInFocusChain(), box);
    // Below the RECIVE group, left of the row's other controls, following the bottom edge.
    const QRect place = box->geometry();
    // Design units: x 372 to 478, the row below the group; the window is at its design size.
    const double unit = window->width() / 727.0;
    QVERIFY(place.top() > window->groupBox2->geometry().bottom());
    QVERIFY(place.bottom() < window->height());
    QCOMPARE(place.left(), qRound(372 * unit));
    QVERIFY2(place.right() < qRound(478 * unit), qPrintable(QString::number(place.right())));
    // The window grows by 40 across and 60 down, but the box may move only by the 60. It keeps its
    // distance to the left and bottom edges, and its size. The comparison retries because the new
    // layout may come with a later event.
    window->resize(window->size() + QSize(40, 60));
    QTRY_COMPARE(box->geometry(), place.translated(0, 60));
    // Its shortcut works from anywhere in the window, both ways.
    window->comboBox2->setFocus();
    QTRY_VERIFY(window->comboBox2->hasFocus());
    // No port has been opened in this test, so the mode can be turned on without one. The shortcut
    // must also have moved the keyboard from the combo box to the view by the time keyClick
    // returns, as the checks below do not retry.
    QTest::keyClick(window->comboBox2, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(box->isChecked());
    QVERIFY(window->consoleInput->isOn());
    QVERIFY(view()->hasFocus());
    // The same shortcut from inside the view, now in console mode. Here the view is a place where
    // Ctrl with a letter normally goes to the device, so this works only because the view keeps
    // the combination.
    QTest::keyClick(view(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!box->isChecked());
}

void ConsoleTest::keyMapping_data()
{
    // Keys a test cannot type through the window as easily: the mapping itself, with what the
    // view keeps.
    QTest::addColumn<int>("key");
    QTest::addColumn<Mods>("mods");
    // Empty in each row of this table: the result has to come from the key and its modifiers
    // alone, as some platforms deliver no text with Ctrl.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("bytes");

    using ConsoleKeys::Action;
    const Mods ctrl(Qt::ControlModifier);
    const Mods ctrlShift(Qt::ControlModifier | Qt::ShiftModifier);
    const int send = int(Action::Send);
    // The NUL byte is built with a count, because QByteArray made from the literal "\0" stops at
    // the terminator and would be empty. Expecting an empty array here would mean that nothing is
    // sent.
    QTest::newRow("Ctrl+@") << int(Qt::Key_At) << ctrlShift << "" << send << QByteArray(1, '\0');
    // Ctrl+2 makes the same NUL as Ctrl+@, so it can be typed without Shift.
    QTest::newRow("Ctrl+2") << int(Qt::Key_2) << ctrl << "" << send << QByteArray(1, '\0');
    // Control characters are the low five bits of the character: '^' is 0x5E, and 0x5E & 0x1F is
    // 0x1E. In the same way '_' (0x5F) gives 0x1F in the next row.
    QTest::newRow("Ctrl+^") << int(Qt::Key_AsciiCircum) << ctrlShift << "" << send
                            << QByteArray("\x1e");
    QTest::newRow("Ctrl+_") << int(Qt::Key_Underscore) << ctrlShift << "" << send
                            << QByteArray("\x1f");
    // The exception to the low five bits: '?' is 0x3F, which would give 0x1F, but Ctrl+? stands
    // for DEL, 0x7F.
    QTest::newRow("Ctrl+?") << int(Qt::Key_Question) << ctrlShift << "" << send
                            << QByteArray("\x7f");
    // Shift makes no difference for a letter the view has no use for: Ctrl+Shift+A is sent as
    // 0x01, just like Ctrl+A.
    QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << ctrlShift << "" << send
                                  << QByteArray("\x01");
    // Ctrl turns Backspace into BS, 0x08. Without Ctrl the key sends DEL, 0x7F, so both codes can
    // be typed.
    QTest::newRow("Ctrl+Backspace")
        << int(Qt::Key_Backspace) << ctrl << "" << send << QByteArray("\b");
    // Alt puts an ESC before what the key sends anyway. The CR after it is the line end that
    // keyMapping() passes in.
    QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << Mods(Qt::AltModifier) << "" << send
                               << QByteArray("\x1b\r");
    // The arrow on the keypad sends the same sequence as the ordinary one; the keypad modifier
    // must not turn it into another key.
    QTest::newRow("keypad Up") << int(Qt::Key_Up) << Mods(Qt::KeypadModifier) << "" << send
                               << QByteArray("\x1b[A");
    // A digit with no control code gives the action Nothing and no bytes, rather than falling back
    // to a plain "1".
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << "" << int(Action::Nothing) << QByteArray();
    QTest::newRow("Control alone")
        << int(Qt::Key_Control) << ctrl << "" << int(Action::Nothing) << QByteArray();
    // From here on the rows have an action other than Send and yet list bytes. bytesFor() does not
    // ask whether the view keeps the key: Ctrl+Shift+C still maps to 0x03, and only actionFor()
    // stops it from being sent.
    QTest::newRow("Ctrl+Shift+C") << int(Qt::Key_C) << ctrlShift << "" << int(Action::Copy)
                                  << QByteArray("\x03");
    QTest::newRow("Ctrl+Shift+V") << int(Qt::Key_V) << ctrlShift << "" << int(Action::Paste)
                                  << QByteArray("\x16");
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << Mods(Qt::ShiftModifier) << ""
                                  << int(Action::Paste) << QByteArray("\x1b[2~");
    // The newest line is on top, so paging up leads to newer data and paging down to older data.
    // That is the reverse of a terminal that adds lines at the bottom.
    QTest::newRow("Shift+PageUp") << int(Qt::Key_PageUp) << Mods(Qt::ShiftModifier) << ""
                                  << int(Action::ScrollNewer) << QByteArray("\x1b[5~");
    QTest::newRow("Shift+PageDown") << int(Qt::Key_PageDown) << Mods(Qt::ShiftModifier) << ""
                                    << int(Action::ScrollOlder) << QByteArray("\x1b[6~");
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << ctrl << "" << int(Action::FocusNext)
                              << QByteArray("\t");
    // Qt reports Tab with Shift as Key_Backtab, so this is the usual form of Ctrl+Shift+Tab. The
    // form with Key_Tab and Shift is sent to the view in keyStaysHere().
    QTest::newRow("Ctrl+Shift+Backtab") << int(Qt::Key_Backtab) << ctrlShift << ""
                                        << int(Action::FocusPrevious) << QByteArray("\x1b[Z");
    QTest::newRow("Ctrl+Shift+F") << int(Qt::Key_F) << ctrlShift << "" << int(Action::Find)
                                  << QByteArray("\x06");
    QTest::newRow("Ctrl+Shift+K") << int(Qt::Key_K) << ctrlShift << "" << int(Action::Toggle)
                                  << QByteArray("\x0b");
}

void ConsoleTest::keyMapping()
{
    QFETCH(int, key);
    QFETCH(Mods, mods);
    QFETCH(QString, text);
    QFETCH(int, action);
    QFETCH(QByteArray, bytes);

    // The enum is compared as an int because the table's column is an int, so a failure prints the
    // two numbers.
    QCOMPARE(int(ConsoleKeys::actionFor(key, mods, text)), action);
    // The bytes the key would make were it not kept by the view.
    QCOMPARE(ConsoleKeys::bytesFor(key, mods, text, QByteArrayLiteral("\r")), bytes);
}

void ConsoleTest::keyReachesDevice_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Mods>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QByteArray>("bytes");

    // The line end for rows in which Enter plays no part. LF differs from the CR that Qt supplies
    // as the text of Enter, so a key that wrongly sends that text is noticed.
    const QString lf = QStringLiteral("LF");
    QTest::newRow("a") << int(Qt::Key_A) << Mods() << "a" << lf << QByteArray("a");
    QTest::newRow("Shift+Z") << int(Qt::Key_Z) << Mods(Qt::ShiftModifier) << "Z" << lf
                             << QByteArray("Z");
    QTest::newRow("space") << int(Qt::Key_Space) << Mods() << " " << lf << QByteArray(" ");
    QTest::newRow("=") << int(Qt::Key_Equal) << Mods() << "=" << lf << QByteArray("=");
    QTest::newRow("keypad 7") << int(Qt::Key_7) << Mods(Qt::KeypadModifier) << "7" << lf
                              << QByteArray("7");
    // Text goes out as UTF-8, whatever the key: U+00E4 becomes the two bytes C3 A4, and the euro
    // sign in the next row becomes three.
    QTest::newRow("ä") << int(Qt::Key_Adiaeresis) << Mods() << QStringLiteral("ä") << lf
                       << QByteArray("\xc3\xa4");
    QTest::newRow("€") << 0x20AC << Mods() << QStringLiteral("€") << lf
                       << QByteArray("\xe2\x82\xac");
    // After a dead key the key code says nothing, so the text is the only source for the bytes. A
    // mapping that gave up on Key_unknown would lose such characters.
    QTest::newRow("dead key composed ê")
        << int(Qt::Key_unknown) << Mods() << QStringLiteral("ê") << lf << QByteArray("\xc3\xaa");
    // The text that comes with Enter is CR in these rows, but the bytes follow the chosen line
    // end, so the text has to be ignored for this key.
    QTest::newRow("Enter, LF") << int(Qt::Key_Return) << Mods() << "\r" << lf << QByteArray("\n");
    QTest::newRow("Enter, CR") << int(Qt::Key_Return) << Mods() << "\r"
                               << "CR" << QByteArray("\r");
    QTest::newRow("Enter, CR LF") << int(Qt::Key_Return) << Mods() << "\r"
                                  << "CR LF" << QByteArray("\r\n");
    // With no line end chosen, Enter still sends a CR. Otherwise the key would do nothing, and a
    // command typed at the device could never be completed.
    QTest::newRow("Enter, none") << int(Qt::Key_Return) << Mods() << "\r"
                                 << "none" << QByteArray("\r");
    QTest::newRow("keypad Enter, CR LF") << int(Qt::Key_Enter) << Mods(Qt::KeypadModifier) << "\r"
                                         << "CR LF" << QByteArray("\r\n");
    // Qt gives BS as the text, but DEL, 0x7F, is what must be sent. As with Enter, the key takes
    // precedence over its text.
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << Mods() << "\b" << lf
                               << QByteArray("\x7f");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << Mods() << "\t" << lf << QByteArray("\t");
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << Mods(Qt::ShiftModifier) << "" << lf
                               << QByteArray("\x1b[Z");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << Mods() << "\x1b" << lf << QByteArray("\x1b");
    // Ctrl with each letter, counted from A = 1: C gives 3 and Z gives 26. This includes letters
    // that are shortcuts elsewhere, such as Ctrl+F. Ctrl+M gives 13, a CR that must arrive
    // unchanged although the line end chosen is LF.
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) {
        const QString name = QStringLiteral("Ctrl+%1").arg(QChar(k));
        QTest::newRow(qPrintable(name))
            << k << Mods(Qt::ControlModifier) << QString(QChar(k - Qt::Key_A + 1)) << lf
            << QByteArray(1, char(k - Qt::Key_A + 1));
    }
    QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << Mods(Qt::ControlModifier) << "" << lf
                                << QByteArray(1, '\0');
    QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << Mods(Qt::ControlModifier) << "" << lf
                            << QByteArray("\x1b");
    QTest::newRow("Ctrl+\\") << int(Qt::Key_Backslash) << Mods(Qt::ControlModifier) << "" << lf
                             << QByteArray("\x1c");
    QTest::newRow("Ctrl+]") << int(Qt::Key_BracketRight) << Mods(Qt::ControlModifier) << "" << lf
                            << QByteArray("\x1d");
    // The literal is split because a hex escape takes every hex digit that follows it. Written as
    // one piece, "\x1bb" would be read as a single number instead of ESC and 'b'.
    QTest::newRow("Alt+b") << int(Qt::Key_B) << Mods(Qt::AltModifier) << "b" << lf
                           << QByteArray("\x1b"
                                         "b");
    // Keys without a character, each with the sequence a terminal sends for it. The numbers of the
    // function keys are not consecutive: F5 is 15 and F6 is 17, F10 is 21 and F11 is 23, so they
    // cannot be computed from the key code.
    const struct {
        const char *name;
        int key;
        const char *bytes;
    } sequences[] = {
        {"Up", Qt::Key_Up, "\x1b[A"},          {"Down", Qt::Key_Down, "\x1b[B"},
        {"Right", Qt::Key_Right, "\x1b[C"},    {"Left", Qt::Key_Left, "\x1b[D"},
        {"Home", Qt::Key_Home, "\x1b[H"},      {"End", Qt::Key_End, "\x1b[F"},
        {"Insert", Qt::Key_Insert, "\x1b[2~"}, {"Delete", Qt::Key_Delete, "\x1b[3~"},
        {"PageUp", Qt::Key_PageUp, "\x1b[5~"}, {"PageDown", Qt::Key_PageDown, "\x1b[6~"},
        {"F1", Qt::Key_F1, "\x1bOP"},          {"F2", Qt::Key_F2, "\x1bOQ"},
        {"F3", Qt::Key_F3, "\x1bOR"},          {"F4", Qt::Key_F4, "\x1bOS"},
        {"F5", Qt::Key_F5, "\x1b[15~"},        {"F6", Qt::Key_F6, "\x1b[17~"},
        {"F7", Qt::Key_F7, "\x1b[18~"},        {"F8", Qt::Key_F8, "\x1b[19~"},
        {"F9", Qt::Key_F9, "\x1b[20~"},        {"F10", Qt::Key_F10, "\x1b[21~"},
        {"F11", Qt::Key_F11, "\x1b[23~"},      {"F12", Qt::Key_F12, "\x1b[24~"},
    };
    for (const auto &s : sequences)
        QTest::newRow(s.name) << s.key << Mods() << "" << lf << QByteArray(s.bytes);
}

void ConsoleTest::keyReachesDevice()
{
    QFETCH(int, key);
    QFETCH(Mods, mods);
    QFETCH(QString, text);
    QFETCH(QString, lineEnd);
    QFETCH(QByteArray, bytes);

    consoleOn();
    setLineEnd(lineEnd);
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    // sendKeyEvent takes the text separately from the key, which keyClick does not. Rows such as
    // Enter with the text CR, or an unknown key with the text "ê", need that.
    QTest::sendKeyEvent(QTest::Click, view(), Qt::Key(key), text, mods);
    QCOMPARE(readExpected(bytes.size()), bytes);
    // Nothing else happens to the key: the view keeps the keyboard, no find opens, nothing is
    // typed anywhere and the send box stays as it was.
    QVERIFY(view()->hasFocus());
    // This matters for the rows whose keys normally mean something to a window: Tab would move the
    // focus away, and Ctrl+F would open find.
    QVERIFY(!view()->isFindOpen());
    QCOMPARE(window->textBox1->toPlainText(), QString());
    // A typed key must not count as a send. While a send is going on, the button and the box are
    // disabled, and typing would make them flicker.
    QVERIFY(window->textBox1->isEnabled());
    QVERIFY(window->button3->isEnabled());
    QVERIFY(window->KeysToDevice->isChecked());
}

void ConsoleTest::keyStaysHere_data()
{
    QTest::addColumn<bool>("ticked");
    // Names the widget that gets the key: "view" for the line view, "send box" for textBox1. The
    // send box rows have the mode on, to show that the mode affects only keys typed in a view.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<Mods>("mods");
    QTest::addColumn<QString>("text");

    const Mods ctrlShift(Qt::ControlModifier | Qt::ShiftModifier);
    const QString inView = QStringLiteral("view");
    QTest::newRow("Ctrl+Shift+C") << true << inView << int(Qt::Key_C) << ctrlShift << "";
    QTest::newRow("Shift+PageUp") << true << inView << int(Qt::Key_PageUp)
                                  << Mods(Qt::ShiftModifier) << "";
    QTest::newRow("Shift+PageDown")
        << true << inView << int(Qt::Key_PageDown) << Mods(Qt::ShiftModifier) << "";
    QTest::newRow("Ctrl+Tab") << true << inView << int(Qt::Key_Tab) << Mods(Qt::ControlModifier)
                              << "";
    // Here the key is Key_Tab with Shift held, not Key_Backtab, so both ways in which the
    // combination can arrive are covered.
    QTest::newRow("Ctrl+Shift+Tab") << true << inView << int(Qt::Key_Tab) << ctrlShift << "";
    QTest::newRow("Ctrl+Shift+F") << true << inView << int(Qt::Key_F) << ctrlShift << "";
    // Pressing a modifier alone makes a key event too. It must neither send anything nor be stored
    // to go out before the next key.
    QTest::newRow("Shift alone") << true << inView << int(Qt::Key_Shift) << Mods(Qt::ShiftModifier)
                                 << "";
    QTest::newRow("unticked: a") << false << inView << int(Qt::Key_A) << Mods() << "a";
    QTest::newRow("unticked: Enter") << false << inView << int(Qt::Key_Return) << Mods() << "\r";
    QTest::newRow("unticked: Ctrl+C")
        << false << inView << int(Qt::Key_C) << Mods(Qt::ControlModifier) << "";
    QTest::newRow("unticked: Up") << false << inView << int(Qt::Key_Up) << Mods() << "";
    QTest::newRow("unticked: Backspace")
        << false << inView << int(Qt::Key_Backspace) << Mods() << "\b";
    const QString box = QStringLiteral("send box");
    QTest::newRow("send box: a") << true << box << int(Qt::Key_A) << Mods() << "a";
    QTest::newRow("send box: Enter") << true << box << int(Qt::Key_Return) << Mods() << "\r";
    QTest::newRow("send box: Ctrl+C")
        << true << box << int(Qt::Key_C) << Mods(Qt::ControlModifier) << "";
    QTest::newRow("send box: Backspace") << true << box << int(Qt::Key_Backspace) << Mods() << "\b";
}

void ConsoleTest::keyStaysHere()
{
    QFETCH(bool, ticked);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(Mods, mods);
    QFETCH(QString, text);

    consoleOn();
    // Enough lines to overflow the view. With fewer, Shift+PageDown would have nowhere to scroll
    // and the view would go on following.
    for (int i = 0; i < 60; ++i)
        view()->prependLine(QStringLiteral("line %1").arg(i));
    window->KeysToDevice->setChecked(ticked);
    QWidget *target = focus == u"view" ? static_cast<QWidget *>(view()) : window->textBox1;
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::sendKeyEvent(QTest::Click, target, Qt::Key(key), text, mods);
    // Waits a while for stray bytes and expects none. This must come before the key typed further
    // down, which is meant to reach the device.
    QCOMPARE(device->readAll(150), QByteArray());
    // What the view did with the key instead.
    if (focus == u"view" && ticked) {
        // Covers both Tab rows: whichever direction the focus takes, it has to leave the view.
        // Plain Tab belongs to the device in this mode, so these are the keys that get the
        // keyboard out of the view.
        if (key == Qt::Key_Tab)
            QVERIFY(!view()->hasFocus());
        if (key == Qt::Key_PageDown)
            QVERIFY(!view()->isFollowing());
        if (key == Qt::Key_F)
            QVERIFY(view()->isFindOpen());
    }
    // Remembered before the next key, since typing changes it. It is false after Shift+PageDown
    // has scrolled away from the newest line, and then the last check of this test applies.
    const bool following = view()->isFollowing();
    // A key that reaches the device now comes alone: nothing was held back to go with it.
    window->KeysToDevice->setChecked(true);
    // The key under test may have moved the keyboard to another widget or to the find field, so
    // the view gets it back explicitly before the next key.
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_Z);
    QCOMPARE(readExpected(1), QByteArray("z"));
    // Typing brings a view scrolled back to the line it types into.
    if (!following)
        QVERIFY(view()->isFollowing());
}

void ConsoleTest::inputMethodText()
{
    consoleOn();
    // sendEvent hands the events straight to the view, whether or not it accepts input methods.
    // The attribute is therefore checked by itself: without it, the platform would not offer
    // composed text to the view.
    QVERIFY(view()->testAttribute(Qt::WA_InputMethodEnabled));
    // An event with only a preedit string: the user is still composing and nothing is final. If
    // the view sent this "e", it would stand before the committed text and the comparison would
    // fail.
    QInputMethodEvent compose(QStringLiteral("e"), {});
    QApplication::sendEvent(view(), &compose);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("é日本"));
    QApplication::sendEvent(view(), &commit);
    const QByteArray bytes = QStringLiteral("é日本").toUtf8();
    // Two bytes for "é" and three for each of the two other characters, so eight in all.
    QCOMPARE(readExpected(bytes.size()), bytes);
}

void ConsoleTest::paste_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // The clipboard's break is a bare LF. It must arrive as the chosen line end, and "exit"
    // without a break after it must stay that way: a paste adds no line end of its own, so the
    // last command is not run unasked.
    const QString lines = QStringLiteral("ls -l\nexit");
    QTest::newRow("Ctrl+Shift+V, CR LF") << "Ctrl+Shift+V"
                                         << "CR LF" << lines << QByteArray("ls -l\r\nexit");
    QTest::newRow("Shift+Insert, CR") << "Shift+Insert"
                                      << "CR" << lines << QByteArray("ls -l\rexit");
    // A break at the end of the text is sent once: "help" and one LF, five bytes, not a second
    // line end after it.
    QTest::newRow("Shift+Insert, LF, ends in a break")
        << "Shift+Insert"
        << "LF" << QStringLiteral("help\n") << QByteArray("help\n");
    // The text holds a backslash, 'x', '4' and '1' as four characters. They must arrive as typed
    // rather than as 'A', and the degree sign becomes C2 B0, which makes seven bytes.
    QTest::newRow("Ctrl+Shift+V, none, no escapes")
        << "Ctrl+Shift+V"
        << "none" << QStringLiteral("a\\x41°") << QByteArray("a\\x41\xc2\xb0");
    QTest::newRow("middle button") << "middle"
                                   << "CR LF" << lines << QByteArray("ls -l\r\nexit");
}

void ConsoleTest::paste()
{
    QFETCH(QString, how);
    QFETCH(QString, lineEnd);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    consoleOn();
    setLineEnd(lineEnd);
    // Ticked in each row. Escapes apply to the text of the send box; a paste in the view goes out
    // literally even with the option on.
    window->Escapes->setChecked(true);
    if (how == u"middle") {
        // The selection that a middle click pastes is separate from the clipboard and exists only
        // on some platforms, X11 among them. Elsewhere the row is skipped rather than failed.
        if (!QApplication::clipboard()->supportsSelection())
            QSKIP("This platform has no X selection");
        QApplication::clipboard()->setText(text, QClipboard::Selection);
        QTest::mouseClick(view(), Qt::MiddleButton);
    } else {
        QApplication::clipboard()->setText(text);
        if (how == u"Ctrl+Shift+V")
            QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        else
            QTest::keyClick(view(), Qt::Key_Insert, Qt::ShiftModifier);
    }
    QCOMPARE(readExpected(bytes.size()), bytes);
}

void ConsoleTest::pasteShownAsSentKeysNot()
{
    // With Show sent, a paste is a sent line as a send is; typed keys are not, the device's
    // echo shows them. Neither enters the received text.
    window->ShowSent->setChecked(true);
    consoleOn();
    setLineEnd(QStringLiteral("CR"));
    // Counted after the port is open, so that only lines added by the keys and the paste make a
    // difference.
    const qsizetype before = view()->lines().count();
    QTest::keyClick(view(), Qt::Key_A);
    QTest::keyClick(view(), Qt::Key_Return);
    // Waiting for the bytes also runs the event loop, so a line the window might add for the keys
    // would be there before the count is compared.
    QCOMPARE(readExpected(2), QByteArray("a\r"));
    QCOMPARE(view()->lines().count(), before);
    QApplication::clipboard()->setText(QStringLiteral("version"));
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(readExpected(7), QByteArray("version"));
    QCOMPARE(view()->lines().count(), before + 1);
    // end() is one past the last line, so end() - 1 is the newest. It has to be marked as sent,
    // and its text is checked only at the end, since something may stand before what was pasted.
    QVERIFY(view()->lines().isSent(view()->lines().end() - 1));
    QVERIFY(view()->lines().at(view()->lines().end() - 1).endsWith(u"version"));
    QCOMPARE(view()->text(), QString());
}

void ConsoleTest::keysKeepOrderDuringLongSend()
{
    consoleOn();
    // Far more than the pseudo-terminal holds: the send goes on until the device reads. In
    // lines, which the send box lays out quickly.
    QString big;
    // 3000 lines of 99 characters and a break make 300000 bytes.
    for (int i = 0; i < 3000; ++i)
        big += QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    window->textBox1->setPlainText(big);
    QTest::mouseClick(window->button3, Qt::LeftButton);
    // Makes sure the send is under way before the first key is typed. If it had already finished,
    // the test would pass without trying the case it is for.
    QVERIFY(window->serialPort1->Sending());
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    const QByteArray typed = "echo 0123456789 abcdefghijklmnopqrstuvwxyz";
    // These keys are typed while the device has read nothing, so the window must hold them back
    // until the whole text has gone out, and then send them in the order typed.
    for (char c : typed)
        QTest::keyClick(view(), c);
    QTest::keyClick(view(), Qt::Key_Return);
    // The send is still the one going on: the keys are no send of their own.
    QVERIFY(!window->button3->isEnabled());
    // The text ends in a break of its own, and the send adds the line end after it, hence the
    // extra LF. With 42 typed characters and Enter that makes 300000 + 1 + 42 + 1 = 300044 bytes.
    // The test sets no line end and relies on LF being the one selected at the start.
    const QByteArray expected = big.toUtf8() + "\n" + typed + "\n";
    const QByteArray got = readExpected(expected.size());
    QCOMPARE(got.size(), expected.size());
    // The size and the last 44 bytes are compared first, since a lost or misplaced key shows up
    // there and is printed in readable form. The whole is then compared with QVERIFY, which does
    // not try to print it.
    QCOMPARE(got.right(typed.size() + 2), expected.right(typed.size() + 2));
    QVERIFY(got == expected);
    // Send becomes available again only after the long text is finished, and the box is then
    // empty, as after any completed send.
    QTRY_VERIFY(window->button3->isEnabled());
    QCOMPARE(window->textBox1->toPlainText(), QString());
    // Keys alone never disable Send or the send box, nor show progress.
    const QString status = window->textBox3->text();
    // Checked after each key and not once at the end, as a button that is disabled for a moment
    // would be enabled again by then.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(view(), Qt::Key_A);
        QVERIFY(window->button3->isEnabled());
        QVERIFY(window->textBox1->isEnabled());
    }
    QCOMPARE(readExpected(20), QByteArray(20, 'a'));
    QCOMPARE(window->textBox3->text(), status);
}

void ConsoleTest::stalledKeysReportAsSendDoes()
{
    consoleOn();
    // A paste far larger than the pseudo-terminal holds, and a device that reads nothing.
    QApplication::clipboard()->setText(QString(400000, QLatin1Char('k')));
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // Typed behind a paste that cannot get through, so this key is waiting when the send fails.
    QTest::keyClick(view(), Qt::Key_A);
    QTRY_VERIFY_WITH_TIMEOUT(window->textBox3->text().startsWith(QStringLiteral("Send failed")),
                             WaitMs);
    // The total is that of the paste alone: 400000, not 400001. The key waiting behind it is not
    // counted.
    QVERIFY(window->textBox3->text().endsWith(QStringLiteral("of 400000 bytes went out")));
    // The port stays open and takes keys again.
    device->readAll(200);
    QTest::keyClick(view(), Qt::Key_B);
    // Exactly "b" means that the rest of the paste and the key waiting behind it were dropped on
    // failure and do not go out once the device reads again.
    QCOMPARE(readExpected(1), QByteArray("b"));
}

void ConsoleTest::closedPortTakesNoKeys()
{
    consoleOn();
    // The port is closed while the mode stays on, so the view still takes the keys but has nowhere
    // to send them.
    window->button9_Click();
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_A);
    QTest::keyClick(view(), Qt::Key_Return);
    // Keys typed at a closed port are ignored silently: no error for each key appears in the
    // status.
    QCOMPARE(window->textBox3->text(), QString());
    openDevice(QStringLiteral("115200"));
    VERIFY_PORT_OPEN(*window);
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_B);
    // Only the key typed after reopening arrives. The "a" and the Enter from before must not have
    // been stored for the next connection.
    QCOMPARE(readExpected(1), QByteArray("b"));
}

void ConsoleTest::findFromSendBox()
{
    openDevice(QStringLiteral("115200"));
    VERIFY_PORT_OPEN(*window);
    window->textBox1->setFocus();
    QTRY_VERIFY(window->textBox1->hasFocus());
    QTest::keyClick(window->textBox1, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(view()->isFindOpen());
    QLineEdit *field = view()->findBar()->field();
    QTRY_VERIFY(field->hasFocus());
    // Typed into whatever has the keyboard rather than into the field directly. That proves the
    // focus really moved, so a user can type the search text straight after the shortcut.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("boot"));
    QCOMPARE(field->text(), QStringLiteral("boot"));
    QCOMPARE(window->textBox1->toPlainText(), QString());
    QCOMPARE(device->readAll(100), QByteArray());
    // In console mode the view gives Ctrl+F to the device and finds on Ctrl+Shift+F.
    view()->closeFind();
    window->KeysToDevice->setChecked(true);
    // The test does not set the focus itself here: with find closed and the box ticked, the
    // keyboard has to end up in the view on its own.
    QTRY_VERIFY(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(readExpected(1), QByteArray("\x06"));
    QVERIFY(!view()->isFindOpen());
    QTest::keyClick(view(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(view()->isFindOpen());
    QTRY_VERIFY(field->hasFocus());
    // The mode is on, but the find field has the keyboard. What is typed there is search text and
    // must not leak to the device.
    QTest::keyClicks(field, QStringLiteral("x"));
    QCOMPARE(device->readAll(100), QByteArray());
}

void ConsoleTest::shiftHomeEndExtendSelection()
{
    view()->prependLine(QStringLiteral("older line"));
    // Added last, so this is the line on top, and the one on which the selection starts.
    view()->prependLine(QStringLiteral("=> help"));
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    const qint64 top = view()->topLine();
    QTest::keyClick(view(), Qt::Key_End, Qt::ShiftModifier);
    // Shift+End selects to the end of the line including its break, so that the copied text is a
    // complete line. The next check ensures that the caret nevertheless stays on this line and
    // does not move to the one below.
    QCOMPARE(view()->selectedText(), QStringLiteral("=> help\n"));
    QCOMPARE(view()->selection().caret().line, top);
    QTest::keyClick(view(), Qt::Key_Home, Qt::ShiftModifier);
    // The anchor is at the start of the line, so going back there with Shift+Home leaves nothing
    // selected.
    QVERIFY(view()->selection().isEmpty());
    QTest::keyClick(view(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view(), Qt::Key_Right, Qt::ShiftModifier);
    // The same from the middle of a line: two steps right select "=>", and Home takes the caret
    // back to the anchor.
    QTest::keyClick(view(), Qt::Key_Home, Qt::ShiftModifier);
    QVERIFY(view()->selection().isEmpty());
    // Shift with Home or End scrolls nowhere: the same line is still on top.
    QCOMPARE(view()->topLine(), top);
}

void ConsoleTest::frameShowsMode()
{
    consoleOn();
    const QColor accent(0xE0, 0x6C, 0x00);
    // A point on the top edge, moved four pixels from the corner so that the edge itself is
    // measured and not where two sides meet.
    const QPoint corner = view()->contentsRect().topLeft() + QPoint(4, 0);
    QCOMPARE(view()->grab().toImage().pixelColor(corner), accent);
    // The same information as the coloured frame, for users of a screen reader. It has to
    // disappear together with the frame.
    QCOMPARE(view()->accessibleDescription(), QStringLiteral("Keys go to the device"));
    window->KeysToDevice->setChecked(false);
    QVERIFY(view()->grab().toImage().pixelColor(corner) != accent);
    QCOMPARE(view()->accessibleDescription(), QString());
}

void ConsoleTest::viewKeepsItsShortcuts_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("key");
    QTest::addColumn<Mods>("mods");
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("bytes");

    using ConsoleKeys::Action;
    const Mods ctrl(Qt::ControlModifier);
    const Mods ctrlShift(Qt::ControlModifier | Qt::ShiftModifier);
    const Mods shift(Qt::ShiftModifier);
    const struct {
        const char *name;
        int key;
        Mods mods;
        Action action;
    } kept[] = {
        {"Ctrl+Shift+M", Qt::Key_M, ctrlShift, Action::Monospace},
        {"Ctrl+Shift+K", Qt::Key_K, ctrlShift, Action::Toggle},
        {"Ctrl+Shift+C", Qt::Key_C, ctrlShift, Action::Copy},
        {"Ctrl+Shift+V", Qt::Key_V, ctrlShift, Action::Paste},
        {"Ctrl+Shift+F", Qt::Key_F, ctrlShift, Action::Find},
        {"Ctrl+Tab", Qt::Key_Tab, ctrl, Action::FocusNext},
        {"Shift+PageUp", Qt::Key_PageUp, shift, Action::ScrollNewer},
        {"Shift+PageDown", Qt::Key_PageDown, shift, Action::ScrollOlder},
        {"Ctrl+plus", Qt::Key_Plus, ctrl, Action::ZoomIn},
        {"Ctrl+Shift+plus", Qt::Key_Plus, ctrlShift, Action::ZoomIn},
        {"Ctrl+=", Qt::Key_Equal, ctrl, Action::ZoomIn},
        {"Ctrl+minus", Qt::Key_Minus, ctrl, Action::ZoomOut},
        {"Ctrl+0", Qt::Key_0, ctrl, Action::ZoomReset},
    };
    // Each combination is tried in both views: thirteen kept ones and Ctrl+M, which makes 28 rows.
    // Both views must agree on the keys they keep.
    for (const bool hex : {false, true}) {
        const char *where = hex ? "hex" : "lines";
        for (const auto &k : kept)
            QTest::addRow("%s: %s", where, k.name)
                << hex << k.key << k.mods << int(k.action) << QByteArray();
        // Its letter without Shift is still the device's.
        QTest::addRow("%s: Ctrl+M", where)
            << hex << int(Qt::Key_M) << ctrl << int(Action::Send) << QByteArray("\r");
    }
}

void ConsoleTest::viewKeepsItsShortcuts()
{
    QFETCH(bool, hex);
    QFETCH(int, key);
    QFETCH(Mods, mods);
    QFETCH(int, action);
    QFETCH(QByteArray, bytes);
    using ConsoleKeys::Action;

    QCOMPARE(int(ConsoleKeys::actionFor(key, mods, QString())), action);
    consoleOn();
    // Both views need content: scrolling back requires more rows than fit, and copying requires
    // something to select.
    fillViews();
    ReadingView *shown = showView(hex);
    shown->setFocus();
    QTRY_VERIFY(shown->hasFocus());
    // Serves two rows. For Copy, any text found afterwards must come from the key; for Paste, an
    // empty clipboard means that no bytes reach the device, which is what the row expects.
    QApplication::clipboard()->clear();
    const qreal size = shown->pointSize();
    // Moves the size away from where it started, so that the reset has something to undo. The
    // check below then expects the first size again, not size + 2.
    if (action == int(Action::ZoomReset))
        shown->zoomBy(2);
    if (action == int(Action::Copy))
        shown->selectAll();
    QTest::sendKeyEvent(QTest::Click, shown, Qt::Key(key), QString(), mods);
    // What the view did with the key.
    switch (Action(action)) {
    // Expected to be on in the line view and off in the hex view, where the key is kept all the
    // same: it has no effect but is not sent either.
    case Action::Monospace:
        // The hex view draws in a fixed-width font anyway: it offers no Monospace.
        QCOMPARE(shown->isMonospace(), !hex);
        break;
    case Action::Toggle:
        QVERIFY(!window->KeysToDevice->isChecked());
        break;
    case Action::Copy:
        QVERIFY(!QApplication::clipboard()->text().isEmpty());
        break;
    case Action::Find:
        QVERIFY(shown->isFindOpen());
        break;
    case Action::FocusNext:
        QVERIFY(!shown->hasFocus());
        break;
    case Action::ScrollOlder:
        QVERIFY(!shown->isFollowing());
        break;
    case Action::ZoomIn:
        QCOMPARE(shown->pointSize(), size + 1);
        // The font is checked in addition to the reported size, so the step must really reach what
        // the view draws with.
        QCOMPARE(shown->font().pointSizeF(), size + 1);
        break;
    case Action::ZoomOut:
        QCOMPARE(shown->pointSize(), size - 1);
        break;
    case Action::ZoomReset:
        QCOMPARE(shown->pointSize(), size);
        break;
    // Paste, ScrollNewer and Send end up here. They leave nothing to check in the view, so for
    // them the bytes at the end decide.
    default:
        break;
    }
    // Nothing of the kept key went to the device: a key that reaches it now comes alone.
    window->KeysToDevice->setChecked(true);
    shown->setFocus();
    QTRY_VERIFY(shown->hasFocus());
    QTest::keyClick(shown, Qt::Key_Z);
    // For a kept key, bytes is empty and just "z" may arrive. For Ctrl+M the device must read two
    // bytes, the CR and then "z".
    QCOMPARE(readExpected(bytes.size() + 1), bytes + "z");
}

void ConsoleTest::findActsOnShownView_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("console");
    QTest::addColumn<QString>("from");

    for (const bool hex : {false, true}) {
        const char *where = hex ? "hex" : "lines";
        QTest::addRow("%s: Ctrl+F in the view", where) << hex << false << "view";
        QTest::addRow("%s: Ctrl+F in the send box", where) << hex << false << "send box";
        QTest::addRow("%s: console, Ctrl+Shift+F in the view", where) << hex << true << "view";
    }
}

void ConsoleTest::findActsOnShownView()
{
    QFETCH(bool, hex);
    QFETCH(bool, console);
    QFETCH(QString, from);

    openDevice(QStringLiteral("115200"));
    QVERIFY(window->serialPort1->IsOpen());
    window->KeysToDevice->setChecked(console);
    ReadingView *shown = showView(hex);
    ReadingView *hidden =
        hex ? static_cast<ReadingView *>(view()) : static_cast<ReadingView *>(window->hexView);
    QWidget *target = from == u"view" ? static_cast<QWidget *>(shown) : window->textBox1;
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // The find key depends on the mode: in console mode Ctrl+F belongs to the device, so Shift is
    // added.
    QTest::keyClick(target, Qt::Key_F,
                    console ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    // The field opens over the view shown and has the keyboard; the hidden view's stays shut.
    QVERIFY(shown->isFindOpen());
    QVERIFY(!hidden->isFindOpen());
    QLineEdit *field = shown->findBar()->field();
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(field->isVisible());
    // "0a" can be searched for as text and as a hex byte, so the same input serves both views.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0a"));
    QCOMPARE(field->text(), QStringLiteral("0a"));
    QCOMPARE(hidden->findBar()->field()->text(), QString());
    QCOMPARE(window->textBox1->toPlainText(), QString());
    // Esc closes it and gives the keyboard back to the view shown.
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!shown->isFindOpen());
    QTRY_VERIFY(shown->hasFocus());
    QTest::keyClick(shown, Qt::Key_Z);
    // Outside console mode readExpected(0) waits briefly and has to return nothing: the key typed
    // after Esc stays in the window. In console mode the same key must go out again.
    QCOMPARE(readExpected(console ? 1 : 0), console ? QByteArray("z") : QByteArray());
}

void ConsoleTest::hexViewSendsKeys()
{
    consoleOn();
    setLineEnd(QStringLiteral("CR"));
    // Ticking Hex carries the keyboard from the lines to the hex rows, in console mode too.
    HexView *hex = window->hexView;
    window->HexBox->setChecked(true);
    // The view is given no focus by the test; the switch itself has to bring it over, or the next
    // keys would go to a hidden view.
    QTRY_VERIFY(hex->hasFocus());
    QVERIFY(hex->consoleMode());
    QVERIFY(hex->testAttribute(Qt::WA_InputMethodEnabled));
    const QColor accent(0xE0, 0x6C, 0x00);
    QCOMPARE(hex->grab().toImage().pixelColor(hex->contentsRect().topLeft() + QPoint(4, 0)),
             accent);
    for (const char c : QByteArray("ls"))
        QTest::keyClick(hex, c);
    QTest::keyClick(hex, Qt::Key_Return);
    QTest::keyClick(hex, Qt::Key_F, Qt::ControlModifier);
    // 'l', 's', CR for Enter and 0x06 for Ctrl+F. They are read in one go, which also checks their
    // order.
    QCOMPARE(readExpected(4), QByteArray("ls\r\x06"));
    QVERIFY(!hex->isFindOpen());
    QVERIFY(!view()->isFindOpen());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("é"));
    QApplication::sendEvent(hex, &commit);
    QCOMPARE(readExpected(2), QByteArray("\xc3\xa9"));
    // Typing brings the rows scrolled back to the newest.
    fillViews();
    QTest::keyClick(hex, Qt::Key_PageDown, Qt::ShiftModifier);
    QVERIFY(!hex->isFollowing());
    QTest::keyClick(hex, Qt::Key_A);
    QCOMPARE(readExpected(1), QByteArray("a"));
    QVERIFY(hex->isFollowing());
    // And back: the lines have the keyboard again and send as before.
    window->HexBox->setChecked(false);
    QTRY_VERIFY(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_B);
    QCOMPARE(readExpected(1), QByteArray("b"));
    // Unticked, neither view is in console mode any more.
    window->KeysToDevice->setChecked(false);
    QVERIFY(!hex->consoleMode());
    QVERIFY(!view()->consoleMode());
}

void ConsoleTest::addedViewActsAsTheOthers()
{
    // The group box becomes the parent, so the view lies in the receive area and Qt deletes it
    // together with the box.
    auto *blank = new BlankView(window->groupBox2);
    window->views->add(blank);
    // Adding a view must not show it. It stays hidden until it is chosen, and the lines remain on
    // screen.
    QVERIFY(!blank->isVisible());
    consoleOn();
    // It shows in the lines' place and takes the keyboard along; console mode reaches it too.
    window->views->show(blank);
    QCOMPARE(window->shownView(), blank);
    QVERIFY(blank->isVisible());
    QVERIFY(!view()->isVisible());
    QCOMPARE(blank->geometry(), view()->geometry());
    QTRY_VERIFY(blank->hasFocus());
    QVERIFY(blank->consoleMode());
    // Four keys, of which two belong to the device: "q" and Ctrl+F. Ctrl+Shift+M and Ctrl+plus are
    // kept, although BlankView itself does nothing for them, so the device reads two bytes.
    QTest::keyClick(blank, Qt::Key_Q);
    QTest::keyClick(blank, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(blank, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(blank, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(readExpected(2), QByteArray("q\x06"));
    // The window's find key finds in it.
    window->KeysToDevice->setChecked(false);
    window->textBox1->setFocus();
    QTRY_VERIFY(window->textBox1->hasFocus());
    QTest::keyClick(window->textBox1, Qt::Key_F, Qt::ControlModifier);
    // The find key acts on the view being shown, not on a fixed choice between lines and hex, so
    // it must open find in the added view as well.
    QVERIFY(blank->isFindOpen());
    QVERIFY(!view()->isFindOpen());
    QTRY_VERIFY(blank->findBar()->field()->hasFocus());
}

void ConsoleTest::editedEchoDrawnAsTheDeviceLeavesIt()
{
    // A boot loader's line editing as it goes over the wire: Tab completes and rings the bell,
    // Backspace is echoed as BS, blank, BS. The line in progress shows what the device has.
    window->TimeStamp->setChecked(false);
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    window->KeysToDevice->setChecked(true);
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    // The test plays the device: it reads the keys and writes back what a boot loader would echo.
    // The window shows only that echo, as typed keys are not drawn by themselves.
    QVERIFY(device->write("=> "));
    QTest::keyClick(view(), Qt::Key_C);
    QTest::keyClick(view(), Qt::Key_R);
    QCOMPARE(readExpected(2), QByteArray("cr"));
    QVERIFY(device->write("cr"));
    QTest::keyClick(view(), Qt::Key_Tab);
    QCOMPARE(readExpected(1), QByteArray("\t"));
    // Completes "cr" to "crc32 " and rings the bell. Both bell characters stay in the text of the
    // unfinished line, so the comparison below expects them at its end.
    QVERIFY(device->write("c32 \x07"));
    QTest::keyClick(view(), Qt::Key_Tab);
    QCOMPARE(readExpected(1), QByteArray("\t"));
    QVERIFY(device->write("\x07"));
    QTRY_COMPARE_WITH_TIMEOUT(view()->shownPendingLine(), QStringLiteral("=> crc32 \x07\x07"),
                              WaitMs);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view(), Qt::Key_Backspace);
    QCOMPARE(readExpected(3), QByteArray("\x7f\x7f\x7f"));
    // Three erasures. Each steps back, writes a blank over the character and steps back again, so
    // the last three cells of "=> crc32 " become blanks and the cursor stands right after "crc".
    // The cells are overwritten, not removed, hence the three blanks in the expected line.
    QVERIFY(device->write("\b \b\b \b\b \b"));
    QTRY_COMPARE_WITH_TIMEOUT(view()->shownPendingLine(), QStringLiteral("=> crc   "), WaitMs);
    QTest::keyClick(view(), Qt::Key_3);
    QTest::keyClick(view(), Qt::Key_2);
    QTest::keyClick(view(), Qt::Key_Return);
    QCOMPARE(readExpected(3), QByteArray("32\n"));
    // The cursor is still after "crc", so "32" replaces two of the three blanks. One remains,
    // which is why the finished line is expected to end in a blank.
    QVERIFY(device->write("32\r\n"));
    // The line feed turns the line in progress into the first complete line. Until then it was
    // only pending and did not count.
    QTRY_COMPARE_WITH_TIMEOUT(view()->lineCount(), qsizetype(1), WaitMs);
    QCOMPARE(view()->shownLine(0), QStringLiteral("=> crc32 "));
}

void ConsoleTest::clickedViewBoxLeavesKeysWithTheBox()
{
    // In console mode, ticking or unticking Hex or Terminal with the mouse switches the view;
    // what is typed next goes to the device from the view now shown, not into the tick box.
    consoleOn();
    setLineEnd(QStringLiteral("CR"));
    auto clickBox = [](QCheckBox *box) {
        // Clicks near the left edge, where the tick mark is. The middle of a wide box may lie
        // beyond its label, where a click does not toggle it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    };
    struct Step {
        QCheckBox *box;
        // QWidget is the common type for the line, hex and terminal views; the test needs no more
        // of them than visibility and focus.
        QWidget *shown;
        Qt::Key key;
        QByteArray bytes;
    };
    // The order matters, since each step starts from the state the one before left. Every box is
    // clicked twice: the first click ticks it and shows its view, the second unticks it and brings
    // the lines back.
    const Step steps[] = {
        {window->HexBox, window->hexView, Qt::Key_A, "a"},
        {window->HexBox, view(), Qt::Key_B, "b"},
        {window->TerminalBox, window->terminalView, Qt::Key_C, "c"},
        {window->TerminalBox, view(), Qt::Key_D, "d"},
    };
    for (const Step &step : steps) {
        clickBox(step.box);
        QTRY_VERIFY_WITH_TIMEOUT(step.shown->isVisible(), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(step.shown->hasFocus(), WaitMs);
        // Sent to whatever has the keyboard, as real typing is. If the tick box had kept the
        // focus, the key would end there and the device would read nothing.
        QTest::keyClick(QApplication::focusWidget(), step.key);
        QCOMPARE(readExpected(1), step.bytes);
        QVERIFY(window->KeysToDevice->isChecked());
    }
    // Outside console mode a click leaves the keyboard on the tick box, as on any other.
    window->KeysToDevice->setChecked(false);
    clickBox(window->HexBox);
    QTRY_VERIFY_WITH_TIMEOUT(window->hexView->isVisible(), WaitMs);
    QVERIFY(window->HexBox->hasFocus());
}

// Supplies main() with an application object and runs the slots above. The moc output is included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(ConsoleTest)
#include "tst_console.moc"
