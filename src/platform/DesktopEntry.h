#pragma once

#include <QString>

#include <optional>

namespace tavlora {

// The launchable part of a freedesktop desktop entry (a ".desktop" file):
// on Linux, what a launcher's custom application points at.
struct DesktopEntry {
    QString id;     // the file name, e.g. "org.gnome.Terminal.desktop"
    QString name;   // "Name" of the entry
    QString exec;   // "Exec" command line (never run here)
    QString tryExec;   // "TryExec": the program whose presence the entry depends on; may be empty

    // Whether the program the entry starts is installed: TryExec when the
    // entry names one, else the program of Exec, found as an absolute
    // executable path or on PATH.
    bool resolvable() const;

    // None unless the file is readable and its [Desktop Entry] group says
    // Type=Application with a non-empty Exec.
    static std::optional<DesktopEntry> read(const QString &path);
};

} // namespace tavlora
