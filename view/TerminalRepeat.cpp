#include "view/TerminalRepeat.h"

#include <algorithm>

namespace Tervane {

bool TerminalRepeat::stepSequence(uchar c)
{
    if (c == 0x00 || c == 0x7f)
        return false; // NUL and DEL are dropped anywhere
    if (c == 0x18 || c == 0x1a) {
        m_state = State::Normal; // CAN and SUB end any sequence
        return false;
    }
    if (c == 0x1b) {
        m_state = m_state == State::String ? State::StringEscape : State::Escape;
        return false;
    }
    if (c == 0x07 && m_state == State::String) {
        m_state = State::Normal; // BEL ends a string
        return false;
    }
    if (c < 0x20)
        return false; // other controls act without changing the sequence under way
    switch (m_state) {
    case State::Normal:
    case State::String:
        return false;
    case State::StringEscape:
        if (c == 0x5c) {
            m_state = State::Normal; // ST
            return false;
        }
        m_state = State::Escape;
        [[fallthrough]];
    case State::Escape:
        if (c == 0x50 || c == 0x5d) {
            m_state = State::String; // DCS, OSC
        } else if (c == 0x5b) {
            m_state = State::CsiLeader;
            m_leader = false;
            m_intermediate = false;
            m_argument = 0;
            m_first = -1;
        } else if (c >= 0x30 && c < 0x7f) {
            m_state = State::Normal; // an escape sequence's final byte
        }
        // Intermediates, and bytes above 127, leave it waiting for the final byte.
        return false;
    case State::CsiLeader:
        if (c >= 0x3c && c <= 0x3f) {
            m_leader = true;
            return false;
        }
        m_state = State::CsiArgs;
        [[fallthrough]];
    case State::CsiArgs:
        if (c >= '0' && c <= '9') {
            if (m_argument == 0)
                m_first = std::min(std::max(m_first, 0) * 10 + (c - '0'), MaxCount);
            return false;
        }
        if (c == ':' || c == ';') {
            ++m_argument;
            return false;
        }
        m_state = State::CsiIntermed;
        [[fallthrough]];
    case State::CsiIntermed:
        if (c >= 0x20 && c <= 0x2f) {
            m_intermediate = true;
            return false;
        }
        m_state = State::Normal;
        if (c != 'b' || m_leader || m_intermediate)
            return false;
        m_count = std::max(m_first, 1);
        return true;
    }
    return false;
}

} // namespace Tervane
