#include "view/Glyphs.h"

#include "view/DrawnText.h"

#include <QGlyphRun>
#include <QTextLayout>

namespace Tervane {

namespace {

// The abbreviations drawn for C0 controls where the font has no control picture.
constexpr char Abbreviations[32][4] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                       "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                       "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                       "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7F;
}

// The longest escape sequence a token shows after its "ESC"; the rest is cut to an ellipsis.
constexpr qsizetype TokenChars = 12;

// Inner space between a framed abbreviation and its frame, on each side.
constexpr qreal FramePadding = 3;

// Without kerning a run of characters is exactly as wide as their widths added up, so what
// follows a run lands where the layout put it.
QFont variantOf(QFont font, int variant, bool underline)
{
    font.setKerning(false);
    if (variant & 1)
        font.setBold(true);
    if (variant & 2)
        font.setItalic(true);
    font.setUnderline(underline);
    return font;
}

QFont smallFontOf(QFont small)
{
    small.setBold(false);
    small.setKerning(false);
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.7);
    else
        small.setPixelSize(qMax(6, qRound(small.pixelSize() * 0.7)));
    return small;
}

} // namespace

Glyphs::Glyphs()
    : m_metrics{QFontMetricsF(QFont()), QFontMetricsF(QFont()), QFontMetricsF(QFont()),
                QFontMetricsF(QFont())},
      m_smallMetrics(QFont())
{
    setFont(QFont());
}

void Glyphs::setFont(const QFont &font)
{
    m_base = font;
    for (int variant = 0; variant < 4; ++variant) {
        m_fonts[size_t(variant)] = variantOf(font, variant, false);
        m_fonts[size_t(variant + 4)] = variantOf(font, variant, true);
        m_metrics[size_t(variant)] = QFontMetricsF(m_fonts[size_t(variant)]);
    }
    m_small = smallFontOf(font);
    m_smallMetrics = QFontMetricsF(m_small);
    m_rowHeight = m_metrics[0].height();
    m_ascent = m_metrics[0].ascent();
    m_columnWidth = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        m_columnWidth += m_metrics[0].horizontalAdvance(QChar(digit));
    m_columnWidth /= 10;
    if (m_columnWidth <= 0)
        m_columnWidth = qMax(qreal(1), m_metrics[0].averageCharWidth());
    for (auto &table : m_advances)
        table.fill(-1);
    m_asciiMeasured.fill(false);
    m_wideAdvances.clear();
    m_drawable.clear();
    ++m_generation;
}

Glyph Glyphs::glyphFor(QChar ch, const QFontMetricsF &metrics)
{
    const char16_t c = ch.unicode();
    if (isControl(c)) {
        const QChar picture = DrawnText::controlPicture(ch);
        if (metrics.inFontUcs4(picture.unicode()))
            return {QString(picture), false, true};
        return {QString::fromLatin1(c == 0x7F ? "DEL" : Abbreviations[c]), true, true};
    }
    if (c >= 0x80 && c <= 0x9F)
        return {QString::number(c, 16).toUpper(), true, true};
    return {QString(ch), false, false};
}

Glyph Glyphs::glyphFor(QStringView line, const LineParser::Piece &piece)
{
    const char32_t cp = piece.codePoint;
    if (piece.kind == LineParser::Kind::Escape) {
        // "ESC" and what follows it, without the BEL or ESC \ that ends a command string.
        QStringView body = line.mid(piece.begin + 1, piece.end - piece.begin - 1);
        if (body.endsWith(u'\x07'))
            body.chop(1);
        else if (body.endsWith(QStringView(u"\x1b\\")))
            body.chop(2);
        QString token = QStringLiteral("ESC");
        for (QChar ch : body) {
            if (token.size() == 3 + TokenChars) {
                token.append(QChar(u'\u2026'));
                break;
            }
            token.append(ch);
        }
        return {token, true, true};
    }
    if (piece.end - piece.begin == 1 && cp <= 0xFF)
        return glyphFor(QChar(char16_t(cp)), m_metrics[0]);
    if ((cp >= 0x80 && cp <= 0x9F) || !canDraw(cp))
        return {QStringLiteral("U+%1").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper(), true,
                true};
    return {QString::fromUcs4(&cp, 1), false, false};
}

bool Glyphs::canDraw(char32_t codePoint)
{
    if (codePoint <= 0xFF)
        return codePoint >= 0x20 && !(codePoint >= 0x7F && codePoint <= 0x9F);
    if (const auto it = m_drawable.constFind(codePoint); it != m_drawable.cend())
        return *it;
    // Laid out as Qt draws it, fonts it falls back to included: drawable when no glyph of the
    // result is the "missing" glyph (index 0).
    bool drawable = QChar::category(codePoint) != QChar::Other_NotAssigned &&
                    QChar::category(codePoint) != QChar::Other_Surrogate;
    if (drawable) {
        QTextLayout layout(QString::fromUcs4(&codePoint, 1), m_base);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        drawable = !runs.isEmpty();
        for (const QGlyphRun &run : runs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            if (glyphs.isEmpty() || glyphs.contains(0u))
                drawable = false;
        }
    }
    m_drawable.insert(codePoint, drawable);
    return drawable;
}

qreal Glyphs::advance(char32_t codePoint, int variant)
{
    if (codePoint <= 0xFF) {
        qreal &width = m_advances[size_t(variant)][codePoint];
        if (width < 0)
            width = m_metrics[size_t(variant)].horizontalAdvance(QChar(char16_t(codePoint)));
        return width;
    }
    const quint64 key = (quint64(variant) << 32) | codePoint;
    if (const auto it = m_wideAdvances.constFind(key); it != m_wideAdvances.cend())
        return *it;
    const qreal width =
        m_metrics[size_t(variant)].horizontalAdvance(QString::fromUcs4(&codePoint, 1));
    m_wideAdvances.insert(key, width);
    return width;
}

qreal Glyphs::glyphWidth(const Glyph &glyph) const
{
    return glyph.framed ? m_smallMetrics.horizontalAdvance(glyph.text) + 2 * FramePadding
                        : m_metrics[0].horizontalAdvance(glyph.text);
}

qreal Glyphs::glyphWidthOf(QStringView line, const LineParser::Piece &piece, Glyph *glyph)
{
    const char32_t cp = piece.codePoint;
    Glyph own = glyphFor(line, piece);
    qreal width = 0;
    // Single bytes are never drawn as themselves here, so their slots of the plain table keep
    // the width of their own form.
    if (piece.end - piece.begin == 1 && cp <= 0xFF) {
        qreal &cached = m_advances[0][cp];
        if (cached < 0)
            cached = glyphWidth(own);
        width = cached;
    } else {
        width = glyphWidth(own);
    }
    if (glyph)
        *glyph = std::move(own);
    return width;
}

} // namespace Tervane
