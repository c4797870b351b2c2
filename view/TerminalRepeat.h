#pragma once

#include <QtGlobal>

namespace Tervane {

// Finds REP (CSI Pn b: repeat the preceding character) in the bytes fed to libvterm, reading
// escape sequences and strings as libvterm 0.1's parser does. libvterm 0.1 repeats forever when
// the preceding character has no width (none was written yet, or a lone combining mark), which
// freezes the screen for good; so REP never reaches it, and the screen repeats the character
// itself.
class TerminalRepeat {
public:
    // Reads the next byte; true when it ends a REP, whose count() is then set.
    bool step(uchar c)
    {
        // In text only ESC starts anything: the rest of a flood goes by here.
        if (m_state == State::Normal && c != 0x1b)
            return false;
        return stepSequence(c);
    }
    // In plain text: only an ESC can start a REP from here.
    bool idle() const { return m_state == State::Normal; }
    // How many times the REP just read repeats (at least 1, at most MaxCount).
    int count() const { return m_count; }
    // Back to plain text, as after CAN.
    void reset() { m_state = State::Normal; }

    static constexpr int MaxCount = 65535;

private:
    bool stepSequence(uchar c);

    enum class State : quint8 {
        Normal,
        Escape,
        CsiLeader,
        CsiArgs,
        CsiIntermed,
        String,
        StringEscape
    };
    State m_state = State::Normal;
    bool m_leader = false;
    bool m_intermediate = false;
    int m_argument = 0; // which argument the digits belong to
    int m_first = -1;   // the first argument; -1 while missing
    int m_count = 1;
};

} // namespace Tervane
