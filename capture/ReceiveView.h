#pragma once

#include "capture/LineParser.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QString>
#include <array>
#include <vector>

class QFontMetricsF;
class QPainter;

namespace Tervane {

// The receive view: completed lines, newest first, trimmed only on request. Putting a line on top
// costs the same at 100,000 lines as at 10: lines are appended to large blocks and read in reverse,
// and only the newest lines that fit are laid out and painted, each only as far as it shows.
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
    // Drops the oldest lines until text() is at most `maxChars` long.
    void trimOldest(qsizetype maxChars);

    // The whole text as the view holds it: newest line first, each followed by CR LF.
    QString text() const;
    qsizetype textLength() const { return m_textLength; }
    qsizetype lineCount() const { return qsizetype(m_entries.size()); }
    // Line `index` counted from the top (0 is the newest), without its CR LF.
    QStringView line(qsizetype index) const;

    // text() as assistive technology gets it, matching what is drawn: UTF-8 decoded, SGR
    // sequences and the CR of a line ending left out, other control characters as their control
    // pictures, so no byte (a NUL above all) cuts the text short; lines end with CR LF.
    QString accessibleText() const;
    // Its length, counted once per line.
    qsizetype accessibleLength() const;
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Entry {
        quint32 block;
        quint32 offset;
        quint32 length;
    };
    static constexpr qsizetype BlockChars = qsizetype(1) << 16;

    struct Painting;
    QFont smallFont() const;
    // The width of a character drawn as itself in font variant `variant` (bold 1, italic 2).
    qreal advance(char32_t codePoint, int variant, const Painting &p);
    qreal glyphWidth(const Glyph &glyph, const Painting &p) const;
    Glyph glyphFor(QStringView line, const LineParser::Piece &piece, const QFontMetricsF &metrics);
    // Paints one line from `y` down; returns where the next line starts.
    qreal paintLine(QPainter &painter, const Painting &p, QStringView line, qreal y);

    std::vector<QString> m_blocks;
    std::vector<Entry> m_entries;
    qsizetype m_textLength = 0;
    mutable size_t m_accessibleLines = 0;
    mutable qsizetype m_accessibleLength = 0;
    bool m_repaintPending = false;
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
