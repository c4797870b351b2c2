#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace Tervane {

// The texts sent in this run, to be brought back into the send box. Walking through them keeps
// what is typed: the text being written stays as the newest place, and an entry edited while
// walking keeps its edit until the next send; the entries themselves never change.
class SendHistory {
public:
    static constexpr qsizetype Capacity = 100;

    // A text that went out: the newest entry, unless it repeats the newest one or is empty.
    // Walking starts again from the text being written, now empty.
    void add(const QString &text);

    // `shown` is what the box holds now. Returns the text to show instead, or nothing at the
    // oldest (back) or the newest place (forward).
    std::optional<QString> back(const QString &shown);
    std::optional<QString> forward(const QString &shown);

    qsizetype size() const { return m_entries.size(); }
    const QStringList &entries() const { return m_entries; }

private:
    std::optional<QString> moveTo(qsizetype place, const QString &shown);

    QStringList m_entries;
    // Where the walk is: an index into the entries, or their count for the text being written.
    qsizetype m_place = 0;
    // What the box held at each place the walk left, the text being written included.
    QHash<qsizetype, QString> m_edits;
};

} // namespace Tervane
