#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace tavlora {

// A version as three numbers: major, minor, patch.
using VersionTriple = std::array<int, 3>;

// One release as the release feed describes it.
struct AppRelease {
    QString version;
    qint64 build = 0;
    QString minimumSystemVersion;   // the oldest distribution version it runs on
    QString downloadURL;
    QString notes;

    static constexpr qsizetype maximumNotesLength = 4000;   // user-perceived characters
    static constexpr int maximumVersionPiece = 999999;
    static inline const QString downloadPathPrefix = QStringLiteral("/downloads/Tavlora-");
    static inline const QString downloadPathSuffix = QStringLiteral(".deb");

    // "1", "1.2" or "1.2.3" (decimal digits only, each piece at most 999999),
    // missing pieces read as 0; anything else is none.
    static std::optional<VersionTriple> components(const QString &text);

    // The feed's JSON object: every key present with its type; other keys
    // are ignored.
    static Result<AppRelease> decode(const QByteArray &json);

    // Checks the record and tells whether it should be offered to an
    // installation of the given version and build on the given system. A
    // record that fails a check is an error.
    Result<bool> isNewer(const QString &installedVersion, qint64 installedBuild, const QString &system,
                         const QString &releaseHost) const;

    bool operator==(const AppRelease &) const = default;
};

// The build number text of this installation as a number: a decimal
// integer with an optional sign, else 0.
qint64 buildNumber(const QString &text);

} // namespace tavlora
