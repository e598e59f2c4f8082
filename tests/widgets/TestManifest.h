#pragma once

#include "widgets/WidgetManifest.h"

namespace tavlora::test {

// The manifest of a package that declares the given permissions.
inline WidgetManifest testManifest(const QString &id, const QStringList &permissions)
{
    WidgetManifest m;
    m.apiVersion = 1;
    m.id = id;
    m.name = id;
    m.entry = QStringLiteral("index.html");
    m.permissions = permissions;
    return m;
}

} // namespace tavlora::test
