#pragma once

#include <QByteArray>

namespace tavlora {

// Whether an SVG picture may be handed to the SVG renderer: well-formed XML
// that draws at most `elementLimit` elements once every <use> is expanded
// (a few nested <use> elements can otherwise ask for billions), with no
// <use> loop, no deeper nesting than the renderer's recursion bears, and no
// reference that would make the renderer open another file (an <image> may
// carry its picture inline, as a data URL). Compressed SVG is no XML and is
// refused too.
bool isBoundedSvg(const QByteArray &svg, int elementLimit = 50'000);

} // namespace tavlora
