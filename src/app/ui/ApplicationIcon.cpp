/*
 * Prefers the theme's "tavlora" icon, falling back to one assembled from every bundled
 * tavlora-*.png resource.
 */
#include "app/ui/ApplicationIcon.h"

#include <QDirIterator>

namespace tavlora {

QIcon applicationIcon()
{
    QIcon builtIn;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("tavlora-*.png")}, QDir::Files);
    while (it.hasNext())
        builtIn.addFile(it.next());
    return QIcon::fromTheme(QStringLiteral("tavlora"), builtIn);
}

} // namespace tavlora
