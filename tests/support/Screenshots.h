#pragma once

#include <QColor>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>

namespace tavlora::test {

// Where views' screenshots go: a folder in the build tree, kept after the
// run so a person can look at them.
inline QString screenshotPath(const QString &fileName)
{
    const QString folder = QStringLiteral(TAVLORA_SCREENSHOTS_DIR);
    QDir().mkpath(folder);
    return QDir(folder).filePath(fileName);
}

// A picture the README shows: always into the screenshots folder, and over
// the one in docs/ when TAVLORA_UPDATE_DOC_PICTURES is set (so a person
// refreshes them with one test run). True when every copy was written.
inline bool saveDocPicture(const QImage &image, const QString &fileName)
{
    bool saved = image.save(screenshotPath(fileName));
    if (qEnvironmentVariableIsSet("TAVLORA_UPDATE_DOC_PICTURES"))
        saved = image.save(QDir(QStringLiteral(TAVLORA_DOCS_DIR)).filePath(fileName)) && saved;
    return saved;
}

// How far two colours lie apart: the largest difference of one channel.
inline int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Relative luminance and contrast ratio as WCAG defines them.
inline double relativeLuminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most common colour inside `area` (the background) and the colour that
// stands out from it the most (the cores of the glyphs).
struct AreaColours {
    QColor background;
    QColor text;
    double contrast = 1;
};

inline AreaColours areaColours(const QImage &image, const QRect &area)
{
    const QRect box = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    AreaColours result;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            result.background = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrastRatio(QColor::fromRgb(it.key()), result.background);
        if (ratio > result.contrast) {
            result.contrast = ratio;
            result.text = QColor::fromRgb(it.key());
        }
    }
    return result;
}

} // namespace tavlora::test
