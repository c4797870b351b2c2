#pragma once

class QObject;

namespace Tervane {

class ReceiveView;

// The receive view as assistive technology sees it: read-only multi-line text, read in parts,
// with its selection and caret; the line in progress is its description.
namespace ReceiveViewAccessible {

// Installs the interface's factory once.
void install();
// Whether an interface of some receive view exists: assistive technology asked for one. New
// lines, selection and caret moves are announced only then, so a flood costs nothing more
// while nobody listens.
bool inUse();
// Announces that `view` has a new top line, that its selection, or that its caret moved.
void announceTopLine(ReceiveView *view);
void announceSelection(ReceiveView *view);

} // namespace ReceiveViewAccessible

} // namespace Tervane
