#include "platform/HostSettings.h"

#include <QtGlobal>

namespace tavlora {

HostSettings HostSettings::fromEnvironment()
{
    HostSettings s;
    auto take = [](const char *name, QString &into) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty())
            into = value;
    };
    take("TAVLORA_LEGACY_LABEL", s.legacyLabel);
    take("TAVLORA_RELEASE_HOST", s.releaseHost);
    take("TAVLORA_LATENCY_PROBE_ADDRESS", s.latencyProbeAddress);
    const QString domains = qEnvironmentVariable("TAVLORA_MEETING_DOMAINS").trimmed();
    if (!domains.isEmpty()) {
        QStringList list;
        for (const QString &d : domains.split(u',', Qt::SkipEmptyParts))
            list << d.trimmed().toLower();
        s.meetingDomains = list;
    }
    return s;
}

} // namespace tavlora
