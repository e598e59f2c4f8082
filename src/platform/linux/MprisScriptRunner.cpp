/*
 * Runs a small fixed set of Spotify scripts by turning each recognised script body into MPRIS
 * calls on the session bus, and maps the replies or D-Bus errors to the host's Reply values. The
 * constructor tracks whether Spotify's bus name has an owner, using owner-change signals plus one
 * initial NameHasOwner query, and open() relies on that flag to answer launch waiters. run()
 * parses the body and works through call(), getProperty() and setProperty(). These send
 * asynchronously and answer through callbacks on this object's thread. Answers that need no bus
 * traffic are still delivered later, through the event queue.
 */
#include "platform/linux/MprisScriptRunner.h"

#include "platform/DesktopEntry.h"
#include "platform/SpotifyScripts.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace tavlora {

// Every player call is addressed to this bus name, and whether it has an owner decides m_running.
const QString MprisScriptRunner::serviceName = QStringLiteral("org.mpris.MediaPlayer2.spotify");
const QStringList MprisScriptRunner::desktopEntries = {
    QStringLiteral("spotify.desktop"), QStringLiteral("com.spotify.Client.desktop"),
    QStringLiteral("spotify_spotify.desktop")};

namespace {

// The single MPRIS object that every call in this file targets.
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
// Besides naming the methods, this is passed as the first argument of Properties Get, Set and
// GetAll to select the player's properties.
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// AppleScript's numbers for the failures the service tells apart.
constexpr int timedOutCode = -1712;
constexpr int notPermittedCode = -1743;
constexpr int notRunningCode = -600;

// Properties.Get returns its value wrapped in a D-Bus variant, so one layer is stripped here. Any
// other value passes through unchanged.
QVariant unwrapped(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

// Dictionaries such as Metadata can arrive still marshalled as a QDBusArgument, which
// QVariant::toMap cannot read, so qdbus_cast demarshals them first.
QVariantMap toMap(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// Does the same demarshalling for string arrays such as xesam:artist.
QStringList toStrings(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QStringList>(value.value<QDBusArgument>());
    return value.toStringList();   // a single text becomes a list of one
}

// mpris:trackid may arrive as an object path or as plain text. Both give text, and a missing key
// gives an empty string.
QString trackIdOf(const QVariantMap &metadata)
{
    const QVariant id = metadata.value(QStringLiteral("mpris:trackid"));
    if (id.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return id.value<QDBusObjectPath>().path();
    return id.toString();
}

// "spotify:track:…" from the track's web link, else from its track id
// ("/com/spotify/track/…", or the URI itself in older versions).
QString spotifyUriOf(const QVariantMap &metadata)
{
    static const QRegularExpression webLink(
        QStringLiteral("\\Ahttps?://open\\.spotify\\.com/(\\w+)/([A-Za-z0-9]+)(?:[?#].*)?\\z"));
    static const QRegularExpression trackPath(QStringLiteral("\\A/com/spotify/(\\w+)/([A-Za-z0-9]+)\\z"));
    // The web link is tried before the track id, and the first pattern that matches wins.
    for (const auto &[text, pattern] :
         {std::pair{metadata.value(QStringLiteral("xesam:url")).toString(), &webLink},
          std::pair{trackIdOf(metadata), &trackPath}}) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (match.hasMatch())
            return QStringLiteral("spotify:") + match.captured(1) + u':' + match.captured(2);
    }
    // Neither pattern matched. An id that is already a URI is returned as it is; anything else
    // gives an empty string.
    const QString id = trackIdOf(metadata);
    return id.startsWith(QLatin1String("spotify:")) ? id : QString();
}

// Some versions link artwork through open.spotify.com; the image itself is
// served by i.scdn.co, the one image host the widgets may load from.
QString artworkOf(const QVariantMap &metadata)
{
    QString url = metadata.value(QStringLiteral("mpris:artUrl")).toString();
    const QString indirect = QStringLiteral("https://open.spotify.com/image/");
    if (url.startsWith(indirect))
        url = QStringLiteral("https://i.scdn.co/image/") + url.mid(indirect.size());
    return url;
}

// State items carry booleans in AppleScript's spelling.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

MprisScriptRunner::MprisScriptRunner(QDBusConnection bus, std::unique_ptr<AppLauncher> launcher, int timeoutMs,
                                     int launchWaitMs, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_launcher(std::move(launcher))
    , m_timeoutMs(timeoutMs)
    , m_launchWaitMs(launchWaitMs)
{
    // Whether Spotify runs is kept up to date from the bus's owner changes,
    // so the question never waits for the bus.
    auto *watcher = new QDBusServiceWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // The signal reports only changes, and an empty new owner means Spotify left the bus.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // Marks that a signal has already arrived, so the slower initial NameHasOwner
                // answer cannot overwrite fresher information.
                m_ownerKnown = true;
                setRunning(!newOwner.isEmpty());
            });
    // One initial query gives the state at start, because the watcher reports only later changes.
    QDBusMessage question = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("NameHasOwner"));
    question.setArguments({serviceName});
    // The query is asynchronous, bounded by m_timeoutMs, so construction never blocks on the bus.
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(question, m_timeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // An error or an empty reply leaves m_running at its initial false.
        if (!m_ownerKnown && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            setRunning(reply.arguments().constFirst().toBool());
    });
}

MprisScriptRunner::~MprisScriptRunner() = default;

// Besides storing the flag, Spotify appearing on the bus answers every open() that was waiting for
// the launch, with success.
void MprisScriptRunner::setRunning(bool running)
{
    m_running = running;
    if (running) {
        // std::exchange empties the list before any callback runs, so a callback that calls open()
        // again appends to a fresh list and no waiter is answered twice.
        for (const Opened &done : std::exchange(m_waitingForLaunch, {}))
            done(std::nullopt);
    }
}

// Queues the task on this object's event loop, so an answer known at once still arrives only after
// the calling method has returned, as the asynchronous ones do.
void MprisScriptRunner::later(std::function<void()> task)
{
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// A Spotify desktop entry that can start an application.
std::optional<QString> MprisScriptRunner::installedEntry() const
{
    // The entry must be located and DesktopEntry::read must give a result for it; a located file
    // that fails that read counts as not installed.
    const std::optional<QString> entry = m_launcher->locate(SpotifyScripts::bundleID);
    if (!entry || !DesktopEntry::read(*entry))
        return std::nullopt;
    return entry;
}

bool MprisScriptRunner::isInstalled() const
{
    return installedEntry().has_value();
}

void MprisScriptRunner::open(Opened done)
{
    const std::optional<QString> entry = installedEntry();
    // Even this immediate refusal is delivered through later().
    if (!entry)
        return later([done] { done(QStringLiteral("Spotify isn’t installed.")); });
    m_launcher->open(*entry, [this, done](std::optional<QString> error) {
        // A launch error is passed on, and when Spotify already owns its bus name there is nothing
        // to wait for.
        if (error || m_running)
            return later([done, error] { done(error); });
        // Started: answer once Spotify is on the bus, or when the wait ends
        // (a poll then reports that it is not open).
        m_waitingForLaunch.append(done);
        // Each launch arms its own timer, which answers every waiter still queued, not only this
        // one; waiters that setRunning already answered are no longer in the list.
        QTimer::singleShot(m_launchWaitMs, this, [this] {
            for (const Opened &waiting : std::exchange(m_waitingForLaunch, {}))
                waiting(std::nullopt);
        });
    });
}

// Always answers true.
void MprisScriptRunner::probePermission(Probed done)
{
    // The session bus asks nobody's consent.
    later([done] { done(true); });
}

// Example: a ServiceUnknown reply becomes -600 with "Spotify isn’t running". Errors not listed
// carry no code, and carry the bus message only when it is not empty.
ScriptRunner::Error MprisScriptRunner::errorFor(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return {timedOutCode, std::nullopt};
    case QDBusError::AccessDenied:
        return {notPermittedCode, error.message()};
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
        return {notRunningCode, QStringLiteral("Spotify isn’t running")};
    default:
        return {std::nullopt,
                error.message().isEmpty() ? std::nullopt : std::optional<QString>(error.message())};
    }
}

// Sends one asynchronous method call to Spotify's player object. When the watcher finishes,
// exactly one of `answered` or `failed` runs. The watcher is parented to this object and the
// callbacks do not capture `this`.
void MprisScriptRunner::call(const QString &interface, const QString &method, const QVariantList &arguments,
                             Answered answered, Replied failed)
{
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interface, method);
    message.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answered = std::move(answered), failed = std::move(failed)](QDBusPendingCallWatcher *call) {
                // deleteLater rather than delete, because the watcher is still emitting finished.
                call->deleteLater();
                if (call->isError())
                    return failed(Reply::failed(errorFor(call->error())));
                answered(call->reply());
            });
}

// Calls Properties.Get for one player property. An empty reply is answered with an invalid
// QVariant, not treated as a failure.
void MprisScriptRunner::getProperty(const QString &name, std::function<void(const QVariant &)> answered,
                                    Replied failed)
{
    call(propertiesInterface, QStringLiteral("Get"), {playerInterface, name},
         [answered = std::move(answered)](const QDBusMessage &reply) {
             answered(reply.arguments().isEmpty() ? QVariant() : unwrapped(reply.arguments().constFirst()));
         },
         std::move(failed));
}

// Set's third argument must be a D-Bus variant, hence the QDBusVariant wrapper. Success is
// reported as an empty Reply, and failure goes through the same `done`.
void MprisScriptRunner::setProperty(const QString &name, const QVariant &value, Replied done)
{
    call(propertiesInterface, QStringLiteral("Set"),
         {playerInterface, name, QVariant::fromValue(QDBusVariant(value))},
         [done](const QDBusMessage &) { done(Reply::of({})); }, done);
}

// The item order is fixed. Example: an mpris:length of 210000000 µs gives "210000", a Volume of
// 0.456 gives "46", and a LoopStatus of "Track" gives "true". Metadata with neither a track id nor
// a title gives an empty list.
QStringList MprisScriptRunner::stateItems(const QVariantMap &properties)
{
    const QVariantMap metadata = toMap(properties.value(QStringLiteral("Metadata")));
    if (trackIdOf(metadata).isEmpty() && metadata.value(QStringLiteral("xesam:title")).toString().isEmpty())
        return {};
    const qint64 lengthUs = metadata.value(QStringLiteral("mpris:length")).toLongLong();
    const qint64 positionUs = properties.value(QStringLiteral("Position")).toLongLong();
    // The clamp keeps the percentage between 0 and 100 even if the player reports a volume outside
    // 0..1.
    const double volume = std::clamp(properties.value(QStringLiteral("Volume")).toDouble(), 0.0, 1.0);
    return {
        metadata.value(QStringLiteral("xesam:title")).toString(),
        toStrings(metadata.value(QStringLiteral("xesam:artist"))).join(QStringLiteral(", ")),
        metadata.value(QStringLiteral("xesam:album")).toString(),
        artworkOf(metadata),
        spotifyUriOf(metadata),
        QString::number(lengthUs / 1000),                      // milliseconds
        SpotifyScripts::positionText(double(positionUs) / 1e6),   // seconds
        properties.value(QStringLiteral("PlaybackStatus")).toString().toLower(),
        QString::number(qRound(volume * 100)),                   // 0 to 100
        boolText(properties.value(QStringLiteral("Shuffle")).toBool()),
        boolText(properties.value(QStringLiteral("LoopStatus")).toString() != QLatin1String("None")),
    };
}

// SetPosition needs the current track's id; a player whose id is no object
// path is moved relative to where it is instead.
void MprisScriptRunner::seek(double seconds, Replied done)
{
    // Example: 12.5 seconds becomes 12500000 microseconds.
    const qlonglong targetUs = qlonglong(std::llround(seconds * 1e6));
    getProperty(
        QStringLiteral("Metadata"),
        [this, targetUs, done](const QVariant &value) {
            const QString id = trackIdOf(toMap(value));
            const auto sent = [done](const QDBusMessage &) { done(Reply::of({})); };
            // Only ids made of "/"-separated segments of letters, digits and underscores can be
            // sent as a D-Bus object path. A "spotify:track:…" id fails here and takes the
            // relative Seek below.
            static const QRegularExpression objectPathPattern(QStringLiteral("\\A(?:/[A-Za-z0-9_]+)+\\z"));
            if (objectPathPattern.match(id).hasMatch()) {
                call(playerInterface, QStringLiteral("SetPosition"),
                     {QVariant::fromValue(QDBusObjectPath(id)), targetUs}, sent, done);
                return;
            }
            getProperty(
                QStringLiteral("Position"),
                [this, targetUs, sent, done](const QVariant &position) {
                    // Seek takes an offset. Example: a target of 30 s with the position at 45 s
                    // sends -15000000 µs.
                    call(playerInterface, QStringLiteral("Seek"), {qlonglong(targetUs - position.toLongLong())},
                         sent, done);
                },
                done);
        },
        done);
}

void MprisScriptRunner::run(const QString &source, Replied done)
{
    // The patterns must match the whole body. Up to three digits are accepted here, and the range
    // is checked below.
    static const QRegularExpression volumeLine(QStringLiteral("\\Aset sound volume to ([0-9]{1,3})\\z"));
    static const QRegularExpression seekLine(QStringLiteral("\\Aset player position to (\\S+)\\z"));
    static const QRegularExpression playLine(QStringLiteral("\\Aplay track \"([^\"]*)\"\\z"));

    // When SpotifyScripts::bodyOf gives no body, the script reaches the refusal at the end.
    const std::optional<QString> body = SpotifyScripts::bodyOf(source);
    const auto sent = [done](const QDBusMessage &) { done(Reply::of({})); };
    // Captures by reference, which holds because each use runs within this call of run().
    const auto method = [&](const char *name) { call(playerInterface, QString::fromLatin1(name), {}, sent, done); };

    if (!body) {
        // fall through to the refusal below
    } else if (*body == SpotifyScripts::stateBody) {
        // GetAll returns every Player property in one dictionary, which is what stateItems reads.
        return call(propertiesInterface, QStringLiteral("GetAll"), {playerInterface},
                    [done](const QDBusMessage &reply) {
                        const QVariantMap properties =
                            reply.arguments().isEmpty() ? QVariantMap() : toMap(reply.arguments().constFirst());
                        done(Reply::of(stateItems(properties)));
                    },
                    done);
    } else if (*body == QLatin1String("playpause")) {
        return method("PlayPause");
    } else if (*body == QLatin1String("next track")) {
        return method("Next");
    } else if (*body == QLatin1String("previous track")) {
        return method("Previous");
    } else if (*body == QLatin1String("set shuffling to not shuffling")) {
        // The toggle takes two round trips: the current value is read, then its negation is
        // written.
        return getProperty(
            QStringLiteral("Shuffle"),
            [this, done](const QVariant &on) { setProperty(QStringLiteral("Shuffle"), !on.toBool(), done); }, done);
    } else if (*body == QLatin1String("set repeating to not repeating")) {
        return getProperty(
            QStringLiteral("LoopStatus"),
            [this, done](const QVariant &loop) {
                // Any status other than "None" counts as repeating. Turning repeat on always picks
                // "Playlist".
                const bool repeating = loop.toString() != QLatin1String("None");
                setProperty(QStringLiteral("LoopStatus"),
                            repeating ? QStringLiteral("None") : QStringLiteral("Playlist"), done);
            },
            done);
    } else if (const QRegularExpressionMatch volume = volumeLine.match(*body); volume.hasMatch()) {
        // Example: "set sound volume to 45" sets 0.45. "150" matches the pattern but fails the
        // check and falls through to the refusal.
        const int percent = volume.captured(1).toInt();
        if (percent <= 100)
            return setProperty(QStringLiteral("Volume"), percent / 100.0, done);
    } else if (const QRegularExpressionMatch position = seekLine.match(*body); position.hasMatch()) {
        const std::optional<double> seconds = SpotifyScripts::readNumber(position.captured(1));
        // NaN, infinite and negative positions are refused.
        if (seconds && std::isfinite(*seconds) && *seconds >= 0)
            return seek(*seconds, done);
    } else if (const QRegularExpressionMatch play = playLine.match(*body); play.hasMatch()) {
        // OpenUri is sent only for URIs that SpotifyScripts::isPlayableUri accepts; any other URI
        // is refused.
        if (SpotifyScripts::isPlayableUri(play.captured(1)))
            return call(playerInterface, QStringLiteral("OpenUri"), {play.captured(1)}, sent, done);
    }
    // Every unknown script, and every matched line whose value was rejected, ends here and is
    // answered through later().
    later([done] { done(Reply::failed({std::nullopt, QStringLiteral("This script is not supported")})); });
}

} // namespace tavlora
