/*
 * Walks the sent texts with one index: back and forward refuse at the ends, moveTo takes the step,
 * and add resets the walk.
 */
#include "app/SendHistory.h"

namespace Tervane {

void SendHistory::add(const QString &text)
{
    if (!text.isEmpty() && (m_entries.isEmpty() || m_entries.constLast() != text)) {
        m_entries.append(text);
        // Trimmed before m_place is set, so the place matches the shortened list.
        if (m_entries.size() > Capacity)
            m_entries.removeFirst();
    }
    m_edits.clear();
    m_place = m_entries.size();
}

std::optional<QString> SendHistory::back(const QString &shown)
{
    if (m_place == 0)
        return std::nullopt;
    return moveTo(m_place - 1, shown);
}

std::optional<QString> SendHistory::forward(const QString &shown)
{
    if (m_place >= m_entries.size())
        return std::nullopt;
    return moveTo(m_place + 1, shown);
}

std::optional<QString> SendHistory::moveTo(qsizetype place, const QString &shown)
{
    // Filed under the old place, so the step must come after it.
    m_edits.insert(m_place, shown);
    m_place = place;
    const auto edit = m_edits.constFind(place);
    if (edit != m_edits.constEnd())
        return *edit;
    return place < m_entries.size() ? m_entries.at(place) : QString();
}

} // namespace Tervane
