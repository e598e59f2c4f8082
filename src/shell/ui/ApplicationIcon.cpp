#include "shell/ui/ApplicationIcon.h"

#include <QDirIterator>

namespace tavlora {

QIcon applicationIcon()
{
    // The built-in pictures are decoded, every size at once, as they are
    // added: only when the theme has no icon of its own.
    const QString themeName = QStringLiteral("tavlora");
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    QIcon builtIn;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("tavlora-*.png")}, QDir::Files);
    while (it.hasNext())
        builtIn.addFile(it.next());
    return builtIn;
}

} // namespace tavlora
