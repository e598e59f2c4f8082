/*
 * Builds each widget instance's state as a list of members that are already serialised, and reuses
 * their bytes until the source they come from moves on. state() walks the bridge's key table,
 * skips keys the manifest lacks, writes "touchMode" from the caller and gets every other member
 * through part(). part() keeps one Part per key and instance key (or one shared under the empty
 * key), stamped with its source's generation. A stamp equal to the current generation returns the
 * stored bytes at once. Notes, hub states and metrics each have their own cheaper rebuild path,
 * and the numbers in metrics histories are cached by their bit patterns.
 */
#include "app/WidgetStateCache.h"

#include "app/VornStore.h"
#include "app/WidgetBridge.h"
#include "integrations/IntegrationServices.h"
#include "widgets/WidgetMessage.h"

#include <bit>

namespace tavlora {

using WidgetBridge::StateKey;
using WidgetBridge::StateKeyInfo;
using WidgetBridge::StateSource;

WidgetStateCache::WidgetStateCache(VornStore &store)
    : m_store(store)
{
}

// Maps a key's source to the counter that marks it stale, and live and hub share one counter.
// Constant and page sources get 1, which matches a constant part once it is built, so that part is
// never rebuilt.
quint64 WidgetStateCache::generation(StateSource source) const
{
    switch (source) {
    case StateSource::preferences:
        return m_preferencesGeneration;
    case StateSource::launchers:
        return m_launchersGeneration;
    case StateSource::live:
    case StateSource::hub:
        return m_liveGeneration;
    case StateSource::constant:
    case StateSource::page:
        break;
    }
    return 1;
}

const WidgetStateMember &WidgetStateCache::part(const StateKeyInfo &info, const QString &instanceKey, bool main)
{
    // The read is recorded before the cache check, so a hub read counts even when cached bytes are
    // returned.
    if (info.source == StateSource::hub)
        m_store.services().recordRead(info.permission);
    // Per-instance keys are indexed by instance key, and shared keys by the empty string.
    // operator[] creates a Part with generation 0, which never matches a current generation
    // because the counters start at 1 and only grow.
    Part &part = m_parts[std::size_t(info.key)][info.perInstance ? instanceKey : QString()];
    const quint64 current = generation(info.source);
    if (part.generation == current)
        return part.value;
    if (info.key == StateKey::note) {
        // Any change of the preferences lands here; a long note is written
        // again only when its text is not the one already written.
        const QString text = WidgetBridge::noteText(m_store.preferences(), instanceKey, main);
        // Generation 0 forces the first build. Shared string data skips the full comparison. When
        // the text is unchanged, only the stamp moves on below.
        if (part.generation == 0 || !(text.isSharedWith(part.text) || text == part.text)) {
            part.value = {info.name, compactJson(text), {}};
            part.text = text;
        }
    } else if (info.source == StateSource::hub) {
        // Any change anywhere lands here; most services keep their state
        // object as it was, which compares equal at once, and the members
        // of one that changed mostly keep theirs.
        const QJsonValue state = WidgetBridge::stateValue(info.key, m_store, instanceKey, main);
        // Only a changed top-level object is rewritten. widgetStateMember gets the previous state
        // and, after the first build, the previous member, so it can keep the members that did not
        // change.
        if (part.generation == 0 || state.toObject() != part.state) {
            part.value = widgetStateMember(info.name, state, part.state, part.generation ? &part.value : nullptr);
            part.state = state.toObject();
        }
    } else if (info.key == StateKey::metrics) {
        // Metrics are written by hand so that history numbers come from the number cache rather
        // than being serialised again as whole arrays.
        part.value = {info.name, metricsBytes(), {}};
    } else {
        part.value = {info.name, compactJson(WidgetBridge::stateValue(info.key, m_store, instanceKey, main)), {}};
    }
    part.generation = current;
    return part.value;
}

const QByteArray &WidgetStateCache::numberBytes(double value)
{
    // Keyed by the exact bit pattern, so 0.0 and -0.0 get separate entries.
    const quint64 bits = std::bit_cast<quint64>(value);
    auto it = m_numbers.constFind(bits);
    if (it == m_numbers.constEnd()) {
        // Five histories of ninety values; older ones are let go now and then.
        if (m_numbers.size() > 4096)
            m_numbers.clear();
        it = m_numbers.insert(bits, compactJson(value));
    }
    return *it;
}

// The readings serialised member by member, merged in key order with the
// histories written from their values' bytes.
QByteArray WidgetStateCache::metricsBytes()
{
    const QJsonObject readings = WidgetBridge::metricsReadings(m_store);
    const auto histories = WidgetBridge::metricsHistories(m_store);
    QByteArray bytes;
    bytes.reserve(6144);
    bytes += '{';
    const auto member = [&bytes](const QString &key) {
        // More than the opening brace already written means an earlier member exists, so a comma
        // goes first.
        if (bytes.size() > 1)
            bytes += ',';
        bytes += '"' + key.toUtf8() + "\":";
    };
    auto reading = readings.begin();
    auto history = histories.begin();
    // Merges the two key-sorted sequences into one object in key order. For example, readings
    // "cpu" and "temp" with a history "cpuHistory" come out as cpu, cpuHistory, temp.
    while (reading != readings.end() || history != histories.end()) {
        if (history == histories.end() || (reading != readings.end() && reading.key() < history->first)) {
            member(reading.key());
            bytes += compactJson(reading.value());
            ++reading;
            continue;
        }
        member(history->first);
        bytes += '[';
        for (qsizetype i = 0; i < history->second->size(); ++i) {
            if (i > 0)
                bytes += ',';
            bytes += numberBytes(history->second->at(i));
        }
        bytes += ']';
        ++history;
    }
    bytes += '}';
    return bytes;
}

WidgetStateText WidgetStateCache::state(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode)
{
    static const QByteArray yes = QByteArrayLiteral("true");
    static const QByteArray no = QByteArrayLiteral("false");
    // The instance whose key equals the manifest id is the package's first instance, since
    // instanceKey falls back to that id.
    const bool main = instanceKey == manifest.id;
    WidgetStateText state;
    state.reserve(keyCount);
    for (const StateKeyInfo &info : WidgetBridge::stateKeys()) {
        if (!WidgetBridge::hasKey(info, manifest))
            continue;
        // touchMode comes from the caller, not the store, so it is built fresh each time and never
        // cached.
        if (info.source == StateSource::page)
            state.push_back({info.name, touchMode ? yes : no, {}});
        else
            state.push_back(part(info, instanceKey, main));
    }
    return state;
}

} // namespace tavlora
