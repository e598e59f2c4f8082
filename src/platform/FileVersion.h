#pragma once

#include <QString>

namespace tavlora {

// What tells one version of a file from another: a rewrite, an edit in
// place or a replacement changes at least one of these. All -1: no such
// file.
struct FileVersion {
    qint64 device = -1;
    qint64 inode = -1;
    qint64 size = -1;
    qint64 modified = -1;   // nanoseconds

    bool operator==(const FileVersion &) const = default;
};

// The version of the file at `path`, a link followed. Looks, never opens.
FileVersion fileVersionOf(const QString &path);

} // namespace tavlora
