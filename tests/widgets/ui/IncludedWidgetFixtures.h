#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tavlora::test {

// Every package id that the example layouts and the default pages name.
inline const QStringList kIncludedWidgets = {"cpu",    "gpu",      "memory",          "disk",             "network",
                                             "today",  "agenda",   "shortcuts",       "spotify-artwork",  "spotify-controls",
                                             "pulse",  "timer",    "notes",           "machine"};

inline QString includedWidgetsFolder() { return QStringLiteral(TAVLORA_RESOURCES_DIR) + QStringLiteral("/Widgets"); }

inline QString includedPackageFolder(const QString &id)
{
    return includedWidgetsFolder() + QLatin1Char('/') + id + QStringLiteral(".vornwidget");
}

inline QJsonObject readJsonObject(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// tests/fixtures/widget-states/<id>.json: the states a widget is shown with.
inline QJsonObject widgetStateFixture(const QString &id)
{
    return readJsonObject(QStringLiteral(TAVLORA_TEST_FIXTURES "/widget-states/") + id + QStringLiteral(".json"));
}

// The state every push carries, and the permission keys from a fixture.
inline QJsonObject widgetStateWith(const QString &id, const QJsonObject &keys)
{
    QJsonObject state{{"apiVersion", 1},
                      {"instanceID", id},
                      {"now", 1781524800000.0}, // Monday, 15 June 2026, 12:00 UTC
                      {"theme", QJsonObject{{"accent", "#adebbf"}, {"primary", "#edf0e6"}, {"mode", "dark"}}},
                      {"showSeconds", false},
                      {"touchMode", true}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
        state.insert(it.key(), it.value());
    return state;
}

} // namespace tavlora::test
