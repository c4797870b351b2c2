#include "app/Form1.h"
#include "app/StatusTexts.h"
#include "serial/platform/Platform.h"
#include "support/DialogScript.h"
#include "support/FileNodes.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

const QByteArray OldContents("old contents");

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
    void savesOntoWhatIsThere_data();
    void savesOntoWhatIsThere();
    void nothingCaptured_data();
    void nothingCaptured();

private:
    // Clicks Save Buffer and answers its dialogs with `steps`; fails if any step is left over
    // or a dialog came that the steps did not expect.
    void save(const QStringList &steps, QStringList *prompts = nullptr,
              QStringList *setup = nullptr)
    {
        DialogScript script(steps, window.get(), root);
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
    save({QStringLiteral("name first.txt"), QStringLiteral("Yes")});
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
        << false << L{"name out.txt", "Yes"} << "out.txt" << L{"out.txt does not exist"};
    QTest::newRow("default suffix added")
        << false << L{"name capture", "Yes"} << "capture.txt" << L{"capture.txt does not exist"};
    QTest::newRow("creation declined, then cancel")
        << false << L{"name out.txt", "No", "cancel"} << "" << L{"out.txt does not exist"};
    QTest::newRow("creation declined, another name")
        << false << L{"name out.txt", "No", "name other.txt", "Yes"} << "other.txt"
        << L{"out.txt does not exist", "other.txt does not exist"};
    QTest::newRow("existing file replaced")
        << true << L{"name out.txt", "Yes"} << "out.txt" << L{"out.txt already exists"};
    QTest::newRow("replace declined, then cancel")
        << true << L{"name out.txt", "No", "cancel"} << "" << L{"out.txt already exists"};
    QTest::newRow("cancel") << false << L{"cancel"} << "" << L{};
    QTest::newRow("cancel keeps existing file") << true << L{"cancel"} << "" << L{};
    QTest::newRow("into a folder") << false << L{"mkdir sub", "name sub", "type x.txt", "Yes"}
                                   << "sub/x.txt" << L{"x.txt does not exist"};
    QTest::newRow("records arriving while the dialog is open")
        << false << L{"feed o\nthr", "name out.txt", "Yes"} << "out.txt"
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
    save({QStringLiteral("name a.txt"), QStringLiteral("Yes")});
    save({QStringLiteral("name b.txt"), QStringLiteral("Yes")});
    QCOMPARE(receiveState(*window), before);
    const QMap<QString, QByteArray> files = filesIn(root);
    QCOMPARE(files.value(QStringLiteral("a.txt")), QByteArray("0>first\r\n0>second\r\n0>thi"));
    QCOMPARE(files.value(QStringLiteral("b.txt")), files.value(QStringLiteral("a.txt")));

    // Capturing goes on, and the next save writes the whole buffer again from its first byte.
    feed(*window, "rd\n");
    save({QStringLiteral("name c.txt"), QStringLiteral("Yes")});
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

    save({QStringLiteral("name full.txt"), QStringLiteral("Yes")});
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
        << "plain.txt" << L{"name plain.txt/out.txt", "Yes"} << false;
    QTest::newRow("target turned into a folder")
        << "" << L{"name new.txt", "mkdir new.txt", "Yes"} << false;
    QTest::newRow("write fails over an existing file")
        << "out.txt" << L{"name out.txt", "Yes"} << true;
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

void SavingTest::savesOntoWhatIsThere_data()
{
    QTest::addColumn<QString>("target");  // what the chosen name is
    QTest::addColumn<QString>("failure"); // the reason shown with "Save failed", "" for none

    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QString none;
    QTest::newRow("FIFO with a reader") << "fifo" << none;
    // Not a window that waits for a reader that may never come.
    QTest::newRow("FIFO that nobody reads")
        << "unread fifo" << QString::fromLocal8Bit(std::strerror(ENXIO));
    QTest::newRow("device that takes everything") << "null" << none;
    QTest::newRow("device that is full") << "full" << full;
    QTest::newRow("regular file") << "file" << none;
    QTest::newRow("link to a regular file") << "link file" << none;
    QTest::newRow("link to a FIFO") << "link fifo" << none;
    QTest::newRow("link to a device that is full") << "link full" << full;
}

void SavingTest::savesOntoWhatIsThere()
{
    QFETCH(QString, target);
    QFETCH(QString, failure);

    const bool viaLink = target.startsWith(u"link ");
    const bool unread = target.startsWith(u"unread ");
    const QString kind = target.section(u' ', -1);
    if (unread && Platform::Portable)
        QSKIP("the portable build waits for a FIFO's reader");
    // Device nodes of the test's own where it may make them: on a mistake only they are lost.
    // Anyone else cannot replace the system's, and reaches them through a link.
    const bool ownNodes = ::geteuid() == 0;
    QString node = root + QStringLiteral("/node.dev");
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(node).constData(), 0600), 0);
    } else if (kind == u"file") {
        writeFile(node, OldContents);
    } else if (ownNodes) {
        const dev_t device = kind == u"null" ? makedev(1, 3) : makedev(1, 7);
        if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, device) != 0)
            QSKIP("no device node can be made here");
    } else if (viaLink) {
        node = kind == u"null" ? QStringLiteral("/dev/null") : QStringLiteral("/dev/full");
    } else {
        QSKIP("a device node of the test's own needs root");
    }
    const QString name = viaLink ? root + QStringLiteral("/link.txt") : node;
    if (viaLink)
        // Relative where it can be, as links often are: it is followed from the link's folder.
        QCOMPARE(::symlink(node.startsWith(root) ? "node.dev" : QFile::encodeName(node).constData(),
                           QFile::encodeName(name).constData()),
                 0);
    const QString nodeKind = kindOf(node);
    const ino_t nodeInode = inodeOf(node);

    // More than a pipe holds, so a FIFO's reader has to take it while it is written.
    for (quint32 i = 0; i < 300000; ++i)
        Form1::EmpfangsDatenPuffer[i] = quint8('a' + i % 26);
    Form1::StelleInEmpfangsDatenPuffer = 300000;
    feed(*window, "end\n");
    std::optional<FifoReader> reader;
    if (kind == u"fifo" && !unread) {
        reader.emplace(node);
        QVERIFY(reader->isOpen());
    }
    save({QStringLiteral("name ") + name, QStringLiteral("Yes")});

    QCOMPARE(window->textBox3->text(), failure.isEmpty() ? QString() : StatusText::SaveFailed);
    if (!failure.isEmpty())
        QCOMPARE(statusReason(*window), failure);
    // The name and what it leads to are what they were; only a regular file is new (replaced
    // whole through a temporary file), and no temporary file is left.
    if (viaLink)
        QCOMPARE(kindOf(name), QStringLiteral("link"));
    QCOMPARE(kindOf(node), nodeKind);
    if (kind == u"file")
        QVERIFY(inodeOf(node) != nodeInode);
    else
        QCOMPARE(inodeOf(node), nodeInode);
    const QStringList names =
        QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList expected;
    if (viaLink)
        expected << QStringLiteral("link.txt");
    if (node.startsWith(root))
        expected << QStringLiteral("node.dev");
    QCOMPARE(names, expected);

    if (reader)
        QVERIFY(reader->finish() == captured());
    if (kind == u"file") {
        QFile saved(node);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == captured());
    }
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
    DialogScript script({}, window.get(), root);
    window->button1_Click();
    QCOMPARE(script.errors, QStringList());
    QCOMPARE(window->textBox3->text(), QStringLiteral("Receiver Puffer is Empty"));
    QCOMPARE(filesIn(root), (QMap<QString, QByteArray>()));
}

QTEST_MAIN(SavingTest)
#include "tst_saving.moc"
