#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <vector>

namespace Tervane {

// The receive view: completed lines, newest first, never trimmed. Putting a line on top costs
// the same at 100,000 lines as at 10: lines are appended to large blocks and read in reverse,
// and only the newest lines that fit are painted.
class ReceiveView : public QFrame {
    Q_OBJECT

public:
    explicit ReceiveView(QWidget *parent = nullptr);

    // Puts one line on top; the view adds its CR LF.
    void prependLine(const QString &line);
    void clear();

    // The whole text as the view holds it: newest line first, each followed by CR LF.
    QString text() const;
    qsizetype textLength() const { return m_textLength; }
    qsizetype lineCount() const { return qsizetype(m_entries.size()); }
    // Line `index` counted from the top (0 is the newest), without its CR LF.
    QStringView line(qsizetype index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Entry {
        quint32 block;
        quint32 offset;
        quint32 length;
    };
    static constexpr qsizetype BlockChars = qsizetype(1) << 16;

    std::vector<QString> m_blocks;
    std::vector<Entry> m_entries;
    qsizetype m_textLength = 0;
    bool m_repaintPending = false;
    QBasicTimer m_repaintTimer;
    QElapsedTimer m_sinceRepaint;
};

} // namespace Tervane
