#pragma once

#include <QByteArray>
#include <QList>

namespace tavlora {

// One of the web engine's switches: its name without the dashes (the engine
// matches names exactly, case and all) and what follows the first "=",
// empty when nothing does.
struct EngineSwitch {
    QByteArray name;
    QByteArray value;
    bool operator==(const EngineSwitch &) const = default;
};

// The switches in `flags` (QTWEBENGINE_CHROMIUM_FLAGS) as the engine reads
// them: split at blanks outside double quotes, the quotes removed, each piece
// trimmed; "--name" or "-name", with "=value" or without. A lone "--" ends
// the switches: what follows it, and every piece that is no switch, are
// arguments, which the engine has no use for and which are left out. Each
// name comes once, where it came first, with its last value: the engine
// keeps the last.
QList<EngineSwitch> readEngineSwitches(const QByteArray &flags);

// `switches` as QTWEBENGINE_CHROMIUM_FLAGS, which readEngineSwitches() and
// the engine read back as they are: a name or value with blanks in quotes.
// (A value cannot end in white space: the engine trims it, as it does
// whatever it reads.)
QByteArray writeEngineSwitches(const QList<EngineSwitch> &switches);

} // namespace tavlora
