// Date-mode stamps under real locales: each row runs this program again as a child whose whole
// environment names one locale, so the window takes its system locale as a user's would.
#include "app/Form1.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <cstdio>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// Set in the child: it captures one line in date mode and prints what the capture and the view
// hold, as hex on two lines.
constexpr char ProbeVariable[] = "TERVANE_DATE_STAMP_PROBE";

int probe(int argc, char *argv[])
{
    QApplication app(argc, argv);
    auto window = makeWindow();
    window->StampZeit->setCurrentText(QStringLiteral("DateTime"));
    switchOn(*window);
    feed(*window, "x\n");
    std::printf("%s\n%s\n", captured().toHex().constData(),
                window->textBox2->text().toUtf8().toHex().constData());
    return 0;
}

} // namespace

class DateStampTest : public QObject {
    Q_OBJECT

private slots:
    void stampInLocale_data();
    void stampInLocale();
};

// The form each locale's stamp takes: Latin-script locales keep their own text, which fits one
// byte per character; the others fall back to the locale-independent form.
void DateStampTest::stampInLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("form");

    const QString iso = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    QTest::newRow("C") << "C.UTF-8"
                       << R"(\d\d? [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d)";
    QTest::newRow("en_US") << "en_US.UTF-8"
                           << R"(\d\d?/\d\d?/\d\d \d\d?:\d\d:\d\d [AP]M)";
    QTest::newRow("de_DE") << "de_DE.UTF-8"
                           << R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d)";
    QTest::newRow("ru_RU") << "ru_RU.UTF-8"
                           << R"(\d\d\.\d\d\.\d{4} \d\d?:\d\d:\d\d)";
    QTest::newRow("ja_JP") << "ja_JP.UTF-8" << iso;
    QTest::newRow("ar_EG") << "ar_EG.UTF-8" << iso;
}

void DateStampTest::stampInLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, form);

    QProcess child;
    QProcessEnvironment env;
    const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
    for (const char *keep : {"PATH", "HOME", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"}) {
        if (here.contains(QString::fromLatin1(keep)))
            env.insert(QString::fromLatin1(keep), here.value(QString::fromLatin1(keep)));
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QString::fromLatin1(ProbeVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(child.exitCode(), 0);
    // Without the locale's data the C library falls back to ASCII, and Qt says so.
    QVERIFY2(!errors.contains("Detected locale"), errors.constData());

    const QList<QByteArray> out = child.readAllStandardOutput().split('\n');
    QVERIFY(out.size() >= 2);
    const QByteArray capture = QByteArray::fromHex(out[0]);
    const QString view = QString::fromUtf8(QByteArray::fromHex(out[1]));

    QVERIFY2(view.endsWith(QStringLiteral(">x\r\n")), qPrintable(view));
    const QString stamp = view.chopped(4);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(form)).match(stamp).hasMatch(),
             qPrintable(stamp));
    // The capture holds the stamp the view shows, one byte per character.
    QCOMPARE(capture, stamp.toLatin1() + ">x\r\n");
    for (QChar ch : stamp)
        QVERIFY(ch.unicode() <= 0xFF);
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(ProbeVariable))
        return probe(argc, argv);
    QCoreApplication app(argc, argv);
    DateStampTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datestamp.moc"
