#pragma once

#include "platform/Error.h"
#include "widgets/WidgetManifest.h"

#include <QString>

namespace tavlora {

// One validated widget package: its manifest, its folder exactly as it was
// given to the reader, and whether it came with the application.
struct WidgetPackage {
    WidgetManifest manifest;
    QString root;
    bool bundled = false;

    static constexpr qint64 maximumItems = 250;
    static constexpr qint64 maximumBytes = 10'000'000;
    static constexpr qint64 maximumManifestBytes = 16384;

    QString id() const { return manifest.id; }

    // Reads and validates a package folder; fails with the first rule it
    // breaks, or with the passed-on file or decoding failure.
    static Result<WidgetPackage> read(const QString &folder, bool bundled);

    // Resolves a package-relative path to an absolute, clean path strictly
    // below `root`, refusing symbolic links on the way. Says nothing about
    // whether a file exists there.
    static Result<QString> resource(const QString &path, const QString &root);

    bool operator==(const WidgetPackage &) const = default;
};

} // namespace tavlora
