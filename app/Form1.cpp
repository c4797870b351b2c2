#include "app/Form1.h"

#include "app/PortList.h"
#include "app/SendBox.h"
#include "app/SendKeys.h"
#include "app/StatusTexts.h"
#include "common/DecimalNumber.h"
#include "plot/PlotWindow.h"
#include "serial/DeviceWatcher.h"
#include "serial/LineFrame.h"
#include "serial/SendText.h"
#include "serial/SerialPort.h"
#include "view/ReceiveView.h"
#include "view/ViewSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace Tervane {

namespace {

// How long the window takes to end at most, once asked to close.
constexpr int CloseWithinMs = 2000;

// Geometry is given at a design font of 6 x 13 pixels and scaled to the font in use.
class Scaler {
public:
    explicit Scaler(const QFont &font)
    {
        const QFontMetricsF fm(font);
        m_x = qMax(1.0, fm.averageCharWidth() / 6.0);
        m_y = qMax(1.0, fm.height() / 13.0);
    }
    QRect rect(int x, int y, int w, int h) const
    {
        return QRect(qRound(x * m_x), qRound(y * m_y), qRound(w * m_x), qRound(h * m_y));
    }
    QSize size(int w, int h) const { return QSize(qRound(w * m_x), qRound(h * m_y)); }

private:
    double m_x = 1.0;
    double m_y = 1.0;
};

// Typed text stays as typed: no completer completes or re-cases it, and Return does not swap
// it for an item that matches it but for case. A picked item is still picked.
void keepTypedText(QComboBox *combo)
{
    combo->setCompleter(nullptr);
    combo->setDuplicatesEnabled(true);
}

} // namespace

Form1::Form1(QWidget *parent) : QWidget(parent)
{
    resetReceiveState();
    InitializeComponent();
    findPorts();
}

Form1::~Form1()
{
    // The window ends within about two seconds of a close, whatever holds it: the port thread,
    // output still draining, the log's rest on a slow disk. What is not done by then ends by
    // itself, or with the process.
    const QDeadlineTimer closing(CloseWithinMs);
    // Records still in flight find the switch off and are dropped; the port closes before any
    // control goes away, so no hand-over reaches a half-destroyed window.
    ReadActive = 0;
    timer1->stop();
    stopWaiting();
    disconnect(serialPort1, nullptr, this, nullptr);
    // The log gets the rest of the capture now and writes it while the port closes.
    stopLog();
    PortDataReceived::Main(0, serialPort1, textBox2, myDelegate);
    // A port thread still held when time is up keeps its port: both are left to the process.
    if (serialPort1->shutDown(closing))
        delete serialPort1;
    serialPort1 = nullptr;
    // The rest of the log, synced, in the time that is left.
    waitForLogs(int(qMax<qint64>(0, closing.remainingTime())));
}

void Form1::InitializeComponent()
{
    setUpdatesEnabled(false);
    const Scaler s(font());

    auto button = [](QWidget *parent, const char *text, QRect r) {
        auto *b = new QPushButton(QString::fromLatin1(text), parent);
        b->setGeometry(r);
        b->setAutoDefault(false);
        return b;
    };
    auto checkBox = [this, &s](const char *text, int x, int y, bool ticked) {
        auto *c = new QCheckBox(QString::fromLatin1(text), this);
        c->setChecked(ticked);
        c->adjustSize();
        c->move(s.rect(x, y, 0, 0).topLeft());
        return c;
    };
    auto label = [this, &s](const char *text, int x, int y) {
        auto *l = new QLabel(QString::fromLatin1(text), this);
        l->adjustSize();
        l->move(s.rect(x, y, 0, 0).topLeft());
        return l;
    };

    button5 = button(this, "Q:", s.rect(2, 10, 28, 23));

    textBox3 = new QLineEdit(this);
    textBox3->setReadOnly(true);
    textBox3->setGeometry(s.rect(36, 12, 691, 20));
    textBox3->setAccessibleName(QStringLiteral("Status line"));

    label1 = label("Port Name", 42, 44);
    comboBox1 = new PortList(this);
    comboBox1->setGeometry(s.rect(45, 60, 121, 21));
    label1->setBuddy(comboBox1);

    RTS = checkBox("RTS", 188, 64, false);

    label2 = label("Baud Rate", 240, 44);
    comboBox2 = new QComboBox(this);
    comboBox2->setEditable(true);
    comboBox2->setInsertPolicy(QComboBox::NoInsert);
    comboBox2->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("4800"),
                         QStringLiteral("2400"), QStringLiteral("115200")});
    comboBox2->setCurrentIndex(-1);
    comboBox2->setEditText(QString());
    comboBox2->setGeometry(s.rect(264, 64, 121, 21));
    label2->setBuddy(comboBox2);

    label3 = label("Status", 455, 44);
    progressBar1 = new QProgressBar(this);
    progressBar1->setRange(0, 100);
    progressBar1->setValue(0);
    progressBar1->setTextVisible(false);
    progressBar1->setGeometry(s.rect(458, 60, 100, 23));
    label3->setBuddy(progressBar1);

    groupBox1 = new QGroupBox(QStringLiteral("SEND"), this);
    groupBox1->setGeometry(s.rect(45, 87, 121, 162));
    textBox1 = new SendBox(groupBox1);
    textBox1->setGeometry(s.rect(15, 21, 100, 109));
    textBox1->setEnabled(false);
    textBox1->setTabChangesFocus(true);
    textBox1->setAccessibleName(QStringLiteral("Send text"));

    button3 = button(this, "Send", s.rect(68, 226, 75, 23));
    button3->setEnabled(false);

    groupBox2 = new QGroupBox(QStringLiteral("RECIVE"), this);
    groupBox2->setGeometry(s.rect(370, 101, 264, 162));
    textBox2 = new ReceiveView(groupBox2);
    textBox2->setGeometry(s.rect(6, 19, 252, 109));
    QFont viewFont(QStringLiteral("Microsoft Sans Serif"));
    viewFont.setPointSizeF(12.5);
    viewFont.setBold(true);
    textBox2->setFont(viewFont);
    textBox2->setAccessibleName(QStringLiteral("Received lines"));
    // The receive area's views take turns in textBox2's place; the lines show first.
    views = new ViewSwitch(this);
    views->add(textBox2);
    // Its lines come from the line assembler, behind the capture's rules; sent lines and Clear
    // Buffer reach it as they reach every view.
    receivedBytes.subscribe(
        {.sent = [this](const QByteArray &bytes, qint64) { textBox2->appendSent(bytes); },
         .cleared = [this] { textBox2->clear(); }});
    Recive = button(groupBox2, "Recive On/Off", s.rect(72, 134, 75, 23));
    Recive->setEnabled(false);
    setReceiving(false);

    Clearing = button(this, "Clear Buffer", s.rect(280, 107, 84, 38));
    Clearing->setEnabled(false);

    textBox4 = new QLineEdit(QStringLiteral("10"), this);
    textBox4->setGeometry(s.rect(280, 160, 22, 20));
    label4 = label("Separator", 308, 163);
    label4->setBuddy(textBox4);

    CR = checkBox("CR", 280, 186, true);
    LF = checkBox("LF", 326, 186, true);

    StampZeit = new QComboBox(this);
    StampZeit->setEditable(true);
    StampZeit->setInsertPolicy(QComboBox::NoInsert);
    StampZeit->addItems({QStringLiteral("1 Sek."), QStringLiteral("0.1 Sek."),
                         QStringLiteral("1 Min."), QStringLiteral("DateTime"),
                         QStringLiteral("DateTime ms")});
    StampZeit->setCurrentIndex(0);
    StampZeit->setGeometry(s.rect(206, 205, 70, 21));
    StampZeit->setAccessibleDescription(QStringLiteral("Stamp unit"));
    for (QComboBox *combo : {static_cast<QComboBox *>(comboBox1), comboBox2, StampZeit})
        keepTypedText(combo);

    TimeStamp = checkBox("Time stamp", 280, 209, true);

    PufferSave = button(this, "Save Buffer", s.rect(280, 234, 84, 38));
    PufferSave->setEnabled(false);
    TimerClr = button(this, "Clear:", s.rect(130, 267, 75, 23));

    Time = new QLabel(QStringLiteral("0:0"), this);
    QFont clockFont(QStringLiteral("Courier New"));
    clockFont.setPointSize(12);
    Time->setFont(clockFont);
    Time->setAlignment(Qt::AlignCenter);
    m_clockPlace = s.rect(220, 272, 38, 18);
    fitClock();
    Time->setAccessibleDescription(QStringLiteral("Clock"));

    // Below Save Buffer, in the window's free space.
    LogToFile = checkBox("Log to file", 280, 278, false);
    LogToFile->setAccessibleName(QStringLiteral("Log to file"));
    LogToFile->setToolTip(tr("Write every captured byte to a file as it arrives"));

    // Break below the SEND group, Send File... beside it, below the stamp unit.
    makeTransferControls(s.rect(45, 267, 75, 23), s.rect(172, 236, 90, 23));

    button9 = button(this, "Close Port", s.rect(640, 76, 75, 82));
    button9->setEnabled(false);
    button8 = button(this, "Open Port", s.rect(640, 196, 75, 82));

    // Tab order by the controls' tab indexes; equal indexes keep the order they are built in.
    const QList<QWidget *> tabOrder = {textBox3, PufferSave, comboBox1, comboBox2, textBox1,
                                       button3,  Recive,     button8,   button9,   button5,
                                       LF,       CR,         textBox4,  TimeStamp, StampZeit,
                                       RTS,      Clearing,   TimerClr};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // The log's box follows Save Buffer, beside which it sits.
    setTabOrder(PufferSave, LogToFile);
    groupBox1->setFocusPolicy(Qt::NoFocus);
    groupBox2->setFocusPolicy(Qt::NoFocus);
    // The receive view is read, never typed into: a click or Tab gives it focus for scrolling,
    // selecting and finding; it comes in the tab order after the send controls.
    textBox2->setFocusPolicy(Qt::StrongFocus);
    textBox2->setToolTip(QStringLiteral(
        "Received lines, newest on top. Wheel or PageUp/PageDown scroll back, Home returns; "
        "drag to select, Ctrl+C copies oldest first, Ctrl+F finds"));
    setTabOrder(button3, textBox2);
    setTabOrder(textBox2, Recive);
    textBox2->setPendingLine(&AnKontrollBox, &SchrittBeimZeichenEmpfang, &m_pendingTextStart);

    timer1 = new QTimer(this);
    timer1->setTimerType(Qt::PreciseTimer);
    timer1->setInterval(100);
    m_sendProgress = new QTimer(this);
    m_sendProgress->setInterval(100);

    // Records from the port thread reach the window through the port's own channel; while the
    // window waits for the port thread, it serves them itself.
    serialPort1 = new SerialPort;

    deviceWatcher = new DeviceWatcher(this);
    m_reopenRetry = new QTimer(this);
    m_reopenRetry->setSingleShot(true);

    connect(button8, &QPushButton::clicked, this, &Form1::button8_Click);
    connect(button9, &QPushButton::clicked, this, &Form1::button9_Click);
    connect(button3, &QPushButton::clicked, this, &Form1::button3_Click);
    connect(Recive, &QPushButton::clicked, this, &Form1::button4_Click);
    connect(Clearing, &QPushButton::clicked, this, &Form1::button4_Click_1);
    connect(PufferSave, &QPushButton::clicked, this, &Form1::button1_Click);
    connect(TimerClr, &QPushButton::clicked, this, &Form1::TimerClr_Click);
    connect(timer1, &QTimer::timeout, this, &Form1::timer1_Tick);
    connect(button5, &QPushButton::clicked, this, &Form1::button5_Click);
    connect(textBox4, &QLineEdit::textChanged, this, &Form1::separatorEdited);
    connect(CR, &QCheckBox::toggled, this, [this](bool on) { m_cr = on; });
    connect(LF, &QCheckBox::toggled, this, [this](bool on) { m_lf = on; });
    connect(TimeStamp, &QCheckBox::toggled, this, [this](bool on) { m_stamps = on; });
    connect(StampZeit, &QComboBox::currentTextChanged, this, &Form1::stampUnitEdited);
    connect(serialPort1, &SerialPort::connectionLost, this, &Form1::portLost);
    connect(serialPort1, &SerialPort::portError, this,
            [this](const QString &reason) { showStatus(StatusText::PortError, reason); });
    connect(deviceWatcher, &DeviceWatcher::returned, this, &Form1::deviceReturned);
    connect(deviceWatcher, &DeviceWatcher::watchFailed, this,
            [this](const QString &reason) { showStatus(StatusText::PortLost, reason); });
    connect(m_reopenRetry, &QTimer::timeout, this, [this] {
        const QString path = deviceWatcher->present();
        if (deviceWatcher->isWaiting() && !path.isEmpty())
            reopen(path);
    });
    connect(serialPort1, &SerialPort::sendEnded, this, &Form1::sendEnded);
    connect(m_sendProgress, &QTimer::timeout, this, &Form1::showSendProgress);
    connect(LogToFile, &QCheckBox::toggled, this, &Form1::LogToFile_CheckedChanged);
    // The settings the line assembler uses start as the controls show them.
    separatorEdited(textBox4->text());
    m_cr = CR->isChecked();
    m_lf = LF->isChecked();
    m_stamps = TimeStamp->isChecked();
    stampUnitEdited(StampZeit->currentText());

    // The line's settings beyond the table's and how a send is made, in the free space beside
    // the SEND group and above RTS; each after its group in the tab order.
    DTR = checkBox("DTR", 188, 44, true);
    DTR->setAccessibleName(QStringLiteral("DTR"));
    DTR->setToolTip(QStringLiteral("DTR raised while ticked; takes effect at once while the port "
                                   "is open"));
    RTS->setToolTip(QStringLiteral("RTS raised while ticked; takes effect at once while the port "
                                   "is open"));
    FrameLabel = label("Frame", 172, 90);
    FrameList = new QComboBox(this);
    FrameList->addItems(LineFrame::names());
    FrameList->setGeometry(s.rect(172, 104, 64, 21));
    FrameList->setAccessibleName(QStringLiteral("Frame"));
    FrameList->setToolTip(QStringLiteral("Data bits, parity (N none, E even, O odd, M mark, "
                                         "S space) and stop bits; set at Open Port"));
    FrameLabel->setBuddy(FrameList);
    LineEndLabel = label("Line end", 172, 130);
    LineEnd = new QComboBox(this);
    LineEnd->addItems(lineEndingNames());
    LineEnd->setGeometry(s.rect(172, 144, 64, 21));
    LineEnd->setAccessibleName(QStringLiteral("Line end"));
    LineEnd->setToolTip(QStringLiteral("What ends each send, and every line break in it"));
    LineEndLabel->setBuddy(LineEnd);
    Escapes = checkBox("\\x", 172, 172, false);
    Escapes->setAccessibleName(QStringLiteral("Escapes"));
    Escapes->setToolTip(QStringLiteral("Read \\r \\n \\t \\0 \\\\ and \\xHH in the text "
                                       "as bytes"));
    button3->setToolTip(QStringLiteral("Send the text (Ctrl+Enter). Up on the first line or "
                                       "Ctrl+Up brings back what was sent before"));
    setTabOrder(Escapes, BreakButton);
    setTabOrder(BreakButton, SendFile);
    setTabOrder(RTS, DTR);
    setTabOrder(DTR, FrameList);
    setTabOrder(button3, LineEnd);
    setTabOrder(LineEnd, Escapes);
    auto *sendKeys = new SendKeys(textBox1);
    connect(sendKeys, &SendKeys::sendPressed, this, [this] {
        if (button3->isEnabled())
            button3_Click();
    });
    connect(sendKeys, &SendKeys::backPressed, this,
            [this] { showFromHistory(sendHistory.back(textBox1->toPlainText())); });
    connect(sendKeys, &SendKeys::forwardPressed, this,
            [this] { showFromHistory(sendHistory.forward(textBox1->toPlainText())); });
    // Console mode in the free row below the RECIVE group.
    makeConsoleControls(s.rect(372, 270, 106, 17));
    connect(RTS, &QCheckBox::toggled, this, &Form1::rtsToggled);
    connect(DTR, &QCheckBox::toggled, this, &Form1::dtrToggled);
    makeSentControls(s.rect(214, 172, 0, 0).topLeft(), s.rect(532, 270, 0, 0).topLeft());
    // "Hex" in the free row below the RECIVE group, the row gap right of Recive On/Off, how rows
    // end left of it.
    makeHexControls(s.rect(482, 270, 46, 17), s.rect(180, 134, 72, 21), s.rect(6, 134, 62, 21));
    // The receive group's controls in the tab order as they sit: the row gap beside the switch,
    // then the row below the group from the left.
    setTabOrder(Recive, RowGap);
    setTabOrder(RowGap, KeysToDevice);
    setTabOrder(KeysToDevice, HexBox);
    setTabOrder(HexBox, ShowSent);
    // "Terminal" in the free space right of the status bar, after "Hex" in the tab order.
    makeTerminalControls(s.rect(566, 64, 72, 19));
    // The plot's button in the free space right of the status bar.
    makePlotControls(s.rect(566, 38, 68, 22));

    setWindowTitle(QStringLiteral("Serial Communikation"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Larger than its design size, the status line and the RECIVE group take the room; Close
    // Port and Open Port stay at the right edge.
    m_designSize = s.size(727, 302);
    setMinimumSize(m_designSize);
    m_anchors.add(textBox3, EdgeAnchors::GrowWidth);
    m_anchors.add(groupBox2, EdgeAnchors::GrowWidth | EdgeAnchors::GrowHeight);
    m_anchors.add(textBox2, EdgeAnchors::GrowWidth | EdgeAnchors::GrowHeight);
    m_anchors.add(Recive, EdgeAnchors::FollowBottom);
    m_anchors.add(KeysToDevice, EdgeAnchors::FollowBottom);
    m_anchors.add(button9, EdgeAnchors::FollowRight);
    m_anchors.add(button8, EdgeAnchors::FollowRight);
    resize(m_designSize);
    setUpdatesEnabled(true);
    timer1->start();
}

void Form1::resizeEvent(QResizeEvent *event)
{
    m_anchors.apply(size() - m_designSize);
    QWidget::resizeEvent(event);
}

void Form1::findPorts()
{
    // Read again each time the list opens; the field's text is never changed by that.
    comboBox1->refresh();
    comboBox1->setCurrentIndex(-1);
    comboBox1->setEditText(QString());
}

void Form1::button5_Click()
{
    showStatus(QString());
}

void Form1::showStatus(const QString &text, const QString &reason)
{
    // Called for every refused record while the capture is full: skip the widget when unchanged.
    if (textBox3->text() != text)
        textBox3->setText(text);
    if (textBox3->toolTip() != reason) {
        textBox3->setToolTip(reason);
        textBox3->setAccessibleDescription(reason);
    }
}

void Form1::separatorEdited(const QString &text)
{
    // A decimal 0-255; otherwise the last valid separator stays.
    const auto value = readDecimal(text);
    m_separatorValid = value && *value <= 255;
    if (m_separatorValid)
        m_separator = static_cast<quint8>(*value);
}

void Form1::stampUnitEdited(const QString &text)
{
    if (text == u"1 Sek.")
        m_stampUnit = StampUnit::Seconds;
    else if (text == u"0.1 Sek.")
        m_stampUnit = StampUnit::Tenths;
    else if (text == u"1 Min.")
        m_stampUnit = StampUnit::Minutes;
    else if (text == u"DateTime")
        m_stampUnit = StampUnit::DateTime;
    else if (text == u"DateTime ms")
        m_stampUnit = StampUnit::DateTimeMs;
    else
        m_stampUnit = StampUnit::Other;
}

} // namespace Tervane

namespace Tervane {

void Form1::showFromHistory(const std::optional<QString> &text)
{
    if (!text)
        return;
    textBox1->setPlainText(*text);
    textBox1->moveCursor(QTextCursor::End);
}

ReadingView *Form1::shownView() const
{
    return views->shown();
}

} // namespace Tervane
