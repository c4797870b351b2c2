#pragma once

#include "app/EdgeAnchors.h"
#include "app/PortList.h"
#include "app/SendHistory.h"
#include "capture/ArrivalClock.h"
#include "capture/LogSession.h"
#include "capture/ReceivedBytes.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace Tervane {

class ConsoleInput;
class DeviceWatcher;
class FileSend;
class FileSendDialog;
class HandOver;
class HexView;
class PlotWindow;
class ReadingView;
class ReceiveView;
class TerminalView;
class SerialPort;
class ViewSwitch;
struct SerialDataReceivedEventArgs;
enum class SendResult;

// The one main window: its controls, the process-wide receive state and every handler.
// Handlers for capture and serial behaviour are defined in capture/ and serial/.
class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    // One notification's bytes, carried from the port thread to the line assembler.
    struct DatenVonSeriell {
        quint8 AnzahlByteImPuffer = 0;
        quint8 ByteNr0 = 0;
        quint8 ByteNr1 = 0;
        quint8 ByteNr2 = 0;
        quint8 ByteNr3 = 0;
    };

    // The callable that receives each record: a window and one of its methods.
    class UpdateUiTextDelegate {
    public:
        using Method = void (Form1::*)(const DatenVonSeriell &);
        UpdateUiTextDelegate() = default;
        UpdateUiTextDelegate(Form1 *target, Method method) : m_target(target), m_method(method) {}
        void operator()(const DatenVonSeriell &record) const { (m_target->*m_method)(record); }
        bool operator==(const UpdateUiTextDelegate &) const = default;

    private:
        Form1 *m_target = nullptr;
        Method m_method = nullptr;
    };

    // Reads what waits at a notification, cuts it into records of at most four bytes and hands
    // them to the window thread as one batch; reads on only once the window thread has
    // processed them. All members are process-wide.
    class PortDataReceived {
    public:
        static void Main(quint8 Aktion, SerialPort *PortName, QWidget *ddd,
                         const UpdateUiTextDelegate &myDelegate);
        static void DataReceivedHandler(SerialPort *sender, const SerialDataReceivedEventArgs &e);

        // The two that the port thread writes for every record sit on cache lines of their
        // own, apart from what the window thread reads for every record.
        alignas(64) static DatenVonSeriell XX;
        static inline QWidget *DatenZiel = nullptr;
        // The channel that carries records to DatenZiel's thread: the port's own.
        static inline HandOver *Kanal = nullptr;
        alignas(64) static UpdateUiTextDelegate MyDelegate;
        alignas(64) static inline qint32 BytesToRead = 0;
    };

    // Capture buffer constants.
    static constexpr quint32 StorageSize = 5001000;
    static constexpr quint32 FillLimit = 5000000;
    // While a log runs, the line in progress holds at most PendingLimit characters: past it,
    // its newest PendingKept stay.
    static constexpr qsizetype PendingLimit = 1000000;
    static constexpr qsizetype PendingKept = 750000;

    // Process-wide receive state, touched on the window thread only.
    static inline quint8 *EmpfangsDatenPuffer = nullptr;
    static inline quint32 StelleInEmpfangsDatenPuffer = 0;
    static inline quint8 PufferIstVoll = 0;
    static inline qint8 SchrittBeimZeichenEmpfang = 0;
    static inline QString AnKontrollBox;
    static inline quint8 ReadActive = 0;
    static inline quint16 ZeitBeimEmpfang = 0;
    static inline quint16 StempelNullKomma1Sek = 0;
    static inline quint16 Stempel1Sek = 0;
    static inline quint16 Stempel1Min = 0;
    static inline quint16 ZeitZaehlerStempel1 = 0;
    static inline quint16 ZeitZaehlerStempel2 = 0;
    static inline qint32 SekDiv10 = 0;
    static inline qint32 Second = 0;
    static inline qint32 Minute = 0;
    QString Sec;
    QString Min;

    // Line assembler entry; runs on the window thread only. A record goes to a file transfer
    // that takes it, else (receiving on) to every view through `receivedBytes`, then to the
    // capture and the line view.
    void AddDataMethod(const DatenVonSeriell &record);
    // The views' one way in: received bytes with their arrival times, sent bytes, Clear Buffer.
    // A view subscribes where it is made.
    ReceivedBytes receivedBytes;

    // Obtains the capture storage if it is absent; false (and a status message) on failure.
    bool obtainCaptureStorage();
    // Puts every receive value back to its start value; the storage itself is kept.
    static void resetReceiveState();
    // Sets the five stamp counters and the stamp value to 0.
    static void resetStampCounters();

    // Handlers.
    void button8_Click();   // open
    void button9_Click();   // close
    void button3_Click();   // send
    void button4_Click();   // receive switch
    void button4_Click_1(); // clear the capture
    void button1_Click();   // save the capture
    void TimerClr_Click();
    void timer1_Tick();
    void button5_Click(); // empty the status line

    // Shows one message on the status line, replacing what was there. `reason` is the system's
    // own word on a failure (an errorString(), a strerror()); it goes to the status line's tool
    // tip and accessible description, and is replaced or emptied with the message.
    void showStatus(const QString &text, const QString &reason = QString());

    // Controls.
    QPushButton *button5 = nullptr;
    QLineEdit *textBox3 = nullptr;
    QLabel *label1 = nullptr;
    PortList *comboBox1 = nullptr;
    QCheckBox *RTS = nullptr;
    QLabel *label2 = nullptr;
    QComboBox *comboBox2 = nullptr;
    QLabel *label3 = nullptr;
    QProgressBar *progressBar1 = nullptr;
    QGroupBox *groupBox1 = nullptr;
    QPlainTextEdit *textBox1 = nullptr;
    QPushButton *button3 = nullptr;
    QGroupBox *groupBox2 = nullptr;
    ReceiveView *textBox2 = nullptr;
    QPushButton *Recive = nullptr;
    QPushButton *Clearing = nullptr;
    QLineEdit *textBox4 = nullptr;
    QLabel *label4 = nullptr;
    QCheckBox *CR = nullptr;
    QCheckBox *LF = nullptr;
    QComboBox *StampZeit = nullptr;
    QCheckBox *TimeStamp = nullptr;
    QPushButton *PufferSave = nullptr;
    QPushButton *TimerClr = nullptr;
    QLabel *Time = nullptr;
    QPushButton *button9 = nullptr;
    QPushButton *button8 = nullptr;

    // Components.
    QTimer *timer1 = nullptr;
    SerialPort *serialPort1 = nullptr;
    // Built anew by each Save Buffer, so nothing from an earlier save is offered again.
    QFileDialog *saveFileDialog1 = nullptr;
    UpdateUiTextDelegate myDelegate;
    // Follows the open device's names, and waits for it when it went away.
    DeviceWatcher *deviceWatcher = nullptr;

    // The log file: every byte the capture gets, as it gets it.
    QCheckBox *LogToFile = nullptr;
    void LogToFile_CheckedChanged(bool checked);
    enum class LogMode : quint8 { Append, Replace };
    // Starts a log in `path` with the capture's present bytes; false (and "Log failed") when the
    // file cannot be opened. The dialog's answers arrive here.
    bool startLog(const QString &path, LogMode mode);
    // Hands the bytes not yet logged to the log, ends it and closes its file.
    void stopLog();
    bool isLogging() const { return m_logSession.isRunning(); }
    // Waits at most `timeoutMs` for every log (a running one is ended first) to be written,
    // synced and closed; true when all are.
    bool waitForLogs(int timeoutMs);
    // The log session itself: what its writer says, without a tick acting on it.
    LogSession &logSession() { return m_logSession; }
    // The line's settings beyond the table's, and how a send is made.
    QCheckBox *DTR = nullptr;
    QLabel *FrameLabel = nullptr;
    QComboBox *FrameList = nullptr;
    QLabel *LineEndLabel = nullptr;
    QComboBox *LineEnd = nullptr;
    QCheckBox *Escapes = nullptr;
    // The texts sent in this run, brought back into the send box by Up and Down.
    SendHistory sendHistory;

    // Break and file sends, below and beside the SEND group (app/TransferControls.cpp).
    QPushButton *BreakButton = nullptr;
    void BreakButton_Click();
    QPushButton *SendFile = nullptr;
    void SendFile_Click();
    // The file going out and its dialog (made at the first Send File...).
    FileSend *fileSend = nullptr;
    FileSendDialog *fileSendDialog = nullptr;
    // How long a break holds the line low.
    static constexpr int BreakMs = 250;

    // The hex view: every received byte as hex rows with its time, shown in the receive view's
    // place while "Hex" is ticked (app/HexControls.cpp). It gets every received byte while
    // receiving is on, shown or not, also when the capture is full; textBox2 stays the receive
    // view for everything else.
    HexView *hexView = nullptr;
    QCheckBox *HexBox = nullptr;
    QComboBox *RowGap = nullptr;
    // How hex rows end: at a pause or 16 bytes (the default: a binary frame stays one row), or
    // also after the separator byte.
    QComboBox *RowEnd = nullptr;
    void HexBox_Toggled(bool on);
    void keysStayWithTheBox();
    // The views that take turns in the receive area (textBox2, hexView, ...), and the one shown:
    // what acts on "the view" (console keys, Ctrl+F, focus) acts on that one.
    ViewSwitch *views = nullptr;
    ReadingView *shownView() const;
    // Microseconds of the monotonic clock the hex view's times are read from: the arrival
    // clock, which the port thread reads for received bytes.
    qint64 hexClockUs() const { return arrivalClockUs(); }

    // Hex send and sent lines shown (app/SentControls.cpp).
    QCheckBox *HexSend = nullptr;
    QCheckBox *ShowSent = nullptr;
    // Bytes that went out, told when the port took them for sending (before any answer to them
    // can arrive): shown in the view while Show sent is ticked. Every send path calls it.
    void noteSent(const QByteArray &bytes);
    // Console mode: keys typed in the receive view go to the device (app/ConsoleControls.cpp).
    QCheckBox *KeysToDevice = nullptr;
    ConsoleInput *consoleInput = nullptr;
    bool consoleTyped(const QByteArray &bytes);
    void consolePasted(const QString &text);
    // The terminal view: the device's screen as a terminal shows it, in the receive view's
    // place while "Terminal" is ticked (app/TerminalControls.cpp). Fed every received byte, shown
    // or not; what it answers the device goes out only while it shows and the port is open.
    TerminalView *terminalView = nullptr;
    QCheckBox *TerminalBox = nullptr;
    void TerminalBox_Toggled(bool on);

    // The plot window (app/PlotControls.cpp): every received line's numbers over time, opened
    // by the button beside this window; null while it is closed.
    QPushButton *PlotButton = nullptr;
    QPointer<PlotWindow> plotWindow;
    void PlotButton_Click();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class StampUnit : quint8 { Seconds, Tenths, Minutes, DateTime, DateTimeMs, Other };

    void InitializeComponent();
    void findPorts();
    // Sizes the clock to its text, centred where it was placed.
    void fitClock();
    void setOpenState(bool open);
    // Lost, waiting for the device: only Close Port is enabled; the receive switch keeps its state.
    void setWaitingState();
    // After the port opened: the capture storage, the line state, the reader, the open state.
    void attachReader();
    // The receive switch: the button's text and ReadActive, always together.
    void setReceiving(bool on);
    void separatorEdited(const QString &text);
    void stampUnitEdited(const QString &text);
    void portLost(const QString &reason);
    void deviceReturned(const QString &path);
    void reopen(const QString &path);
    void stopWaiting();
    // Send and the send box follow the port and the send going on.
    void setSendControls();
    void showSendProgress();
    void sendEnded(SendResult result, qint64 written, qint64 total);
    // The line's settings and the send box's history.
    void rtsToggled(bool on);
    void dtrToggled(bool on);
    void showFromHistory(const std::optional<QString> &text);
    // AddDataMethod past the file transfer's divert.
    void receiveRecord(const DatenVonSeriell &record);
    // Bytes that arrived to be taken as received, past the divert, a record at a time.
    void receiveBytes(const QByteArray &bytes);
    // When the record being processed arrived: read on the port thread with its batch, or now
    // for a record that did not come from the port.
    qint64 arrivalUs() const;
    void storeByte(quint8 c);
    void startLine(StampUnit unit, QString &dateText, bool &dateTextMade);
    void endLine(quint8 c, bool cr, bool lf);

    // Settings read from the controls, kept current by their change signals so the line
    // assembler need not parse widget text for every record. Their start values come from the
    // controls' own, set where the controls are built.
    quint8 m_separator = 0;
    bool m_separatorValid = false;
    bool m_cr = false;
    bool m_lf = false;
    bool m_stamps = false;
    StampUnit m_stampUnit = StampUnit::Other;
    // Where the device's text starts in the pending display text, after the stamp: a CR the
    // device sends returns there in the view.
    qsizetype m_pendingTextStart = 0;

    // The window's design size, its minimum; the controls that follow its edges beyond it.
    QSize m_designSize;
    EdgeAnchors m_anchors;
    QRect m_clockPlace;

    // A device that came back may refuse to open until its permissions are set: it is tried
    // again a few times, a little later each time.
    QTimer *m_reopenRetry = nullptr;
    int m_reopenTries = 0;

    // The send going on: how long it has run, the status line from before it (shown again when
    // its progress was shown), and the timer that shows its progress.
    QElapsedTimer m_sendClock;
    QString m_statusBeforeSend;
    QString m_progressShown;
    QTimer *m_sendProgress = nullptr;

    // The log: the one running, and those ended but still writing their rest.
    // While it runs, a capture at its limit is emptied (its bytes are in the log) and goes on.
    LogSession m_logSession;
    // The capture was emptied at its limit, not cleared: its stamps go on counting.
    bool m_captureContinues = false;
    bool m_askingForLog = false;
    // The status line's text for the last log failure: it stays while the capture is full.
    QString m_logFailureShown;
    QString askLogFile(LogMode &mode);
    // Hands the bytes not yet logged to the log's queue.
    void handToLog();
    // Ticks or unticks the log's box without acting on it.
    void setLogBox(bool ticked);
    // The running log failed: it has ended, the box is unticked and the status line says why.
    void logFailed(const QString &reason);
    void showLogFailure(const QString &reason);
    // Whether the status line still shows why the log failed.
    bool logFailureShown() const;
    // Empties the capture whose bytes went to the log; false when the log failed taking them.
    bool rollOver();
    // Called by the tick: hands new bytes, notices a failed log and an ended one's end.
    void serveLog();
    // Stores `c` when the storage is exhausted: a log takes the capture first; otherwise the
    // byte is dropped and the capture is full.
    void captureOverflowed(quint8 c);
    // The hex view, its tick box and its row gap, in the free space by the RECIVE group.
    void makeHexControls(QRect hexPlace, QRect gapPlace, QRect endPlace);
    // The separator as hex rows end at it, or none (-1) when rows end at pauses and 16 bytes.
    int m_hexRowSeparator = -1;
    void rowEndChosen();
    // Break and file sends: their controls, made in InitializeComponent's free space.
    void makeTransferControls(QRect breakPlace, QRect sendFilePlace);
    // Hex send beside the escapes box, Show sent below the RECIVE group.
    void makeSentControls(QPoint hexPlace, QPoint showSentPlace);
    void hexSendToggled(bool on);
    // The send box's text as the bytes to send; false (and the status line says why) when it
    // does not parse. `shown` gets the bytes a sent line shows: without the line end.
    bool bytesToSend(const QString &text, QByteArray &bytes, QByteArray &shown);
    void makeConsoleControls(QRect place);
    // The terminal view and its tick box, in the free space right of the status bar.
    void makeTerminalControls(QRect place);
    void startFileSend(const QString &path, const QString &way);
    void fileSendEnded(bool ok, const QString &reason);
    void showFileProgress();
    // A send of the port that the file's was: handled there; true when it was.
    bool fileSendTookSendEnd(SendResult result, qint64 written, qint64 total);
    // While XMODEM or YMODEM runs, received bytes are its answers, not lines.
    void divertToFileSend(const DatenVonSeriell &record);
    bool m_divertReceived = false;
    QTimer *m_fileProgress = nullptr;
    QElapsedTimer m_fileClock;
    // Break follows the port, and is off while a break is held.
    void setTransferControls();
    QTimer *m_breakHeld = nullptr;
    // Whether the send box had the keyboard when its send began: disabled meanwhile, it loses
    // it, and gets it back when the send has ended.
    bool m_sendBoxHadFocus = false;
    // Where the keyboard went meanwhile; elsewhere by the send's end, the user moved it.
    QPointer<QWidget> m_focusDuringSend;
    void makePlotControls(QRect place);
};

} // namespace Tervane
