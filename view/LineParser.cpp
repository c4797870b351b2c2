/*
 * Cuts one line into pieces, one for each call of next(), with m_pos only moving forward. next()
 * decides by the character at m_pos: ESC goes to escapeEnd(), other controls stand alone, and
 * possible UTF-8 leads go to utf8Length(). Both helpers only look ahead and answer 0 on failure;
 * next() then takes a single character, so reading still moves on. Colour sequences change m_style
 * and the loop carries on to the next piece.
 */
#include "view/LineParser.h"

#include <algorithm>

namespace Tervane {

namespace {

constexpr char16_t Esc = 0x1B;

bool isContinuation(char16_t c)
{
    return c >= 0x80 && c <= 0xBF;
}

} // namespace

// Joins the payload bits of the lead and the bytes after it. For E2 82 AC the lead gives 2, the
// next byte makes it 0x82 and the last 0x20AC, with length 3. codePoint is written only on
// success.
int LineParser::utf8Length(qsizetype at, char32_t &codePoint) const
{
    const char16_t lead = m_line[at].unicode();
    int length = 0;
    char16_t low = 0x80;  // the range the second byte must lie in: no overlong forms, no
    char16_t high = 0xBF; // surrogates, nothing above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the line's end is not valid, and the reads below must stay inside the
    // line.
    if (at + length > m_line.size())
        return 0;
    const char16_t second = m_line[at + 1].unicode();
    if (second < low || second > high)
        return 0;
    char32_t cp = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const char16_t c = m_line[at + i].unicode();
        if (!isContinuation(c))
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    codePoint = cp;
    return length;
}

// 0 can mean failure because a complete sequence ends at `at` + 2 or later. The limits count the
// ESC itself, so a control sequence of 64 characters passes and one of 65 does not.
qsizetype LineParser::escapeEnd(qsizetype at) const
{
    const qsizetype size = m_line.size();
    qsizetype i = at + 1;
    if (i >= size)
        return 0;
    const char16_t first = m_line[i].unicode();
    if (first == u'[') {
        // Control sequence: parameter bytes, intermediate bytes, one final byte.
        const qsizetype limit = qMin(size, at + MaxControlSequence);
        ++i;
        while (i < limit && m_line[i].unicode() >= 0x30 && m_line[i].unicode() <= 0x3F)
            ++i;
        while (i < limit && m_line[i].unicode() >= 0x20 && m_line[i].unicode() <= 0x2F)
            ++i;
        if (i < limit && m_line[i].unicode() >= 0x40 && m_line[i].unicode() <= 0x7E)
            return i + 1;
        return 0;
    }
    if (first == u']' || first == u'P' || first == u'X' || first == u'^' || first == u'_') {
        // Command string (OSC, DCS, ...): ends at BEL or at ST (ESC \).
        const qsizetype limit = qMin(size, at + MaxStringSequence);
        for (++i; i < limit; ++i) {
            const char16_t c = m_line[i].unicode();
            if (c == 0x07)
                return i + 1;
            if (c == Esc)
                return i + 1 < limit && m_line[i + 1] == u'\\' ? i + 2 : 0;
            if (c < 0x20 || c == 0x7F)
                return 0;
        }
        return 0;
    }
    // Any other: intermediate bytes, then one final byte (ESC 7, ESC ( B, ESC c, ...). A blank
    // after ESC is text that follows a lone ESC far more often than it is an intermediate byte.
    const qsizetype limit = qMin(size, at + MaxControlSequence);
    // i still stands on the character after ESC, so that one is tested too: ESC ( B skips the
    // bracket and ends after B, at `at` + 3.
    while (i < limit && m_line[i].unicode() >= 0x21 && m_line[i].unicode() <= 0x2F)
        ++i;
    if (i < limit && m_line[i].unicode() >= 0x30 && m_line[i].unicode() <= 0x7E)
        return i + 1;
    return 0;
}

bool LineParser::next(Piece &piece)
{
    const qsizetype size = m_line.size();
    while (m_pos < size) {
        const qsizetype at = m_pos;
        const char16_t c = m_line[at].unicode();
        if (c == Esc) {
            const qsizetype end = escapeEnd(at);
            if (end == 0) {
                piece = {Kind::Control, c, at, at + 1};
                m_pos = at + 1;
                return true;
            }
            m_pos = end;
            if (m_line[at + 1] == u'[' && m_line[end - 1] == u'm') {
                // Three characters are not body: ESC, [ and m. ESC[1;31m at 0 has end 7 and the
                // body 1;31, of length 4.
                const QStringView body = m_line.mid(at + 2, end - at - 3);
                // An empty body passes, so ESC[m is applied too; a marker such as ? fails and the
                // sequence becomes an Escape piece.
                const bool sgr = std::all_of(body.begin(), body.end(), [](QChar ch) {
                    return (ch >= u'0' && ch <= u'9') || ch == u';' || ch == u':';
                });
                if (sgr) {
                    m_style.applySgr(body);
                    continue;
                }
            }
            piece = {Kind::Escape, c, at, end};
            return true;
        }
        if (c < 0x20 || c == 0x7F) {
            // The CR of a CR LF ending is the line's ending, not its content.
            if (c == u'\r' && at + 1 == size) {
                m_pos = size;
                return false;
            }
            piece = {Kind::Control, c, at, at + 1};
            m_pos = at + 1;
            return true;
        }
        // A lead that starts no valid sequence falls through to the single character below: C3
        // before 41 gives C3, then 41 on the next call.
        if (c >= 0xC2 && c <= 0xF4) {
            char32_t cp = 0;
            if (const int length = utf8Length(at, cp)) {
                piece = {Kind::Character, cp, at, at + length};
                m_pos = at + length;
                return true;
            }
        }
        piece = {Kind::Character, c, at, at + 1};
        m_pos = at + 1;
        return true;
    }
    return false;
}

} // namespace Tervane
