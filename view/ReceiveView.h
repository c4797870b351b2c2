#pragma once

#include "view/Finder.h"
#include "view/LineParser.h"
#include "view/LineStore.h"
#include "view/Selection.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QString>
#include <array>
#include <vector>

class QFontMetricsF;
class QPainter;
class QPushButton;
class QScrollBar;

namespace Tervane {

class FindBar;

// The receive view: completed lines, newest first, and the line in progress on top. Putting a
// line on top costs the same at 100,000 lines as at 10 (LineStore), and only the lines that
// fit are laid out and painted, each only as far as it shows. It never takes typed text, but
// it is read: scrolled back it holds still while lines arrive and a marker counts them; text is
// selected and copied oldest first; a find field highlights and counts matches and can show
// only the matching lines.
// Every character is drawn visible and distinct: control characters and bytes without a Latin-1
// glyph are drawn dimmed, in a form of their own. UTF-8 is drawn as its characters and SGR
// sequences colour what follows them on their line (see LineParser).
class ReceiveView : public QFrame {
    Q_OBJECT

public:
    explicit ReceiveView(QWidget *parent = nullptr);

    // Puts one line on top; the view adds its CR LF.
    void prependLine(const QString &line);
    void clear();

    // The whole text as the view holds it: newest line first, each followed by CR LF.
    QString text() const;
    qsizetype textLength() const { return m_lines.textLength(); }
    qsizetype lineCount() const { return m_lines.count(); }
    // Line `index` counted from the top (0 is the newest), without its CR LF.
    QStringView line(qsizetype index) const { return m_lines.at(m_lines.end() - 1 - index); }
    const LineStore &lines() const { return m_lines; }
    // Drops the oldest lines until text() is at most `maxChars` long; what is shown, selected
    // and found stays where it is.
    void trimOldest(qsizetype maxChars);

    // The line in progress, drawn on top, set apart, while the view follows its newest line:
    // `pending` is read at each paint, and counts only while `inLine` is not 0 (text left over
    // when the capture was cleared mid-line is no line in progress). pendingChanged() tells
    // that it changed; it only asks for the next coalesced repaint.
    void setPendingLine(const QString *pending, const qint8 *inLine)
    {
        m_pending = pending;
        m_inLine = inLine;
    }
    void pendingChanged()
    {
        if (!m_repaintPending)
            scheduleRepaint();
    }
    QString pendingLine() const { return hasPending() ? *m_pending : QString(); }
    bool hasPending() const { return m_pending && m_inLine && *m_inLine && !m_pending->isEmpty(); }

    // Where the reader is: following the newest line, or held at a line (its serial), with the
    // count of lines that arrived since.
    bool isFollowing() const { return m_top < 0; }
    qint64 topLine() const;
    qsizetype newLineCount() const
    {
        return isFollowing() ? 0 : qsizetype(m_lines.end() - m_heldAt);
    }
    // Scrolls by `rows` rows of text, older for positive counts.
    void scrollRows(qsizetype rows);
    // Shows line `serial` at the top, holding still there.
    void scrollToLine(qint64 serial);
    // Back to the newest line, following new lines again.
    void scrollToNewest();
    QScrollBar *scrollBar() const { return m_scrollBar; }
    QPushButton *newLinesMarker() const { return m_marker; }

    const Selection &selection() const { return m_selection; }
    void setSelection(TextPosition anchor, TextPosition caret);
    void selectAll();
    // The selection as copy() puts it on the clipboard (see Selection::copyText).
    QString selectedText() const;
    void copy() const;
    // The place under `point` (widget coordinates), or an invalid one.
    TextPosition positionAt(QPointF point);

    // Find: opens the field over the view, finds `text`, moves between matches.
    void openFind();
    void closeFind();
    bool isFindOpen() const;
    void setFindText(const QString &text);
    void findOlder();
    void findNewer();
    void setFilter(bool on);
    bool isFiltered() const { return m_filter && !m_finder.needle().isEmpty(); }
    const Finder &finder() const { return m_finder; }
    // The current match counted from the newest (1), or 0.
    qsizetype currentMatchNumber() const
    {
        return m_current < 0 ? 0 : m_finder.count() - m_current;
    }
    QString findCountText() const;
    FindBar *findBar() const { return m_findBar; }

    // Offsets into accessibleText() and places in the lines, both ways.
    qsizetype accessibleOffset(TextPosition position) const;
    TextPosition accessiblePosition(qsizetype offset) const;

    // text() as assistive technology gets it, matching what is drawn: UTF-8 decoded, SGR
    // sequences and the CR of a line ending left out, other control characters as their control
    // pictures, so no byte (a NUL above all) cuts the text short; lines end with CR LF.
    QString accessibleText() const;
    // Its length, counted once per line.
    qsizetype accessibleLength() const;
    // The line in progress as assistive technology reads it, "" when there is none.
    QString accessiblePendingLine() const;
    // One line of it, without the CR LF.
    static QString accessibleLine(QStringView line);

    // How one character is drawn.
    struct Glyph {
        QString text;        // what is drawn
        bool framed = false; // text in a smaller font inside a thin frame
        bool dimmed = false; // drawn in the dimmed colour
        bool operator==(const Glyph &) const = default;
    };
    // C0 controls and DEL as their control pictures where the font `metrics` measure has them,
    // else as their abbreviation, framed; bytes 0x80-0x9F as framed hex; anything else as itself.
    static Glyph glyphFor(QChar ch, const QFontMetricsF &metrics);
    // The character assistive technology gets for `ch`: the control picture of a C0 control or
    // DEL, anything else unchanged.
    static QChar accessibleChar(QChar ch);
    // How the piece `piece` of `line` is drawn: characters as themselves, or as their framed
    // code point where no installed font has them; controls and single bytes as glyphFor()
    // draws them; an escape sequence as a framed token.
    Glyph glyphFor(QStringView line, const LineParser::Piece &piece);
    // Whether some installed font draws `codePoint` (the view's font, or one Qt falls back to).
    bool canDraw(char32_t codePoint);

    // The colours and font of characters in `style`.
    struct Look {
        QColor foreground;
        QColor background; // invalid: the view's own
        QColor dimmed;     // for controls and escape tokens
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool operator==(const Look &) const = default;
    };
    Look lookFor(const TextStyle &style) const;

    // The colours the text is drawn in: the normal text colour even while the view is disabled.
    QColor textColor() const;
    QColor dimmedColor() const;

signals:
    void selectionChanged();
    void findChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Highlights in one line: raw ranges of the selection and of matches.
    struct Marks {
        std::pair<qsizetype, qsizetype> selection{0, 0};
        std::vector<std::pair<qsizetype, qsizetype>> matches;
        qsizetype current = -1; // index into matches of the current match
        bool pending = false;   // the line in progress: drawn set apart
    };
    // Where a point falls in a line, for hit tests.
    struct Hit {
        QPointF point;
        qsizetype offset = -1;
    };

    struct Painting;
    QFont smallFont() const;
    // The width of a character drawn as itself in font variant `variant` (bold 1, italic 2).
    qreal advance(char32_t codePoint, int variant, const Painting &p);
    qreal glyphWidth(const Glyph &glyph, const Painting &p) const;
    Glyph glyphFor(QStringView line, const LineParser::Piece &piece, const QFontMetricsF &metrics);
    // Lays out one line from `y` down, as far as `bottom`: paints it when `painter` is set,
    // finds the place under `hit->point` when `hit` is set. Returns where the next line starts.
    qreal layoutLine(QPainter *painter, const Painting &p, QStringView line, qreal y, qreal bottom,
                     const Marks &marks, Hit *hit);
    // Rows line `serial` takes at the current width, counted up to `limit`.
    qsizetype rowsOf(qint64 serial, qsizetype limit);
    Marks marksFor(qint64 serial, qsizetype length) const;
    // Where lines are drawn.
    QRectF linesArea() const;
    // The shown lines next to `serial`: older, newer; -1 past the ends. A filter hides lines.
    qint64 olderShown(qint64 serial) const;
    qint64 newerShown(qint64 serial) const;
    qint64 newestShown() const;
    qsizetype shownCount() const;
    // Holds still at `serial`, `row` rows into it.
    void holdAt(qint64 serial, qsizetype row);
    void scheduleRepaint();
    // Brings the scroll bar, the marker and the find field up to date, then repaints.
    void refresh();
    void syncOverlays();
    void placeOverlays();
    // Makes line `serial` visible; holds still unless it is the newest shown.
    void reveal(qint64 serial);
    void moveToMatch(qsizetype index);
    void selectionMoved();
    // The place one step from `from`, for keys: by a piece of text or a line.
    TextPosition stepped(TextPosition from, int key) const;

    LineStore m_lines;
    const QString *m_pending = nullptr;
    const qint8 *m_inLine = nullptr;
    // Accessible length of each line (its CR LF included), oldest first, counted as read.
    mutable std::deque<quint32> m_accessibleLengths;
    mutable qsizetype m_accessibleLength = 0;

    qint64 m_top = -1; // the held line's serial; -1: following the newest
    qsizetype m_topRow = 0;
    qint64 m_heldAt = 0;         // end() when holding started
    qint64 m_paintedNewest = -1; // lines wholly shown by the last paint
    qint64 m_paintedOldest = -1;
    QScrollBar *m_scrollBar = nullptr;
    QPushButton *m_marker = nullptr;

    Selection m_selection;
    bool m_selecting = false;
    QElapsedTimer m_sinceDoubleClick;

    Finder m_finder;
    qsizetype m_current = -1;
    bool m_filter = false;
    FindBar *m_findBar = nullptr;
    bool m_repaintPending = false;
    bool m_overlaysStale = false;
    QBasicTimer m_repaintTimer;
    QElapsedTimer m_sinceRepaint;
    // Widths of the Latin-1 characters as drawn in the current font, one table per variant
    // (bold, italic); negative: not measured yet. Other characters are measured once each.
    std::array<std::array<qreal, 256>, 4> m_advances;
    QHash<quint64, qreal> m_wideAdvances;
    QHash<char32_t, bool> m_drawable;
    // Device colours made readable on what they are drawn on, by (colour, background).
    mutable QHash<quint64, QRgb> m_readable;
};

} // namespace Tervane
