/*
 * Turns a launcher widget's stored configuration into a Shortcut to open. An application
 * identifier matching one of six built-in apps selects that app. Anything else is taken as a path
 * to a desktop entry, which is expanded, checked and read. An instance with no stored
 * configuration gets a default derived from its instance ID.
 */
#include "model/LauncherConfiguration.h"

#include "model/JsonDecode.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tavlora {

namespace {

const QString finderID = QStringLiteral("com.apple.finder");

Shortcut builtIn(const QString &name, const QString &bundleID, const QString &symbol)
{
    // Each built-in gets a random UUID, so ids are stable only because standard() builds its list
    // once in a static.
    return Shortcut{QUuid::createUuid(), name, bundleID, symbol, std::nullopt};
}

// The last path component without its extension; trailing slashes ignored.
QString lastComponentWithoutExtension(QString path)
{
    // The size guard keeps a lone "/"; for example, "/apps/foo.desktop/" becomes "foo", while
    // ".hidden" has its dot at 0 and stays whole.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.left(dot) : last;
}

} // namespace

const QList<Shortcut> &LauncherConfiguration::standard()
{
    static const QList<Shortcut> list{
        builtIn(QStringLiteral("Files"), finderID, QStringLiteral("folder")),
        builtIn(QStringLiteral("Notes"), QStringLiteral("com.apple.Notes"), QStringLiteral("note.text")),
        builtIn(QStringLiteral("Settings"), QStringLiteral("com.apple.systempreferences"), QStringLiteral("slider.horizontal.3")),
        builtIn(QStringLiteral("Terminal"), QStringLiteral("com.apple.Terminal"), QStringLiteral("terminal")),
        builtIn(QStringLiteral("Browser"), QStringLiteral("com.apple.Safari"), QStringLiteral("safari")),
        builtIn(QStringLiteral("Music"), QStringLiteral("com.apple.Music"), QStringLiteral("music.note")),
    };
    return list;
}

LauncherConfiguration LauncherConfiguration::exampleDefault(const QString &instanceID)
{
    // The launcher sections of the Focus example page pick their application
    // by section index (2 to 7).
    static const QString prefix = QStringLiteral("shortcuts@example-v2-2-");
    // Every rejected form of instance ID falls back to the Files app.
    const LauncherConfiguration finder{finderID, QString()};
    if (!instanceID.startsWith(prefix))
        return finder;
    // For example, "shortcuts@example-v2-2-4-abc" gives the pieces "4" and "abc"; only the first
    // one is used.
    const QStringList pieces = instanceID.mid(prefix.size()).split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return finder;
    QString piece = pieces.first();
    if (piece.startsWith(u'+'))
        piece.remove(0, 1);
    // Only plain digits after an optional "+" get through, so a sign, space or letter falls back
    // to Files.
    if (piece.isEmpty() || !std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return finder;
    bool ok = false;
    const qint64 n = piece.toLongLong(&ok);
    // A digit string too long for qint64 makes ok false and also falls back.
    if (!ok || n < 2 || n > 7)
        return finder;
    // Section numbers 2 to 7 map to indices 0 to 5 of the six built-ins; for example, 4 gives
    // Settings.
    return LauncherConfiguration{standard().at(int(n - 2)).bundleID, QString()};
}

LauncherConfiguration LauncherConfiguration::effective(const QMap<QString, LauncherConfiguration> &stored,
                                                     const QString &instanceID)
{
    const auto found = stored.constFind(instanceID);
    // A stored configuration always wins, even one whose application cannot be resolved.
    return found != stored.constEnd() ? found.value() : exampleDefault(instanceID);
}

std::optional<Shortcut> LauncherConfiguration::standardApp() const
{
    for (const Shortcut &s : standard()) {
        // Matching is by identifier only, so "custom" or any unknown value yields none.
        if (s.bundleID == application)
            return s;
    }
    return std::nullopt;
}

QString LauncherConfiguration::name() const
{
    if (const auto app = standardApp())
        return app->name;
    if (!path.isEmpty())
        return lastComponentWithoutExtension(path);   // as stored, not expanded
    return QStringLiteral("Choose an app");
}

std::optional<QString> LauncherConfiguration::expandedPath() const
{
    QString expanded = path.trimmed();
    // Only "~" alone or "~/…" is expanded; "~user" stays relative and is then rejected as not
    // absolute.
    if (expanded == u'~' || expanded.startsWith(QStringLiteral("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    if (!expanded.startsWith(u'/'))
        return std::nullopt;
    // For example, "~/apps/../x.desktop" becomes the home folder followed by "/x.desktop".
    return QDir::cleanPath(expanded);
}

Result<Shortcut> LauncherConfiguration::shortcut() const
{
    if (const auto app = standardApp())
        return *app;
    // Every failure past the built-ins reports the same message.
    const Error invalid{invalidApplication};
    const std::optional<QString> expanded = expandedPath();
    if (!expanded)
        return invalid;
    const QString &standardized = *expanded;
    // The suffix test ignores case, so ".DESKTOP" also passes.
    if (QFileInfo(standardized).suffix().toLower() != QStringLiteral("desktop"))
        return invalid;
    const std::optional<DesktopEntry> entry = DesktopEntry::read(standardized);
    if (!entry || !entry->resolvable())
        return invalid;
    // The name comes from the file name rather than the entry, and each call makes a new UUID.
    return Shortcut{QUuid::createUuid(), lastComponentWithoutExtension(standardized), entry->id, QStringLiteral("app"), standardized};
}

QJsonObject LauncherConfiguration::toJson() const
{
    return {{QStringLiteral("application"), application}, {QStringLiteral("path"), path}};
}

LauncherConfiguration LauncherConfiguration::fromJson(const QJsonValue &value)
{
    // Both keys must be present strings; empty strings are accepted.
    const QJsonObject o = json::object(value, QStringLiteral("launcher"));
    return LauncherConfiguration{
        json::string(json::required(o, QStringLiteral("application")), QStringLiteral("launcher application")),
        json::string(json::required(o, QStringLiteral("path")), QStringLiteral("launcher path"))};
}

} // namespace tavlora
