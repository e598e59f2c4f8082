/*
 * Builds the script source sent to the Spotify application and turns its replies into player
 * state. Each script is a body that source() wraps in a three-second timeout and a tell block
 * addressed by bundle id, and bodyOf() strips that wrapping again. commandLine() turns a control
 * name and its arguments into one body line. playerState() reads the text items stateBody returns,
 * in their order, into a JSON object.
 */
#include "platform/SpotifyScripts.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace tavlora {

const QString SpotifyScripts::bundleID = QStringLiteral("com.spotify.client");

// The eleven items come back in the order playerState() reads them; numbers and flags are made
// text here.
const QString SpotifyScripts::stateBody = QStringLiteral(
    "return {name of current track, artist of current track, album of current track, "
    "artwork url of current track, spotify url of current track, (duration of current track) as text, "
    "(player position) as text, (player state) as text, (sound volume) as text, (shuffling) as text, "
    "(repeating) as text}");

namespace {

const QString header = QStringLiteral("with timeout of 3 seconds\ntell application id \"%1\"\n");
const QString footer = QStringLiteral("\nend tell\nend timeout");

Error invalid(const char *message)
{
    return Error{QString::fromUtf8(message)};
}

QString shortest(double value, std::chars_format format)
{
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double;
    // positionText() uses fixed notation only below 2^53, where that text fits the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

double numberOr0(const QString &text)
{
    // Missing or unreadable text counts as 0.
    return SpotifyScripts::readNumber(text).value_or(0);
}

} // namespace

QString SpotifyScripts::source(const QString &body)
{
    return header.arg(bundleID) + body + footer;
}

std::optional<QString> SpotifyScripts::bodyOf(const QString &source)
{
    const QString head = header.arg(bundleID);
    // Anything not wrapped exactly as source() wraps it gives no body.
    if (source.size() < head.size() + footer.size() || !source.startsWith(head) || !source.endsWith(footer))
        return std::nullopt;
    return source.mid(head.size(), source.size() - head.size() - footer.size());
}

Result<QString> SpotifyScripts::commandLine(const QString &action, std::optional<double> value,
                                            const std::optional<QString> &uri, double duration)
{
    if (action == QLatin1String("toggle"))
        return QStringLiteral("playpause");
    if (action == QLatin1String("next"))
        return QStringLiteral("next track");
    if (action == QLatin1String("previous"))
        return QStringLiteral("previous track");
    if (action == QLatin1String("shuffle"))
        return QStringLiteral("set shuffling to not shuffling");
    if (action == QLatin1String("repeat"))
        return QStringLiteral("set repeating to not repeating");
    if (action == QLatin1String("volume")) {
        if (!value || !std::isfinite(*value) || *value < 0 || *value > 100)
            return invalid("Invalid volume");
        // Truncated toward zero, so 57.9 sets volume 57.
        return QString(QStringLiteral("set sound volume to ") + QString::number(qint64(std::trunc(*value))));
    }
    if (action == QLatin1String("seek")) {
        // The position must lie between 0 and the track's duration, both included.
        if (!value || !std::isfinite(*value) || *value < 0 || *value > duration)
            return invalid("Invalid position");
        return QString(QStringLiteral("set player position to ") + positionText(*value));
    }
    if (action == QLatin1String("playURI")) {
        // isPlayableUri() admits only letters and digits after the kind, so the URI cannot close
        // the quoted string.
        if (!uri || !isPlayableUri(*uri))
            return invalid("Use a Spotify track, album or playlist URI");
        return QString(QStringLiteral("play track \"") + *uri + u'"');
    }
    return invalid("Unknown Spotify control");
}

bool SpotifyScripts::isPlayableUri(const QString &uri)
{
    // \A…\z: "$" would also let a final line feed through.
    static const QRegularExpression pattern(QStringLiteral("\\Aspotify:(track|album|playlist):[A-Za-z0-9]+\\z"));
    return pattern.match(uri).hasMatch();
}

QString SpotifyScripts::positionText(double seconds)
{
    const double magnitude = std::fabs(seconds);
    // Very small magnitudes, and those of 2^53 or more, use scientific notation, where fixed
    // notation would run long; 0 falls through to fixed and gives "0.0".
    if (magnitude != 0 && (magnitude < 0.0001 || magnitude >= 9007199254740992.0))   // 2^53
        return shortest(seconds, std::chars_format::scientific);
    QString text = shortest(seconds, std::chars_format::fixed);
    // Whole numbers get ".0" so the text reads as a real: 12 becomes "12.0".
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

std::optional<double> SpotifyScripts::readNumber(const QString &text)
{
    static const QRegularExpression decimal(
        QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    QByteArray bytes = text.toLatin1();
    // from_chars refuses a leading '+', which the pattern allows, so "+1.5" is read as "1.5".
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    double value = 0;
    // from_chars ignores the process locale, which Qt sets from the user's.
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

QJsonObject SpotifyScripts::playerState(const QStringList &items)
{
    // Items are numbered from 1 as in stateBody; a missing item is an empty string, which reads as
    // 0 or false.
    const auto item = [&](int number) { return items.value(number - 1); };
    return {{QStringLiteral("connected"), true},
            {QStringLiteral("title"), item(1)},
            {QStringLiteral("artist"), item(2)},
            {QStringLiteral("album"), item(3)},
            {QStringLiteral("artwork"), item(4)},
            {QStringLiteral("uri"), item(5)},
            {QStringLiteral("duration"), numberOr0(item(6)) / 1000},
            {QStringLiteral("position"), numberOr0(item(7))},
            {QStringLiteral("playing"), item(8) == QLatin1String("playing")},
            {QStringLiteral("volume"), numberOr0(item(9))},
            {QStringLiteral("shuffle"), item(10) == QLatin1String("true")},
            {QStringLiteral("repeat"), item(11) == QLatin1String("true")}};
}

QJsonObject SpotifyScripts::unavailableState(const QString &message)
{
    // The disconnected state carries only the message, with no track fields.
    return {{QStringLiteral("connected"), false}, {QStringLiteral("message"), message}};
}

} // namespace tavlora
