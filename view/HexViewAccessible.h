#pragma once

namespace Tervane {

class HexView;

// The hex view as assistive technology sees it: read-only multi-line text holding the rows as
// drawn, newest first, from the top row shown and bounded in count; its selection is the
// selected rows.
namespace HexViewAccessible {

// Installs the interface's factory once.
void install();
// Whether an interface of some hex view exists: only then are selections announced.
bool inUse();
void announceSelection(HexView *view);

} // namespace HexViewAccessible

} // namespace Tervane
