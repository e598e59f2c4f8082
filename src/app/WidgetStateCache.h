#pragma once

#include "widgets/WidgetManifest.h"
#include "widgets/WidgetStateKeys.h"
#include "widgets/WidgetStateText.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>

namespace tavlora {

class VornStore;

// The state bytes of every widget instance, put together from serialised
// parts. Each part is serialised once and shared by every widget that
// reads it, and only again after what it is made from has changed: live
// parts after any change of the store, preference parts after a change of
// the preferences (a note only when its text differs), launchers also after
// a change of their desktop entries or icons, constant ones never.
// A hub state is kept member by member, each written again only when it
// changed (the process list every few seconds, not with every disk sample).
// The bytes equal those of WidgetCoordinator::serialise for the snapshot.
class WidgetStateCache {
public:
    explicit WidgetStateCache(VornStore &store);

    // The store published a change: live and hub parts are stale.
    void storeChanged() { ++m_liveGeneration; }
    // The preferences changed: their parts are stale, launchers' included.
    void preferencesChanged()
    {
        ++m_preferencesGeneration;
        ++m_launchersGeneration;
    }
    // A custom launcher's desktop entry changed, or its icon was drawn.
    void launchersChanged() { ++m_launchersGeneration; }

    // The state of one instance with "touchMode" added, as the push sends it.
    WidgetStateText state(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode);
    QByteArray stateBytes(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode)
    {
        return widgetStateJson(state(manifest, instanceKey, touchMode));
    }

private:
    struct Part {
        WidgetStateMember value;
        quint64 generation = 0;   // 0: never built
        QString text;             // a note's text, to tell whether it changed
        QJsonObject state;        // a hub state, likewise
    };
    static constexpr std::size_t keyCount = std::size_t(WidgetBridge::StateKey::touchMode) + 1;

    const WidgetStateMember &part(const WidgetBridge::StateKeyInfo &info, const QString &instanceKey, bool main);
    quint64 generation(WidgetBridge::StateSource source) const;
    QByteArray metricsBytes();
    const QByteArray &numberBytes(double value);

    VornStore &m_store;
    quint64 m_liveGeneration = 1;
    quint64 m_preferencesGeneration = 1;
    quint64 m_launchersGeneration = 1;
    // Per key: the shared part under the empty instance key, else one per instance.
    std::array<QHash<QString, Part>, keyCount> m_parts;
    // History values as written, by their bits: a history moves on by one
    // value a second, so each value is written once.
    QHash<quint64, QByteArray> m_numbers;
};

} // namespace tavlora
