#pragma once

#include "view/Finder.h"
#include "view/Glyphs.h"
#include "view/LineLayout.h"
#include "view/LineLook.h"
#include "view/LineParser.h"
#include "view/LineStore.h"
#include "view/ReadingView.h"
#include "view/RepaintThrottle.h"
#include "view/Selection.h"
#include "view/ShownLines.h"
#include "view/Viewport.h"

#include <QElapsedTimer>
#include <QString>

class QFontMetricsF;
class QPainter;

namespace Tervane {

// The shown lines as the viewport walks them: rows as laid out at the lines area's width.
class ShownLineRows final : public ViewportLines {
public:
    ShownLineRows(const ShownLines &lines, LineLayout &layout) : m_lines(lines), m_layout(layout) {}
    qint64 newestShown() const override { return m_lines.newestShown(); }
    qint64 olderShown(qint64 serial) const override { return m_lines.olderShown(serial); }
    qint64 newerShown(qint64 serial) const override { return m_lines.newerShown(serial); }
    qint64 end() const override { return m_lines.store().end(); }
    qsizetype rowCount(qint64 serial, qsizetype limit) const override
    {
        return m_layout.rowCount(serial, m_lines.at(serial), m_lines.textStart(serial), limit);
    }

private:
    const ShownLines &m_lines;
    LineLayout &m_layout;
};

// The receive view: completed lines, newest first, and the line in progress on top. Putting a
// line on top costs the same at 100,000 lines as at 10 (LineStore), and only the lines that
// fit are laid out and painted, each only as far as it shows (LineLayout). It never takes typed
// text, but it is read: scrolled back it holds still while lines arrive and a marker counts them;
// text is selected and copied oldest first; a find field highlights and counts matches and can show
// only the matching lines.
// Every character is drawn visible and distinct: control characters and bytes without a Latin-1
// glyph are drawn dimmed, in a form of their own. UTF-8 is drawn as its characters and SGR
// sequences colour what follows them on their line (see LineParser).
class ReceiveView : public ReadingView {
    Q_OBJECT

public:
    explicit ReceiveView(QWidget *parent = nullptr);

    // Puts one line on top; the view adds its CR LF. The device's text starts at `start`, after
    // the stamp: a CR in it returns there.
    void prependLine(const QString &line, qsizetype start = 0);
    // Puts what went out on top as a line of its own, marked and coloured apart (see
    // ShownLines::sentLine); below the line in progress, and no part of text(), textLength(),
    // lineCount() or line().
    void appendSent(const QByteArray &bytes);
    void clear();

    // The whole received text as the view holds it: newest line first, each followed by CR LF.
    QString text() const { return m_shown.text(); }
    qsizetype textLength() const { return m_shown.store().textLength(); }
    qsizetype lineCount() const { return m_shown.store().receivedCount(); }
    // Received line `index` counted from the top (0 is the newest), without its CR LF, as
    // received.
    QStringView line(qsizetype index) const
    {
        return m_shown.store().received(lines().receivedSerial(index));
    }
    // The same line as it is drawn: CR and BS carried out (see TerminalLine).
    QStringView shownLine(qsizetype index) const
    {
        return m_shown.at(lines().receivedSerial(index));
    }
    const LineStore &lines() const { return m_shown.store(); }
    // Drops the oldest lines until text() is at most `maxChars` long; what is shown, selected
    // and found stays where it is.
    void trimOldest(qsizetype maxChars);

    // The line in progress, drawn on top, set apart, while the view follows its newest line:
    // `pending` is read at each paint, and counts only while `inLine` is not 0 (text left over
    // when the capture was cleared mid-line is no line in progress); its device text starts at
    // `*start`. pendingChanged() tells that it changed; it only asks for the next coalesced
    // repaint.
    void setPendingLine(const QString *pending, const qint8 *inLine,
                        const qsizetype *start = nullptr)
    {
        m_shown.setPending(pending, inLine, start);
    }
    void pendingChanged() { m_repaint.request(); }
    // As received; shownPendingLine() as drawn.
    QString pendingLine() const { return m_shown.pendingLine(); }
    QString shownPendingLine() const { return m_shown.pendingView().toString(); }
    bool hasPending() const { return m_shown.hasPending(); }

    // Where the reader is: following the newest line, or held at a line (its serial), with the
    // count of lines that arrived since.
    bool isFollowing() const override { return m_viewport.isFollowing(); }
    qint64 topLine() const { return m_viewport.topLine(); }
    qsizetype newLineCount() const { return m_viewport.newLineCount(); }
    // Scrolls by `rows` rows of text, older for positive counts.
    void scrollRows(qsizetype rows) override;
    // Shows line `serial` at the top, holding still there.
    void scrollToLine(qint64 serial);
    // Back to the newest line, following new lines again.
    void scrollToNewest() override;
    QPushButton *newLinesMarker() const { return newMarker(); }

    const Selection &selection() const { return m_shown.selection(); }
    void setSelection(TextPosition anchor, TextPosition caret);
    void selectAll() override;
    bool hasSelection() const override { return !m_shown.selection().isEmpty(); }
    // The selection as copy() puts it on the clipboard (see Selection::copyText).
    QString selectedText() const { return m_shown.selectedText(); }
    void copy() const override;
    // The place under `point` (widget coordinates), or an invalid one.
    TextPosition positionAt(QPointF point);

    // Find: finds `text` in the lines as drawn, moves between matches.
    void setFindText(const QString &text) override;
    void findOlder() override;
    void findNewer() override;
    void setFilter(bool on) override;
    bool isFiltered() const { return m_shown.isFiltered(); }
    const Finder &finder() const { return m_shown.finder(); }
    // The current match counted from the newest (1), or 0.
    qsizetype currentMatchNumber() const { return m_shown.currentMatchNumber(); }
    QString findCountText() const override;

    // Offsets into accessibleText() and places in the lines, both ways.
    qsizetype accessibleOffset(TextPosition position) const
    {
        return m_shown.accessibleOffset(position);
    }
    TextPosition accessiblePosition(qsizetype offset) const
    {
        return m_shown.accessiblePosition(offset);
    }

    // text() as assistive technology gets it, matching what is drawn: UTF-8 decoded, SGR
    // sequences and the CR of a line ending left out, other control characters as their control
    // pictures, so no byte (a NUL above all) cuts the text short; lines end with CR LF.
    QString accessibleText() const { return m_shown.accessibleText(); }
    // Its length, counted once per line.
    qsizetype accessibleLength() const { return m_shown.accessibleLength(); }
    // The line in progress as assistive technology reads it, "" when there is none.
    QString accessiblePendingLine() const { return m_shown.accessiblePendingLine(); }
    // One line of it, without the CR LF.
    static QString accessibleLine(QStringView line);

    // How one character is drawn (see Glyphs).
    using Glyph = Tervane::Glyph;
    // C0 controls and DEL as their control pictures where the font `metrics` measure has them,
    // else as their abbreviation, framed; bytes 0x80-0x9F as framed hex; anything else as itself.
    static Glyph glyphFor(QChar ch, const QFontMetricsF &metrics)
    {
        return Glyphs::glyphFor(ch, metrics);
    }
    // The character assistive technology gets for `ch`: the control picture of a C0 control or
    // DEL, anything else unchanged.
    static QChar accessibleChar(QChar ch);
    // How the piece `piece` of `line` is drawn: characters as themselves, or as their framed
    // code point where no installed font has them; controls and single bytes as glyphFor()
    // draws them; an escape sequence as a framed token.
    Glyph glyphFor(QStringView line, const LineParser::Piece &piece);
    // Whether some installed font draws `codePoint` (the view's font, or one Qt falls back to).
    bool canDraw(char32_t codePoint);

    // The colours and font of characters in `style` (see LineLooks).
    using Look = Tervane::Look;
    Look lookFor(const TextStyle &style) const;

    // The colours the text is drawn in: the normal text colour even while the view is disabled.
    QColor textColor() const { return colours().text; }
    QColor dimmedColor() const { return colours().dimmed; }
    // Sent lines: their text and what is painted behind them.
    QColor sentColor() const { return colours().sent; }
    QColor sentBackground() const { return colours().sentBackground; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    HeldPlace heldPlace() const override;
    void holdAtAbove(qsizetype above) override;
    qsizetype pageRows() const override;
    void catchUp() override { m_overlaysStale = false; }
    void findClosed() override;
    QRect currentMatchRow() override;
    void fontApplied() override;

private:
    // Brings the glyphs up to the widget's font and the layout to the lines area.
    void prepareLayout();
    // Where lines are drawn.
    QRectF linesArea() const;
    LineMarks marksFor(qint64 serial, qsizetype length) const;
    LineColours lineColours() const;
    // The rows the line in progress takes on top, counted up to `limit`.
    qsizetype pendingRows(qsizetype limit);
    // Rows that fit in the lines area.
    qsizetype visibleRows() const;
    // Holds still at `serial`, `row` rows into it.
    void holdAt(qint64 serial, qsizetype row);
    // Holds still where the view is, when it follows: the reader presses, selects or finds.
    void holdStill();
    // Paints the line in progress from `y`; returns where it ends.
    qreal paintPending(QPainter &painter, const LineColours &colours, qreal y, qreal bottom);
    // Makes the row that holds `position` visible; holds still unless it is in the newest
    // shown line's first rows.
    void reveal(TextPosition position);
    void moveToMatch(qsizetype index);
    void selectionMoved();
    // Moves the selection's caret by the key (Shift with an arrow, Home or End).
    void extendSelection(int key);
    // The caret of console mode: a bar where the device's echo of the next key appears.
    void paintCaret(QPainter &painter, qreal caretX, qreal caretTop);

    ShownLines m_shown;
    Glyphs m_glyphs;
    LineLooks m_looks;
    LineLayout m_layout{m_glyphs, m_looks};
    ShownLineRows m_lineRows{m_shown, m_layout};
    Viewport m_viewport{m_lineRows};
    QElapsedTimer m_sinceDoubleClick;
    bool m_overlaysStale = false;
    RepaintThrottle m_repaint{[this] { refresh(); }};
};

} // namespace Tervane
