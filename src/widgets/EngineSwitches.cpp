#include "widgets/EngineSwitches.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tavlora {

namespace {

// The pieces Qt hands the engine: cut at blanks (not tabs), except between
// double quotes, which are dropped wherever they stand; "" alone is an empty
// piece, an unclosed quote runs to the end.
QList<QByteArray> splitAsQtDoes(const QByteArray &flags)
{
    QList<QByteArray> pieces;
    QByteArray piece;
    bool inPiece = false;
    bool quoted = false;
    for (const char c : flags) {
        if (c == '"') {
            quoted = !quoted;
            inPiece = true;
        } else if (c == ' ' && !quoted) {
            if (inPiece)
                pieces.append(std::exchange(piece, {}));
            inPiece = false;
        } else {
            piece += c;
            inPiece = true;
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces;
}

// A piece the engine reads as a switch; it trims blanks, tabs and line
// breaks first. Prefixes are "--" and "-", names are not lowered.
std::optional<EngineSwitch> asSwitch(QByteArray piece)
{
    piece = piece.trimmed();
    const qsizetype dashes = piece.startsWith("--") ? 2 : piece.startsWith('-') ? 1 : 0;
    if (dashes == 0 || dashes == piece.size())
        return std::nullopt;
    const qsizetype equals = piece.indexOf('=');
    if (equals < 0)
        return EngineSwitch{piece.mid(dashes), {}};
    return EngineSwitch{piece.mid(dashes, equals - dashes), piece.mid(equals + 1)};
}

QByteArray quotedIfBlank(const QByteArray &text)
{
    return text.contains(' ') ? '"' + text + '"' : text;
}

} // namespace

QList<EngineSwitch> readEngineSwitches(const QByteArray &flags)
{
    QList<EngineSwitch> switches;
    for (const QByteArray &piece : splitAsQtDoes(flags)) {
        if (piece.trimmed() == "--")
            break;
        const std::optional<EngineSwitch> found = asSwitch(piece);
        // A nameless one the engine is never asked about; written back as
        // "--" it would end the switches.
        if (!found || found->name.isEmpty())
            continue;
        const auto given = std::find_if(switches.begin(), switches.end(),
                                        [&](const EngineSwitch &s) { return s.name == found->name; });
        if (given == switches.end())
            switches.append(*found);
        else
            given->value = found->value;
    }
    return switches;
}

QByteArray writeEngineSwitches(const QList<EngineSwitch> &switches)
{
    QList<QByteArray> written;
    for (const EngineSwitch &s : switches)
        written.append("--" + quotedIfBlank(s.name) + (s.value.isEmpty() ? QByteArray() : '=' + quotedIfBlank(s.value)));
    return written.join(' ');
}

} // namespace tavlora
