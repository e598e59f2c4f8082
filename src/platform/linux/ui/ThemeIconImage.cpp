#include "platform/linux/ui/ThemeIconImage.h"

#include <QBuffer>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

namespace tavlora {

namespace {

// An icon file larger than this is not drawn.
constexpr qint64 iconFileLimit = 4 * 1024 * 1024;

} // namespace

QString themeIconImage(const QString &icon, int size)
{
    QIcon found;
    if (icon.startsWith(u'/')) {
        const QFileInfo file(icon);
        if (!file.isFile() || file.size() > iconFileLimit)
            return {};
        found = QIcon(icon);
    } else if (!icon.isEmpty() && !icon.contains(u'/')) {
        // Older entries name the file ("gimp.png"); the theme knows the name.
        QString name = icon;
        for (const QString &extension : {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")}) {
            if (name.endsWith(extension))
                name.chop(extension.size());
        }
        found = QIcon::fromTheme(name);
    }
    const QPixmap pixmap = found.isNull() ? QPixmap() : found.pixmap(size, size);
    if (pixmap.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!pixmap.save(&buffer, "PNG"))
        return {};
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace tavlora
