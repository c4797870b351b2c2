#include "app/Form1.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

const QByteArray OldContents("old contents");

// Answers the dialogs a save opens, from inside their own event loops, as a user would.
// Steps: "name <file>" types the file's full path (relative names are under `folder`) into the
// file dialog and presses Save; "type <text>" types the text as it is and presses Save; "cancel"
// presses Cancel; "yes"/"no" answer a message box. Side steps run as soon as the next dialog shows,
// before it is answered: "feed <bytes>" hands bytes to the line assembler, "mkdir <dir>" makes a
// folder under `folder`, "inspect" records how the file dialog is set up.
class DialogScript : public QObject {
public:
    DialogScript(Form1 &window, QString folder, QStringList steps)
        : m_window(window), m_folder(std::move(folder)), m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogScript::poll);
        m_timer.start(5);
    }

    QStringList remaining() const { return m_steps; }

    QStringList prompts; // texts of the message boxes answered, in order
    QStringList setup;   // what "inspect" saw
    QStringList errors;  // dialogs that the script did not expect

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        // A dialog whose answer is still on its way, or still running, is not answered again.
        if (!w || !w->isVisible() || m_busy.contains(w))
            return;
        while (!m_steps.isEmpty() && sideStep(m_steps.first(), w))
            m_steps.removeFirst();
        if (m_steps.isEmpty()) {
            errors << QStringLiteral("unexpected dialog \"%1\"").arg(w->windowTitle());
            dismiss(w);
            return;
        }
        const QString step = m_steps.takeFirst();
        m_busy.append(w);
        // Answered from the event loop, so the dialogs this opens are served in their own loops.
        QMetaObject::invokeMethod(
            this,
            [this, w, target = QPointer<QWidget>(w), step] {
                if (target)
                    answer(target, step);
                // One that stays open (a declined overwrite, a folder entered) takes the next step.
                m_busy.removeAll(w);
            },
            Qt::QueuedConnection);
    }

    bool sideStep(const QString &step, QWidget *w)
    {
        const QString verb = step.section(u' ', 0, 0);
        const QString arg = step.section(u' ', 1);
        if (verb == u"feed")
            feed(m_window, arg.toLatin1());
        else if (verb == u"mkdir")
            QDir(m_folder).mkpath(arg);
        else if (verb == u"inspect")
            inspect(w);
        else
            return false;
        return true;
    }

    void inspect(QWidget *w)
    {
        auto *d = qobject_cast<QFileDialog *>(w);
        if (!d) {
            errors << QStringLiteral("inspect: not a file dialog");
            return;
        }
        setup << QStringLiteral("title=") + d->windowTitle()
              << QStringLiteral("filters=") + d->nameFilters().join(u'|')
              << QStringLiteral("selected=") + d->selectedNameFilter()
              << QStringLiteral("selectedMatchesNoDot=") +
                     QString::number(
                         QDir::match(patternsOf(d->selectedNameFilter()), QStringLiteral("README")))
              << QStringLiteral("suffix=") + d->defaultSuffix()
              << QStringLiteral("save=") +
                     QString::number(d->acceptMode() == QFileDialog::AcceptSave)
              << QStringLiteral("qtDialog=") +
                     QString::number(d->testOption(QFileDialog::DontUseNativeDialog))
              << QStringLiteral("asksOverwrite=") +
                     QString::number(!d->testOption(QFileDialog::DontConfirmOverwrite))
              << QStringLiteral("name=") +
                     d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
    }

    // The patterns of a name filter such as "Text files (*.txt *.log)".
    static QStringList patternsOf(const QString &filter)
    {
        const qsizetype open = filter.lastIndexOf(u'(');
        const qsizetype close = filter.lastIndexOf(u')');
        if (open < 0 || close < open)
            return {};
        return filter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
    }

    void answer(QWidget *w, const QString &step)
    {
        const QString verb = step.section(u' ', 0, 0);
        const QString arg = step.section(u' ', 1);
        if (verb == u"name" || verb == u"type" || verb == u"cancel") {
            auto *d = qobject_cast<QFileDialog *>(w);
            if (!d) {
                errors << step + QStringLiteral(": not a file dialog");
                dismiss(w);
                return;
            }
            auto *box = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (verb != u"cancel") {
                auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                edit->clear();
                QTest::keyClicks(edit, verb == u"name" ? QDir(m_folder).filePath(arg) : arg);
                QPushButton *save = box->button(QDialogButtonBox::Save);
                if (!save->isEnabled())
                    errors << step + QStringLiteral(": Save is disabled");
                save->click();
            } else {
                box->button(QDialogButtonBox::Cancel)->click();
            }
        } else if (verb == u"yes" || verb == u"no") {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box) {
                errors << step + QStringLiteral(": not a message box");
                dismiss(w);
                return;
            }
            prompts << box->text();
            box->button(verb == u"yes" ? QMessageBox::Yes : QMessageBox::No)->click();
        } else {
            errors << step + QStringLiteral(": unknown step");
        }
    }

    void dismiss(QWidget *w)
    {
        if (auto *d = qobject_cast<QDialog *>(w))
            QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
    }

    Form1 &m_window;
    QString m_folder;
    QStringList m_steps;
    QTimer m_timer;
    QList<QWidget *> m_busy;
};

// Every regular file below `root` with its contents, by relative path.
QMap<QString, QByteArray> filesIn(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path), f.readAll());
    }
    return files;
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(contents), contents.size());
}

// Everything the receive state holds that a save could disturb.
QStringList receiveState(const Form1 &w)
{
    return {
        QStringLiteral("fill=%1").arg(Form1::StelleInEmpfangsDatenPuffer),
        QStringLiteral("full=%1").arg(Form1::PufferIstVoll),
        QStringLiteral("line=%1").arg(Form1::SchrittBeimZeichenEmpfang),
        QStringLiteral("pending=") + Form1::AnKontrollBox,
        QStringLiteral("switch=%1").arg(Form1::ReadActive),
        QStringLiteral("stamp=%1").arg(Form1::ZeitBeimEmpfang),
        QStringLiteral("counters=%1,%2,%3,%4,%5")
            .arg(Form1::StempelNullKomma1Sek)
            .arg(Form1::ZeitZaehlerStempel1)
            .arg(Form1::Stempel1Sek)
            .arg(Form1::ZeitZaehlerStempel2)
            .arg(Form1::Stempel1Min),
        QStringLiteral("view=") + w.textBox2->text(),
        QStringLiteral("buttons=%1%2").arg(w.Clearing->isEnabled()).arg(w.PufferSave->isEnabled()),
    };
}

// Lowers the size a file of this process may reach, so writes fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        // Without this the write that passes the limit ends the process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class SavingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { startDirectory = QDir::currentPath(); }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        root = QDir(dir->path()).canonicalPath();
        // Saving must leave the current directory where it was.
        QDir::setCurrent(root);
        window = makeWindow();
        // The dialogs run an event loop; real ticks would move the stamp counters meanwhile.
        window->timer1->stop();
        switchOn(*window);
    }
    void cleanup()
    {
        window.reset();
        QDir::setCurrent(startDirectory);
        dir.reset();
    }

    void dialogIsSetUpAnewEachSave();
    void dialogAnswers_data();
    void dialogAnswers();
    void savingTwiceGivesIdenticalFiles();
    void fullCaptureSavesEveryByte();
    void failedSave_data();
    void failedSave();
    void nothingCaptured_data();
    void nothingCaptured();

private:
    // Clicks Save Buffer and answers its dialogs with `steps`; fails if any step is left over
    // or a dialog came that the steps did not expect.
    void save(const QStringList &steps, QStringList *prompts = nullptr,
              QStringList *setup = nullptr)
    {
        DialogScript script(*window, root, steps);
        window->PufferSave->click();
        QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join(u"; ")));
        QCOMPARE(script.remaining(), QStringList());
        if (prompts)
            *prompts = script.prompts;
        if (setup)
            *setup = script.setup;
        QCOMPARE(QDir::currentPath(), root);
    }

    QString startDirectory;
    QString root;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Form1> window;
};

void SavingTest::dialogIsSetUpAnewEachSave()
{
    feed(*window, "one\n");
    save({QStringLiteral("name first.txt"), QStringLiteral("yes")});
    // Leave the dialog as another use might have left it.
    window->saveFileDialog1->setNameFilters({QStringLiteral("Images (*.png)")});
    window->saveFileDialog1->setDefaultSuffix(QStringLiteral("png"));
    window->saveFileDialog1->setWindowTitle(QStringLiteral("Open"));
    window->saveFileDialog1->selectFile(QStringLiteral("leftover.png"));

    QStringList setup;
    save({QStringLiteral("inspect"), QStringLiteral("cancel")}, nullptr, &setup);
    QCOMPARE(setup, (QStringList{
                        QStringLiteral("title=Save  File"),
                        QStringLiteral("filters=Text files (*.txt)|All files (*)"),
                        QStringLiteral("selected=All files (*)"),
                        QStringLiteral("selectedMatchesNoDot=1"),
                        QStringLiteral("suffix=txt"),
                        QStringLiteral("save=1"),
                        QStringLiteral("qtDialog=1"),
                        QStringLiteral("asksOverwrite=1"),
                        QStringLiteral("name="),
                    }));
}

void SavingTest::dialogAnswers_data()
{
    QTest::addColumn<bool>("existing"); // out.txt holds OldContents before the save
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("savedTo"); // the file that must hold the capture, if any
    QTest::addColumn<QStringList>("prompts");

    using L = QStringList;
    QTest::newRow("new file, creation confirmed")
        << false << L{"name out.txt", "yes"} << "out.txt" << L{"out.txt does not exist"};
    QTest::newRow("default suffix added")
        << false << L{"name capture", "yes"} << "capture.txt" << L{"capture.txt does not exist"};
    QTest::newRow("creation declined, then cancel")
        << false << L{"name out.txt", "no", "cancel"} << "" << L{"out.txt does not exist"};
    QTest::newRow("creation declined, another name")
        << false << L{"name out.txt", "no", "name other.txt", "yes"} << "other.txt"
        << L{"out.txt does not exist", "other.txt does not exist"};
    QTest::newRow("existing file replaced")
        << true << L{"name out.txt", "yes"} << "out.txt" << L{"out.txt already exists"};
    QTest::newRow("replace declined, then cancel")
        << true << L{"name out.txt", "no", "cancel"} << "" << L{"out.txt already exists"};
    QTest::newRow("cancel") << false << L{"cancel"} << "" << L{};
    QTest::newRow("cancel keeps existing file") << true << L{"cancel"} << "" << L{};
    QTest::newRow("into a folder") << false << L{"mkdir sub", "name sub", "type x.txt", "yes"}
                                   << "sub/x.txt" << L{"x.txt does not exist"};
    QTest::newRow("records arriving while the dialog is open")
        << false << L{"feed o\nthr", "name out.txt", "yes"} << "out.txt"
        << L{"out.txt does not exist"};
}

void SavingTest::dialogAnswers()
{
    QFETCH(bool, existing);
    QFETCH(QStringList, steps);
    QFETCH(QString, savedTo);
    QFETCH(QStringList, prompts);

    feed(*window, "one\ntw");
    if (existing)
        writeFile(root + QStringLiteral("/out.txt"), OldContents);

    QStringList asked;
    save(steps, &asked);
    QCOMPARE(asked.size(), prompts.size());
    for (qsizetype i = 0; i < prompts.size(); ++i)
        QVERIFY2(asked[i].startsWith(prompts[i]), qPrintable(asked[i]));

    QMap<QString, QByteArray> expected;
    if (existing)
        expected.insert(QStringLiteral("out.txt"), OldContents);
    if (!savedTo.isEmpty())
        expected.insert(savedTo, captured());
    QCOMPARE(filesIn(root), expected);
    QCOMPARE(window->textBox3->text(), QString());
}

void SavingTest::savingTwiceGivesIdenticalFiles()
{
    // The capture ends in the middle of a line: it is saved as far as received.
    feed(*window, "first\nsecond\nthi");
    const QStringList before = receiveState(*window);
    save({QStringLiteral("name a.txt"), QStringLiteral("yes")});
    save({QStringLiteral("name b.txt"), QStringLiteral("yes")});
    QCOMPARE(receiveState(*window), before);
    const QMap<QString, QByteArray> files = filesIn(root);
    QCOMPARE(files.value(QStringLiteral("a.txt")), QByteArray("0>first\r\n0>second\r\n0>thi"));
    QCOMPARE(files.value(QStringLiteral("b.txt")), files.value(QStringLiteral("a.txt")));

    // Capturing goes on, and the next save writes the whole buffer again from its first byte.
    feed(*window, "rd\n");
    save({QStringLiteral("name c.txt"), QStringLiteral("yes")});
    QCOMPARE(filesIn(root).value(QStringLiteral("c.txt")),
             QByteArray("0>first\r\n0>second\r\n0>third\r\n"));
}

void SavingTest::fullCaptureSavesEveryByte()
{
    // Fill to one byte below the limit with a pattern, then end a line at the limit.
    for (quint32 i = 0; i < Form1::FillLimit - 1; ++i)
        Form1::EmpfangsDatenPuffer[i] = quint8(i * 31 + i / 256);
    Form1::StelleInEmpfangsDatenPuffer = Form1::FillLimit - 1;
    window->TimeStamp->setChecked(false);
    feed(*window, "z\nre");
    feed(*window, "refused\n");
    QCOMPARE(Form1::PufferIstVoll, quint8(1));
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, Form1::FillLimit + 4);
    const QStringList before = receiveState(*window);

    save({QStringLiteral("name full.txt"), QStringLiteral("yes")});
    const QByteArray saved = filesIn(root).value(QStringLiteral("full.txt"));
    QCOMPARE(saved.size(), qsizetype(Form1::FillLimit + 4));
    QVERIFY(saved == captured());
    QCOMPARE(saved.right(5), QByteArray("z\r\nre"));
    // Saving leaves the capture full: only Clear Buffer lets it resume.
    QCOMPARE(receiveState(*window), before);
    QCOMPARE(window->textBox3->text(), QStringLiteral("Buffer is full. Save Buffer"));
}

void SavingTest::failedSave_data()
{
    QTest::addColumn<QString>("existing"); // a file holding OldContents before the save
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("limitFileSize");

    using L = QStringList;
    QTest::newRow("folder path through a regular file")
        << "plain.txt" << L{"name plain.txt/out.txt", "yes"} << false;
    QTest::newRow("target turned into a folder")
        << "" << L{"name new.txt", "mkdir new.txt", "yes"} << false;
    QTest::newRow("write fails over an existing file")
        << "out.txt" << L{"name out.txt", "yes"} << true;
}

void SavingTest::failedSave()
{
    QFETCH(QString, existing);
    QFETCH(QStringList, steps);
    QFETCH(bool, limitFileSize);

    feed(*window, "one\ntwo\n");
    if (!existing.isEmpty())
        writeFile(root + u'/' + existing, OldContents);
    const QMap<QString, QByteArray> before = filesIn(root);
    {
        std::optional<FileSizeLimit> limit;
        if (limitFileSize)
            limit.emplace(4);
        save(steps);
    }
    QCOMPARE(window->textBox3->text(), QStringLiteral("Save failed"));
    // With the system's word on why (the file's own error text).
    QVERIFY(!statusReason(*window).isEmpty());
    // No partial file and no temporary file is left behind.
    QCOMPARE(filesIn(root), before);
}

void SavingTest::nothingCaptured_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("clear");

    QTest::newRow("nothing received") << QByteArray() << false;
    QTest::newRow("capture cleared") << QByteArray("gone\n") << true;
}

void SavingTest::nothingCaptured()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, clear);

    feed(*window, received);
    if (clear)
        window->Clearing->click();
    // Any dialog would be reported by the script, which has no step for one.
    DialogScript script(*window, root, {});
    window->button1_Click();
    QCOMPARE(script.errors, QStringList());
    QCOMPARE(window->textBox3->text(), QStringLiteral("Receiver Puffer is Empty"));
    QCOMPARE(filesIn(root), (QMap<QString, QByteArray>()));
}

QTEST_MAIN(SavingTest)
#include "tst_saving.moc"
