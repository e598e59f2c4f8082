/*
 * Gives each placeholder service fixed behaviour. State getters build the same JSON on every call.
 * Operations that cannot fail call their callback at once through finish. Operations that can fail
 * return or pass a WidgetError with a message for the widget. Only two things persist between
 * calls: the audio state that refresh fills, and the project folder given at construction.
 */
#include "integrations/PlaceholderServices.h"

#include <QJsonArray>

#include <cmath>

namespace tavlora {

QJsonObject SpotifyPlaceholder::state() const
{
    // Reports not connected on every call, so widgets keep offering Connect; nothing below ever
    // changes this.
    return {{QStringLiteral("connected"), false},
            {QStringLiteral("message"), QStringLiteral("Connect Spotify to control the desktop app.")}};
}

void SpotifyPlaceholder::refresh(Done done)
{
    // There is nothing to poll, so the callback runs at once, before refresh returns.
    finish(done);
}

void SpotifyPlaceholder::connectPlayer(Completion done)
{
    // Refuses before anything is attempted, so the service never becomes connected.
    finish(done, WidgetError{QStringLiteral("Install the Spotify desktop app first")});
}

void SpotifyPlaceholder::command(const QString &, std::optional<double>, std::optional<QString>, Completion done)
{
    finish(done, WidgetError{QStringLiteral("Connect Spotify first")});
}

// No output device: the state of a machine without audio.
void AudioPlaceholder::refresh()
{
    // state() returns an empty object until this has run once; each later run rebuilds the same
    // object.
    m_state = {{QStringLiteral("outputs"), QJsonArray()},
               {QStringLiteral("output"), QStringLiteral("0")},
               {QStringLiteral("volume"), QJsonValue::Null},
               {QStringLiteral("muted"), false},
               {QStringLiteral("canMute"), false},
               {QStringLiteral("microphone"), false},
               {QStringLiteral("level"), 0.0},
               {QStringLiteral("microphoneMessage"), QStringLiteral("Microphone meter is off")}};
}

Result<void> AudioPlaceholder::setVolume(double value)
{
    // The range check comes first. A NaN, an infinity or an out-of-range value such as 1.5 is
    // reported as invalid, and only a valid value gets the fixed-volume refusal.
    if (!std::isfinite(value) || value < 0 || value > 1)
        return WidgetError{QStringLiteral("Invalid volume")};
    return WidgetError{QStringLiteral("This output has fixed volume; use its hardware controls")};
}

Result<void> AudioPlaceholder::mute()
{
    return WidgetError{QStringLiteral("This device does not support mute")};
}

Result<void> AudioPlaceholder::output(const QString &)
{
    return WidgetError{QStringLiteral("Audio device is unavailable")};
}

void AudioPlaceholder::microphone(Completion done)
{
    finish(done, WidgetError{QStringLiteral("No microphone is available")});
}

QJsonObject OrganizerPlaceholder::calendarState() const
{
    // Not authorized with empty lists, whichever items refresh or authorize were asked for.
    return {{QStringLiteral("authorized"), false}, {QStringLiteral("events"), QJsonArray()}};
}

QJsonObject OrganizerPlaceholder::remindersState() const
{
    return {{QStringLiteral("authorized"), false}, {QStringLiteral("items"), QJsonArray()}};
}

void OrganizerPlaceholder::refresh(Items, Done done)
{
    finish(done);
}

void OrganizerPlaceholder::authorize(Items, Completion done)
{
    // Access is never granted here, so both state getters keep reporting authorized as false.
    finish(done, WidgetError{QStringLiteral(
                     "Access was not granted. You can enable it in System Settings → Privacy & Security.")});
}

Result<void> OrganizerPlaceholder::join(const QString &)
{
    return WidgetError{QStringLiteral("Meeting link is unavailable")};
}

void OrganizerPlaceholder::complete(const QString &, Completion done)
{
    finish(done, WidgetError{QStringLiteral("Reminder is unavailable")});
}

ProjectPlaceholder::ProjectPlaceholder(QString folder, QObject *parent)
    : ProjectService(parent)
    , m_folder(std::move(folder))
{
}

QJsonObject ProjectPlaceholder::state() const
{
    // Not configured, which goes with the empty shortcut list and with runShortcut refusing every
    // name.
    return {{QStringLiteral("configured"), false}};
}

QString ProjectPlaceholder::shortcutStatus() const
{
    return QStringLiteral("Refresh to load your Apple Shortcuts");
}

void ProjectPlaceholder::refresh(Done done)
{
    finish(done);
}

void ProjectPlaceholder::loadShortcuts(Done done)
{
    finish(done);
}

void ProjectPlaceholder::runShortcut(const QString &, Completion done)
{
    finish(done, WidgetError{QStringLiteral("Refresh and choose an available shortcut")});
}

void ProjectPlaceholder::choose(bool, Done done)
{
    // Neither the folder nor, with log set, the build log can be chosen; the callback runs at
    // once.
    finish(done);
}

} // namespace tavlora
