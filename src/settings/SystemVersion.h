#pragma once

#include <QString>

namespace tavlora {

// The running distribution's version as "major.minor.patch", read from the
// VERSION_ID of an os-release file ("12" -> "12.0.0", "22.04" -> "22.4.0").
// A file without a readable version of up to three numbers (rolling
// releases have none) gives "0.0.0".
QString distributionVersion(const QString &osReleaseFile);

// The same for this machine: /etc/os-release, else /usr/lib/os-release.
QString distributionVersion();

} // namespace tavlora
