#pragma once

#include "platform/Error.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlora {

// The scripts the Spotify service sends and the reading of their replies:
// pure text rules, shared by the service and the script runner that answers
// them.
struct SpotifyScripts {
    static const QString bundleID;      // "com.spotify.client"
    static const QString stateBody;     // the one line that reads the player
    static constexpr int stateItems = 11;

    // The whole script around one body: a 3-second time-out, addressed to
    // the application by its bundle identifier.
    static QString source(const QString &body);
    // The body when `source` wraps one, else none.
    static std::optional<QString> bodyOf(const QString &source);

    // One player command as its script line; the error a widget sees for an
    // unknown action or an invalid argument. `duration` is the current
    // track's length in seconds (0 when none is known).
    static Result<QString> commandLine(const QString &action, std::optional<double> value,
                                       const std::optional<QString> &uri, double duration);

    // A track, album or playlist URI; the whole text must match.
    static bool isPlayableUri(const QString &uri);
    // The shortest text that reads back as the same number, always with a
    // point ("42.0"), in exponent form below 0.0001 ("5e-05").
    static QString positionText(double seconds);
    // A whole text in the C locale's decimal form (optional sign, point,
    // exponent); none for anything else, blanks included.
    static std::optional<double> readNumber(const QString &text);

    // The state widgets read while the player answers: eleven reply items.
    static QJsonObject playerState(const QStringList &items);
    // The state when the player cannot be read.
    static QJsonObject unavailableState(const QString &message);
};

} // namespace tavlora
