#include "integrations/PlaceholderServices.h"

#include <QJsonArray>

namespace tavlora {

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
