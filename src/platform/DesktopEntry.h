#pragma once

#include <QString>

#include <optional>

namespace tavlora {

// The launchable part of a freedesktop desktop entry (a ".desktop" file):
// on Linux, what a launcher's custom application points at.
struct DesktopEntry {
    QString id;     // the file name, e.g. "org.gnome.Terminal.desktop"
    QString name;   // "Name" in the reader's locale ("Name[de]" for German), else the plain "Name"
    QString exec;   // "Exec" command line (never run here)
    QString tryExec;   // "TryExec": the program whose presence the entry depends on; may be empty
    QString icon;   // "Icon": an icon theme name or an absolute file path; may be empty

    // Whether the program the entry starts is installed: TryExec when the
    // entry names one, else the program of Exec, found as an absolute
    // executable path or on PATH.
    bool resolvable() const;

    // None unless the file (or the regular file a link names) is readable
    // and its [Desktop Entry] group says Type=Application with a non-empty
    // Exec. `locale` is a POSIX locale name ("de_DE.UTF-8@euro"); empty
    // reads the one of the messages (LC_ALL, LC_MESSAGES, LANG).
    static std::optional<DesktopEntry> read(const QString &path, const QString &locale = {});

    // Desktop entries are small; a larger file is no entry.
    static constexpr qint64 sizeLimit = 1 << 20;
};

} // namespace tavlora
