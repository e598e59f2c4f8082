#pragma once

#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace tavlora::test {

// A manifest that passes every rule; tests change one key at a time.
inline QJsonObject validManifest(const QString &id = QStringLiteral("clock"),
                                 const QString &name = QStringLiteral("Clock"))
{
    return QJsonObject{{QStringLiteral("apiVersion"), 1},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("version"), QStringLiteral("1.0")},
                       {QStringLiteral("author"), QStringLiteral("Tavlora")},
                       {QStringLiteral("entry"), QStringLiteral("index.html")},
                       {QStringLiteral("permissions"), QJsonArray()}};
}

// Lays out a package folder below `dir`: its manifest and, unless told
// otherwise, an entry page "index.html". Returns the folder's full path.
inline QString writePackage(const TempDir &dir, const QString &folder, const QJsonObject &manifest,
                            const QMap<QString, QByteArray> &files = {
                                {QStringLiteral("index.html"), QByteArrayLiteral("<p>widget</p>")}})
{
    dir.write(folder + QStringLiteral("/manifest.json"), QJsonDocument(manifest).toJson());
    for (auto it = files.begin(); it != files.end(); ++it)
        dir.write(folder + u'/' + it.key(), it.value());
    return dir.file(folder);
}

} // namespace tavlora::test
