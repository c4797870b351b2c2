// The line assembler against a deliberately simple model of the capture, fed the same seeded
// random sequence of records and setting changes. The model is written from the byte-layout
// rules alone and shares no code with the window.
#include "app/Form1.h"
#include "app/StatusTexts.h"
#include "capture/DateText.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstring>
#include <optional>
#include <vector>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr quint32 Storage = 5001000;
constexpr quint32 Limit = 5000000;

struct Action {
    enum Kind {
        Record,
        Separator,
        Cr,
        Lf,
        Stamps,
        Unit,
        Switch,
        Clear,
        Ticks,
        JumpFill
    } kind = Record;
    QByteArray bytes;  // Record: 1 to 4 bytes
    QString text;      // Separator, Unit
    bool on = false;   // Cr, Lf, Stamps
    quint32 value = 0; // Ticks: how many; JumpFill: the new fill

    QString describe() const
    {
        switch (kind) {
        case Record:
            return QStringLiteral("record %1").arg(QString::fromLatin1(bytes.toHex(' ')));
        case Separator:
            return QStringLiteral("separator \"%1\"").arg(text);
        case Cr:
            return QStringLiteral("CR %1").arg(on);
        case Lf:
            return QStringLiteral("LF %1").arg(on);
        case Stamps:
            return QStringLiteral("stamps %1").arg(on);
        case Unit:
            return QStringLiteral("unit \"%1\"").arg(text);
        case Switch:
            return QStringLiteral("receive switch");
        case Clear:
            return QStringLiteral("Clear Buffer");
        case Ticks:
            return QStringLiteral("%1 ticks").arg(value);
        case JumpFill:
            return QStringLiteral("fill jumps to %1").arg(value);
        }
        return {};
    }
};

// What the capture should hold, by the rules: every line is [stamp ">"] content ending, where
// the ending is CR and/or LF as ticked, or the separator itself when neither is.
class Model {
public:
    Model() : m_storage(Storage, 0) {}

    struct State {
        quint32 fill = 0;
        bool full = false;
        bool inLine = false;
        QString pending;
        bool switchOn = true;
        quint16 stamp = 0;
        quint16 tenths = 0, seconds = 0, minutes = 0, tenthsInSecond = 0, secondsInMinute = 0;
        quint8 separator = 10;
        bool separatorValid = true;
        bool cr = true, lf = true, stamps = true;
        QString unit = QStringLiteral("1 Sek.");
        QString status;
        bool buttons = false;
        size_t lines = 0;
        // The capture was emptied into the log at its limit: stamps go on counting.
        bool continues = false;
    };

    State s;
    std::vector<QString> lines; // oldest first
    bool overflowed = false;
    // With a log running, the capture has no limit: at a line end that finds the fill at the
    // limit, and when the storage is exhausted, its bytes are in the log and it starts again.
    bool logging = false;
    QByteArray logged; // every byte that went into the capture while logging
    const std::vector<quint8> &storage() const { return m_storage; }

    void record(const QByteArray &bytes, const QString &dateText)
    {
        if (s.full) {
            s.status = StatusText::BufferFull;
            return;
        }
        if (!s.switchOn)
            return;
        s.buttons = true;
        if (!s.separatorValid)
            s.status = StatusText::SeparatorInvalid;
        if (s.fill == 0 && !s.continues) {
            s.tenths = s.seconds = s.minutes = s.tenthsInSecond = s.secondsInMinute = 0;
            s.stamp = 0;
        }
        bool dateMode = false;
        if (s.unit == u"1 Sek.")
            s.stamp = s.seconds;
        else if (s.unit == u"0.1 Sek.")
            s.stamp = s.tenths;
        else if (s.unit == u"1 Min.")
            s.stamp = s.minutes;
        else if (s.unit == u"DateTime") {
            dateMode = true;
            s.stamp = s.seconds;
        }
        for (char ch : bytes) {
            const quint8 c = quint8(ch);
            if (!s.inLine && s.stamps) {
                if (dateMode) {
                    for (QChar d : dateText)
                        store(quint8(d.unicode() & 0xFF));
                    s.pending += dateText;
                } else {
                    const QByteArray digits = QByteArray::number(s.stamp);
                    for (char d : digits)
                        store(quint8(d));
                    s.pending = QString::fromLatin1(digits);
                }
                store('>');
                s.pending += QLatin1Char('>');
            }
            if (c == s.separator) {
                const bool atLimit = s.fill >= Limit;
                if (atLimit && !logging) {
                    s.full = true;
                    s.status = StatusText::BufferFull;
                }
                if (s.cr)
                    store(13);
                if (s.lf)
                    store(10);
                if (!s.cr && !s.lf)
                    store(c);
                lines.push_back(s.pending);
                s.pending.clear();
                s.inLine = false;
                if (atLimit && logging)
                    startAgain();
            } else {
                store(c);
                s.pending += QChar(char16_t(c)); // bytes show as their Latin-1 character
                s.inLine = true;
            }
        }
        s.lines = lines.size();
    }

    void separatorText(const QString &text)
    {
        // A decimal number 0-255, blanks around it allowed, no sign.
        const QString t = text.trimmed();
        bool digits = !t.isEmpty();
        for (QChar c : t)
            digits = digits && c >= u'0' && c <= u'9';
        quint64 value = 0;
        for (QChar c : t) {
            if (!digits)
                break;
            value = value * 10 + (c.unicode() - '0');
            if (value > 255)
                break;
        }
        s.separatorValid = digits && value <= 255;
        if (s.separatorValid)
            s.separator = quint8(value);
    }

    void clear()
    {
        s.continues = false;
        s.fill = 0;
        s.inLine = false;
        s.stamp = 0;
        lines.clear();
        s.lines = 0;
        s.status.clear();
        s.buttons = false;
        s.full = false;
    }

    void tick()
    {
        ++s.tenths;
        if (++s.tenthsInSecond >= 10) {
            s.tenthsInSecond = 0;
            ++s.seconds;
            ++s.secondsInMinute;
        }
        if (s.secondsInMinute >= 60) {
            s.secondsInMinute = 0;
            ++s.minutes;
        }
    }

    void jumpFill(quint32 to)
    {
        for (quint32 i = s.fill; i < to; ++i) {
            m_storage[i] = quint8('a' + i % 26);
            if (logging)
                logged.append(char(m_storage[i]));
        }
        s.fill = to;
    }

    // A record can be taken back (for the date text of the other second).
    void restore(const State &saved, const std::vector<QString> &savedLines, qsizetype savedLogged)
    {
        s = saved;
        if (logging)
            lines = savedLines;
        else
            lines.resize(saved.lines);
        logged.truncate(savedLogged);
    }

private:
    // The capture's bytes are in the log: it is emptied and goes on; the view keeps the newest
    // lines that fit in as many characters as the capture's limit.
    void startAgain()
    {
        s.fill = 0;
        s.continues = true;
        qsizetype length = 0;
        for (const QString &line : lines)
            length += line.size() + 2;
        size_t drop = 0;
        while (drop < lines.size() && length > qsizetype(Limit))
            length -= lines[drop++].size() + 2;
        lines.erase(lines.begin(), lines.begin() + qsizetype(drop));
        s.lines = lines.size();
    }

    void store(quint8 c)
    {
        if (logging) {
            if (s.fill >= Storage) {
                overflowed = true;
                startAgain();
            }
            logged.append(char(c));
            m_storage[s.fill++] = c;
            return;
        }
        // Nothing past the storage: such bytes are dropped and the capture counts as full.
        if (s.fill >= Storage) {
            overflowed = true;
            s.full = true;
            s.status = StatusText::BufferFull;
            return;
        }
        m_storage[s.fill++] = c;
    }

    std::vector<quint8> m_storage;
};

struct Profile {
    int steps;
    int separatorPerMille; // chance that a byte is the current separator
    bool nearLimit;        // fill jumps to just below the limit; no bias toward 13 and 10
    bool log = false;      // a log runs throughout: the file must hold every captured byte
};

// The sequence depends only on the seed; the generator follows the separator the window has.
std::vector<Action> generate(quint32 seed, const Profile &p)
{
    QRandomGenerator rng(seed);
    auto pct = [&](int percent) { return int(rng.bounded(100)) < percent; };
    static const QStringList separators = {
        QStringLiteral("10"),  QStringLiteral("13"),  QStringLiteral(" 13 "), QStringLiteral("0"),
        QStringLiteral("255"), QStringLiteral("65"),  QStringLiteral("007"),  QStringLiteral(""),
        QStringLiteral("256"), QStringLiteral("-1"),  QStringLiteral("abc"),  QStringLiteral("+5"),
        QStringLiteral("1 2"), QStringLiteral("999"), QStringLiteral("0010"), QStringLiteral("62")};
    static const QStringList units = {QStringLiteral("1 Sek."), QStringLiteral("0.1 Sek."),
                                      QStringLiteral("1 Min."), QStringLiteral("DateTime"),
                                      QStringLiteral("1 sek."), QStringLiteral(""),
                                      QStringLiteral("1 Sek. ")};
    Model tracker; // only for the separator in force
    std::vector<Action> actions;
    actions.reserve(size_t(p.steps));
    for (int i = 0; i < p.steps; ++i) {
        Action a;
        int r = int(rng.bounded(100));
        // Near the limit, lines need many records in a row to outgrow the headroom.
        if (p.nearLimit && r >= 75 && r < 94 && pct(80))
            r = 0;
        if (r < 75) {
            a.kind = Action::Record;
            const int n = 1 + int(rng.bounded(4));
            for (int k = 0; k < n; ++k) {
                const int b = int(rng.bounded(1000));
                if (b < p.separatorPerMille)
                    a.bytes.append(char(tracker.s.separator));
                else if (p.nearLimit) { // long lines: letters other than the separator
                    char c;
                    do
                        c = char('A' + rng.bounded(26));
                    while (quint8(c) == tracker.s.separator);
                    a.bytes.append(c);
                } else if (b < p.separatorPerMille + 80)
                    a.bytes.append(char(13));
                else if (b < p.separatorPerMille + 160)
                    a.bytes.append(char(10));
                else
                    a.bytes.append(char(rng.bounded(256)));
            }
        } else if (r < 79) {
            a.kind = Action::Separator;
            a.text = pct(30) ? QString::number(rng.bounded(300))
                             : separators[rng.bounded(int(separators.size()))];
            tracker.separatorText(a.text);
        } else if (r < 82) {
            a.kind = Action::Cr;
            a.on = pct(50);
        } else if (r < 85) {
            a.kind = Action::Lf;
            a.on = pct(50);
        } else if (r < 88) {
            a.kind = Action::Stamps;
            a.on = pct(70);
        } else if (r < 91) {
            a.kind = Action::Unit;
            a.text = units[rng.bounded(int(units.size()))];
        } else if (r < 93) {
            a.kind = Action::Switch;
        } else if (r < 94) {
            a.kind = Action::Clear;
        } else if (p.nearLimit && r < 96) {
            a.kind = Action::JumpFill;
            a.value = Limit - 1500 + rng.bounded(1500u);
        } else {
            a.kind = Action::Ticks;
            // Now and then enough ticks for the counters to wrap at 65536.
            a.value = pct(97) ? 1 + rng.bounded(15u) : 1 + rng.bounded(70000u);
        }
        actions.push_back(a);
    }
    return actions;
}

class Runner {
public:
    // With `log`, a log runs from the start and its file is compared at the end.
    explicit Runner(bool log = false) : m_log(log) {}

    // Replays `actions` on a fresh window and model; returns the index of the first step after
    // which they differ, with what differed, or nothing when they agree throughout.
    std::optional<std::pair<size_t, QString>> run(const std::vector<Action> &actions)
    {
        auto window = makeWindow();
        window->timer1->stop(); // ticks come from the sequence only
        switchOn(*window);
        Model model;
        QTemporaryDir folder;
        const QString logPath = folder.filePath(QStringLiteral("log.txt"));
        if (m_log) {
            if (!window->startLog(logPath, Form1::LogMode::Replace))
                return std::make_pair(size_t(0), QStringLiteral("the log did not start"));
            model.logging = true;
            model.s.status = StatusText::loggingTo(QStringLiteral("log.txt"));
        }
        for (size_t i = 0; i < actions.size(); ++i) {
            apply(*window, model, actions[i]);
            const QString diff = compare(*window, model, actions[i]);
            if (!diff.isEmpty())
                return std::make_pair(i, diff);
        }
        m_overflowed = model.overflowed;
        if (m_log) {
            if (!window->waitForLogs(10000))
                return std::make_pair(actions.size() - 1, QStringLiteral("the log did not end"));
            QFile file(logPath);
            const QByteArray written =
                file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (written != model.logged) {
                qsizetype at = 0;
                while (at < written.size() && at < model.logged.size() &&
                       written[at] == model.logged[at])
                    ++at;
                return std::make_pair(actions.size() - 1,
                                      QStringLiteral("log file (%1 bytes) differs from the model "
                                                     "(%2 bytes) at %3")
                                          .arg(written.size())
                                          .arg(model.logged.size())
                                          .arg(at));
            }
        }
        return std::nullopt;
    }

    // Whether the last run dropped bytes that would have gone past the storage.
    bool overflowed() const { return m_overflowed; }

private:
    void apply(Form1 &w, Model &m, const Action &a)
    {
        switch (a.kind) {
        case Action::Record: {
            const QString before = dateTimeText();
            feed(w, a.bytes, 4);
            const QString after = dateTimeText();
            const Model::State saved = m.s;
            const std::vector<QString> savedLines = m.logging ? m.lines : std::vector<QString>();
            const qsizetype savedLogged = m.logged.size();
            m.record(a.bytes, before);
            // The clock may have passed a second while the record was processed.
            if (before != after && !sameCapture(m)) {
                m.restore(saved, savedLines, savedLogged);
                m.record(a.bytes, after);
            }
            break;
        }
        case Action::Separator:
            w.textBox4->setText(a.text);
            m.separatorText(a.text);
            break;
        case Action::Cr:
            w.CR->setChecked(a.on);
            m.s.cr = a.on;
            break;
        case Action::Lf:
            w.LF->setChecked(a.on);
            m.s.lf = a.on;
            break;
        case Action::Stamps:
            w.TimeStamp->setChecked(a.on);
            m.s.stamps = a.on;
            break;
        case Action::Unit:
            w.StampZeit->setEditText(a.text);
            m.s.unit = a.text;
            break;
        case Action::Switch:
            w.button4_Click();
            m.s.switchOn = !m.s.switchOn;
            break;
        case Action::Clear:
            w.button4_Click_1();
            m.clear();
            break;
        case Action::Ticks:
            for (quint32 k = 0; k < a.value; ++k) {
                w.timer1_Tick();
                m.tick();
            }
            break;
        case Action::JumpFill:
            if (a.value > Form1::StelleInEmpfangsDatenPuffer) {
                m.jumpFill(a.value);
                std::memcpy(Form1::EmpfangsDatenPuffer + Form1::StelleInEmpfangsDatenPuffer,
                            m.storage().data() + Form1::StelleInEmpfangsDatenPuffer,
                            a.value - Form1::StelleInEmpfangsDatenPuffer);
                Form1::StelleInEmpfangsDatenPuffer = a.value;
            }
            break;
        }
    }

    static bool sameCapture(const Model &m)
    {
        return Form1::StelleInEmpfangsDatenPuffer == m.s.fill &&
               std::memcmp(Form1::EmpfangsDatenPuffer, m.storage().data(), m.s.fill) == 0;
    }

    QString compare(Form1 &w, const Model &m, const Action &a)
    {
        if (Form1::StelleInEmpfangsDatenPuffer != m.s.fill)
            return QStringLiteral("fill %1, model %2")
                .arg(Form1::StelleInEmpfangsDatenPuffer)
                .arg(m.s.fill);
        if (std::memcmp(Form1::EmpfangsDatenPuffer, m.storage().data(), m.s.fill) != 0) {
            quint32 at = 0;
            while (Form1::EmpfangsDatenPuffer[at] == m.storage()[at])
                ++at;
            const quint32 from = at > 16 ? at - 16 : 0;
            const quint32 len = qMin<quint32>(32, m.s.fill - from);
            return QStringLiteral("capture differs at %1:\n  window %2\n  model  %3")
                .arg(at)
                .arg(QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char *>(Form1::EmpfangsDatenPuffer) + from,
                               len)
                        .toHex(' ')))
                .arg(QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char *>(m.storage().data()) + from, len)
                        .toHex(' ')));
        }
        if (bool(Form1::PufferIstVoll) != m.s.full)
            return QStringLiteral("full flag %1, model %2").arg(Form1::PufferIstVoll).arg(m.s.full);
        if (Form1::SchrittBeimZeichenEmpfang != qint8(m.s.inLine))
            return QStringLiteral("line state %1, model %2")
                .arg(Form1::SchrittBeimZeichenEmpfang)
                .arg(m.s.inLine);
        if (Form1::AnKontrollBox != m.s.pending)
            return QStringLiteral("pending text \"%1\", model \"%2\"")
                .arg(Form1::AnKontrollBox, m.s.pending);
        if (w.textBox3->text() != m.s.status)
            return QStringLiteral("status \"%1\", model \"%2\"")
                .arg(w.textBox3->text(), m.s.status);
        if (w.Clearing->isEnabled() != m.s.buttons || w.PufferSave->isEnabled() != m.s.buttons)
            return QStringLiteral("Clear/Save enabled %1, model %2")
                .arg(w.Clearing->isEnabled())
                .arg(m.s.buttons);
        const qsizetype count = w.textBox2->lineCount();
        if (size_t(count) != m.lines.size())
            return QStringLiteral("view has %1 lines, model %2").arg(count).arg(m.lines.size());
        // New lines are checked at once, the whole view now and then.
        const bool whole = a.kind == Action::Clear || ++m_compares % 64 == 0;
        const qsizetype check = whole ? count : qMin<qsizetype>(count, 4);
        for (qsizetype i = 0; i < check; ++i) {
            const QString &expected = m.lines[m.lines.size() - 1 - size_t(i)];
            if (w.textBox2->line(i) != expected)
                return QStringLiteral("view line %1 \"%2\", model \"%3\"")
                    .arg(i)
                    .arg(w.textBox2->line(i).toString(), expected);
        }
        if (whole) {
            QString text;
            for (auto it = m.lines.rbegin(); it != m.lines.rend(); ++it)
                text += *it + QStringLiteral("\r\n");
            if (w.textBox2->text() != text)
                return QStringLiteral("view text differs");
        }
        return {};
    }

    quint64 m_compares = 0;
    bool m_overflowed = false;
    bool m_log = false;
};

// Runs the seeded sequence; on a difference, reports the seed, the length of the shortest
// failing prefix and that prefix shrunk further by leaving out steps the failure does not need.
QString check(quint32 seed, const Profile &profile, bool &overflowed)
{
    Runner runner(profile.log);
    std::vector<Action> actions = generate(seed, profile);
    auto failure = runner.run(actions);
    overflowed = runner.overflowed();
    if (!failure)
        return {};
    actions.resize(failure->first + 1);
    const size_t prefix = actions.size();
    // Leaves out runs of steps, halving their length, for as long as the time allows.
    QDeadlineTimer budget(20000);
    for (size_t chunk = actions.size() / 2; chunk >= 1 && !budget.hasExpired(); chunk /= 2) {
        for (size_t i = 0; i + chunk < actions.size() && !budget.hasExpired();) {
            std::vector<Action> shorter = actions;
            shorter.erase(shorter.begin() + qsizetype(i), shorter.begin() + qsizetype(i + chunk));
            if (auto f = runner.run(shorter)) {
                shorter.resize(f->first + 1);
                actions = std::move(shorter);
                failure = f;
            } else {
                i += chunk;
            }
        }
    }
    QString report = QStringLiteral("seed %1: %2\nshortest failing prefix: %3 steps; shrunk to:\n")
                         .arg(seed)
                         .arg(failure->second)
                         .arg(prefix);
    for (const Action &a : actions)
        report += QStringLiteral("  ") + a.describe() + QLatin1Char('\n');
    return report;
}

} // namespace

class ModelTest : public QObject {
    Q_OBJECT

private slots:
    void randomSequences_data();
    void randomSequences();

private:
    quint32 baseSeed() const
    {
        // TERVANE_SEED replays one reported failure.
        bool ok = false;
        const quint32 seed = qEnvironmentVariable("TERVANE_SEED").toUInt(&ok);
        return ok ? seed : 0;
    }
};

void ModelTest::randomSequences_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("separatorPerMille");
    QTest::addColumn<bool>("nearLimit");
    QTest::addColumn<bool>("log");

    if (const quint32 seed = baseSeed()) {
        QTest::newRow("replay mixed") << seed << 4000 << 300 << false << false;
        QTest::newRow("replay near the limit") << seed << 6000 << 1 << true << false;
        QTest::newRow("replay mixed, logged") << seed << 4000 << 300 << false << true;
        QTest::newRow("replay near the limit, logged") << seed << 6000 << 1 << true << true;
        return;
    }
    for (quint32 seed = 1; seed <= 12; ++seed)
        QTest::addRow("mixed %u", seed) << seed << 4000 << 300 << false << false;
    // Lines of hundreds to thousands of bytes near the limit: they cross 5,000,000 and
    // outgrow the 1,000 bytes of headroom.
    for (quint32 seed = 101; seed <= 102; ++seed)
        QTest::addRow("near the limit %u", seed) << seed << 6000 << 1 << true << false;
    for (quint32 seed = 103; seed <= 104; ++seed)
        QTest::addRow("near the limit, no separator %u", seed)
            << seed << 6000 << 0 << true << false;
    // With a log running, the capture starts again where it would stop, and the file holds
    // every byte of it.
    for (quint32 seed = 1; seed <= 4; ++seed)
        QTest::addRow("mixed %u, logged", seed) << seed << 4000 << 300 << false << true;
    for (quint32 seed = 101; seed <= 102; ++seed)
        QTest::addRow("near the limit %u, logged", seed) << seed << 6000 << 1 << true << true;
    for (quint32 seed = 103; seed <= 104; ++seed)
        QTest::addRow("near the limit, no separator %u, logged", seed)
            << seed << 6000 << 0 << true << true;
}

void ModelTest::randomSequences()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, separatorPerMille);
    QFETCH(bool, nearLimit);
    QFETCH(bool, log);
    bool overflowed = false;
    const QString failure =
        check(seed, Profile{steps, separatorPerMille, nearLimit, log}, overflowed);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (nearLimit && separatorPerMille == 0)
        QVERIFY2(overflowed, "no line outgrew the headroom: the sequence misses its purpose");
}

QTEST_MAIN(ModelTest)
#include "tst_model.moc"
