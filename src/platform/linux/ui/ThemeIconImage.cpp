/*
 * Turns an icon reference into a bounded picture. drawThemeIcon resolves a path or a theme name,
 * and drawIconFile reads the file through the size-limited reader and sniffs its format. The bytes
 * then go to drawSvg or drawRaster, each of which refuses oversized or malformed input before
 * painting. The drawn image is encoded as a PNG data URL, and any failure along the way gives a
 * null image or an empty URL rather than an error.
 */
#include "platform/linux/ui/ThemeIconImage.h"

#include "platform/RegularFileReader.h"
#include "platform/SvgBudget.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace tavlora {

namespace {

// A side longer than this (a "pixel bomb" declares 100000 × 100000 in a few
// bytes) is no icon; it is refused before anything is decoded.
constexpr int pictureSideLimit = 4096;

// Only shrinks: a 256×128 image at size 64 becomes 64×32, while a 32×32 image is returned as it
// is.
QImage fitted(const QImage &image, int size)
{
    if (image.width() <= size && image.height() <= size)
        return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage drawRaster(const QByteArray &bytes, const QByteArray &format, int size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The declared size comes from the header, so an oversized picture is refused before its
    // pixels are allocated; a format that cannot report its size is refused too.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > pictureSideLimit || declared.height() > pictureSideLimit)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return fitted(image, size);
}

// Drawn at the size asked for, whatever size the picture declares.
QImage drawSvg(const QByteArray &bytes, int size)
{
    if (!isBoundedSvg(bytes))
        return {};
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid())
        return {};
    // A 100×50 view box at size 64 scales to 64×32, and an empty view box falls back to a square;
    // expandedTo keeps a thin box such as 1000×1 from rounding to a zero-height image.
    QSizeF natural = renderer.viewBoxF().size();
    if (natural.isEmpty())
        natural = QSizeF(size, size);
    natural.scale(size, size, Qt::KeepAspectRatio);
    QImage image(natural.toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(), image.size()));
    painter.end();
    return image;
}

bool isSvg(const QString &path, const QByteArray &sniffed)
{
    // The content sniff decides; the extension counts only when Qt recognised nothing.
    return sniffed == "svg" || (sniffed.isEmpty() && path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive));
}

QString withoutPictureExtension(QString name)
{
    // Case-sensitive and applied in list order, so "a.svg.png" loses both suffixes while
    // "a.png.svg" keeps ".png".
    for (const QString &extension : {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")}) {
        if (name.endsWith(extension))
            name.chop(extension.size());
    }
    return name;
}

} // namespace

QImage drawIconFile(const QString &path, int size)
{
    const Result<BoundedFile> file = readRegularFile(path, iconFileLimit, FileLinks::FollowToRegularFile);
    if (!file || file->tooLarge)
        return {};
    QBuffer buffer;
    buffer.setData(file->bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (isSvg(path, format))
        return drawSvg(file->bytes, size);
    // Compressed SVG (svgz) could unpack to anything: not drawn.
    if (format.isEmpty() || format.startsWith("svg"))
        return {};
    return drawRaster(file->bytes, format, size);
}

DrawnIcon drawThemeIcon(const QString &icon, const IconThemeFolders &folders, int size)
{
    std::optional<QString> file;
    // An absolute path is used as it is; an empty name, or a relative one containing a slash,
    // draws nothing.
    if (icon.startsWith(u'/'))
        file = icon;
    else if (!icon.isEmpty() && !icon.contains(u'/'))
        // Older entries name the file ("gimp.png"); the theme knows the name.
        file = findThemeIcon(folders, withoutPictureExtension(icon), size);
    if (!file)
        return {};
    // The file and its version are returned even when drawing fails; only the image stays empty.
    DrawnIcon drawn{{}, *file, fileVersionOf(*file)};
    const QImage image = drawIconFile(*file, size);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.isNull() && image.save(&buffer, "PNG"))
        drawn.image = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    return drawn;
}

QString themeIconImage(const QString &icon, const IconThemeFolders &folders, int size)
{
    return drawThemeIcon(icon, folders, size).image;
}

} // namespace tavlora
