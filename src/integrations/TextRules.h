#pragma once

#include <QString>

#include <algorithm>

namespace tavlora {

// The last component of a file path, ignoring trailing slashes; "/" for the
// root itself.
inline QString lastPathComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Plain text order: by Unicode code points of the canonically composed text,
// case-sensitive and not locale-aware.
inline bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace tavlora
