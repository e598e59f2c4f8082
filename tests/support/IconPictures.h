#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace tavlora::test {

// A square of one colour as the bytes of a picture file ("PNG", "XPM"…).
inline QByteArray square(const QColor &colour, int size, const char *format)
{
    QImage picture(size, size, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

inline QByteArray png(const QColor &colour, int size = 128)
{
    return square(colour, size, "PNG");
}

// A square of one colour as a plain SVG, declaring `size` as its attributes.
inline QByteArray svg(const QColor &colour, const QByteArray &size = "width=\"48\" height=\"48\"")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + " viewBox=\"0 0 48 48\">"
           "<rect width=\"48\" height=\"48\" fill=\"" + colour.name().toLatin1() + "\"/></svg>";
}

// The picture of an icon's PNG data URL; null for anything else.
inline QImage decoded(const QString &url)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG");
}

inline QColor middle(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace tavlora::test
