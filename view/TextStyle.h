#pragma once

#include <QRgb>
#include <QString>
#include <QStringView>

namespace Tervane {

// A colour a device asks for: the view's own, one of the 256 palette colours, or 24-bit.
struct TerminalColour {
    enum class Kind : quint8 { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    quint8 index = 0; // palette index, for Indexed
    QRgb rgb = 0;     // for Rgb
    static TerminalColour indexed(int index) { return {Kind::Indexed, quint8(index), 0}; }
    static TerminalColour fromRgb(int r, int g, int b) { return {Kind::Rgb, 0, qRgb(r, g, b)}; }
    bool operator==(const TerminalColour &) const = default;
};

// The look of the characters that follow, as SGR sequences (ESC [ parameters m) set it. Every
// line starts with the default look.
struct TextStyle {
    TerminalColour foreground;
    TerminalColour background;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    bool operator==(const TextStyle &) const = default;

    // Applies the parameters of one SGR sequence, the text between "ESC [" and "m" (digits,
    // ';' and ':' only). Parameters it does not know, or that are out of range, change nothing.
    void applySgr(QStringView parameters);
    // Appends the SGR sequence that sets this look from any other: a reset, then what differs
    // from the default.
    void appendSgr(QString &out) const;
};

} // namespace Tervane
