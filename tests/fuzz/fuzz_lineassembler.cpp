// libFuzzer target: the input is a program of records and setting changes for the line
// assembler of one real window. Nothing may be written past the capture storage (an exact-size
// allocation, so AddressSanitizer sees the first byte beyond it) and the fill never passes it.
#include "app/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

using namespace Tervane;

namespace {

// One window serves the whole process, so whatever an input changes in it or in the static receive
// state is still there when the next input starts.
Form1 *window = nullptr;

// Aborting makes libFuzzer report and keep the input that broke the rule; the fill printed is the
// one at that moment.
void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "violated: %s (fill %u)\n", what, Form1::StelleInEmpfangsDatenPuffer);
        std::abort();
    }
}

// Plain byte values stand beside edge cases: padding, a sign, leading zeros, no text, letters,
// values just outside 0 to 255 and one too large for 32 bits. Entries are picked by index modulo
// the array size, so adding one changes what saved inputs mean.
const char *const Separators[] = {"10",  "13", " 13 ", "0",  "255", "65",         "",
                                  "256", "-1", "abc",  "+5", "007", "99999999999"};
const char *const Units[] = {"1 Sek.", "0.1 Sek.", "1 Min.", "DateTime", "other"};

class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    // Past the end it yields 0, so an operation cut off by the end of the input still gets its
    // operands.
    uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// All four byte fields are filled whatever `count` is; only AnzahlByteImPuffer tells how many of
// them count.
void record(const uint8_t *bytes, int count)
{
    Form1::DatenVonSeriell r;
    r.AnzahlByteImPuffer = uint8_t(count);
    r.ByteNr0 = bytes[0];
    r.ByteNr1 = bytes[1];
    r.ByteNr2 = bytes[2];
    r.ByteNr3 = bytes[3];
    window->AddDataMethod(r);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt reads the platform when QApplication is constructed, so this must come first. The
    // application is static because widgets need it for as long as they live.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    window = new Form1();
    // With the timer stopped, ticks come only from operation 12, which keeps a run repeatable.
    window->timer1->stop();
    require(window->obtainCaptureStorage(), "storage obtained");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every input starts from the same window state.
    window->button4_Click_1();
    window->textBox4->setText(QStringLiteral("10"));
    window->CR->setChecked(true);
    window->LF->setChecked(true);
    window->TimeStamp->setChecked(true);
    window->StampZeit->setEditText(QStringLiteral("1 Sek."));
    // An earlier input may have left receiving on or off, so the button is used only when it is
    // off.
    if (Form1::ReadActive == 0)
        window->button4_Click();

    Input in(data, size);
    while (!in.atEnd()) {
        const uint8_t op = in.next();
        const quint32 before = Form1::StelleInEmpfangsDatenPuffer;
        switch (op % 14) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // A braced list is evaluated from left to right, so the bytes keep their order in the
            // input.
            uint8_t bytes[4] = {in.next(), in.next(), in.next(), in.next()};
            // The size comes from the whole op, not from the case: op 3 gives 3 % 4 + 1 = 4 bytes,
            // while op 17 is also case 3 but gives 17 % 4 + 1 = 2.
            record(bytes, op % 4 + 1);
            break;
        }
        case 4:
            window->textBox4->setText(
                QString::fromLatin1(Separators[in.next() % std::size(Separators)]));
            break;
        case 5:
            window->textBox4->setText(QString::number(in.next()));
            break;
        case 6:
            window->CR->setChecked(in.next() & 1);
            break;
        case 7:
            window->LF->setChecked(in.next() & 1);
            break;
        case 8:
            window->TimeStamp->setChecked(in.next() & 1);
            break;
        case 9:
            window->StampZeit->setEditText(
                QString::fromLatin1(Units[in.next() % std::size(Units)]));
            break;
        case 10:
            window->button4_Click();
            break;
        case 11:
            window->button4_Click_1();
            break;
        case 12: {
            for (int n = in.next(); n > 0; --n)
                window->timer1_Tick();
            break;
        }
        case 13: {
            // A long run of one byte, or the fill jumping to just below the limit, so that
            // short inputs reach the end of the storage.
            const uint8_t c = in.next();
            const int hi = in.next();
            if (hi & 0x80) {
                // The low seven bits choose a distance below the limit in steps of 16, from 0 to
                // 2032: hi = 0x83 gives 3 << 4 = 48.
                const quint32 to = Form1::FillLimit - quint32((hi & 0x7F) << 4);
                // The jump only goes forward; a target at or below the present fill is ignored.
                if (to > Form1::StelleInEmpfangsDatenPuffer)
                    Form1::StelleInEmpfangsDatenPuffer = to;
            } else {
                // Here hi is at most 127, so a run has at most 2032 records, or 8128 bytes.
                const uint8_t bytes[4] = {c, c, c, c};
                for (int n = hi * 16; n > 0; --n)
                    record(bytes, 4);
            }
            break;
        }
        }
        require(Form1::StelleInEmpfangsDatenPuffer <= Form1::StorageSize, "fill within storage");
        require(op % 14 == 11 || op % 14 == 13 || Form1::StelleInEmpfangsDatenPuffer >= before,
                "fill only grows between clears");
    }
    return 0;
}
