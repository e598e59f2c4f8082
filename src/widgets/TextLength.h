#pragma once

#include <QString>

namespace tavlora {

// User-perceived characters (grapheme clusters) of a text.
qsizetype graphemeCount(const QString &text);

} // namespace tavlora
