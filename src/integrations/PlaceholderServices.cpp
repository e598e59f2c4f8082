#include "integrations/PlaceholderServices.h"

#include <QJsonArray>

namespace tavlora {

}

QJsonObject OrganizerPlaceholder::calendarState() const
{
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

QJsonObject AIActivityPlaceholder::state() const
{
    return {{QStringLiteral("sessions"), QJsonArray()},
            {QStringLiteral("message"), QStringLiteral("Looking for local sessions…")}};
}

void AIActivityPlaceholder::refresh(Done done)
{
    finish(done);
}

Result<QString> AIActivityPlaceholder::connectClaude()
{
    return WidgetError{QStringLiteral("Claude Code status line is unavailable")};
}

} // namespace tavlora
