#pragma once

namespace Tervane {

class TerminalView;

// The terminal view as assistive technology sees it: read-only multi-line text holding the
// scrollback's and the screen's rows, top to bottom; its selection is the selected cells.
namespace TerminalViewAccessible {

// Installs the interface's factory once.
void install();
// Whether an interface of some terminal view exists: only then are changes announced, so a
// flood costs nothing more while nobody listens.
bool inUse();
// The rows shown changed, or what is selected did.
void announceChange(TerminalView *view);
void announceSelection(TerminalView *view);

} // namespace TerminalViewAccessible

} // namespace Tervane
