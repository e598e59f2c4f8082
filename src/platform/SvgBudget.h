#pragma once

#include <QByteArray>

namespace tavlora {

// Whether an SVG picture may be handed to the SVG renderer: well-formed XML
// that draws at most `elementLimit` elements once every <use> is expanded
// (a few nested <use> elements can otherwise ask for billions; an id given
// twice counts every element that carries it), with no <use> loop, no
// deeper nesting than the renderer's recursion bears, and nothing that
// would make the renderer open another file: every href, whatever its
// prefix, names a part of the picture, an <image> carries a PNG, JPEG, GIF
// or BMP inline as a base64 data URL (an inline SVG would be drawn
// unchecked), and no style sheet is linked. Compressed SVG is no XML and is
// refused too.
bool isBoundedSvg(const QByteArray &svg, int elementLimit = 50'000);

} // namespace tavlora
