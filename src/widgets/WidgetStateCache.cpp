/*
 * Serialises the JSON state object pushed to a widget page, keeping each key's bytes so unchanged
 * values are reused. Each part is cached per key and, for per-instance keys, per instance, stamped
 * with the generation of its source; part() returns the stored bytes while that stamp still
 * matches. stateBytes walks stateKeys in order, keeps the keys hasKey allows for the manifest, and
 * joins the prepared "name": prefixes with their values. Metrics are written by hand, their
 * history numbers memoised by bit pattern.
 */
#include "widgets/WidgetStateCache.h"

#include "app/VornStore.h"
#include "integrations/IntegrationServices.h"
#include "widgets/WidgetBridge.h"
#include "widgets/WidgetMessage.h"

#include <bit>

namespace tavlora {

using WidgetBridge::StateKey;
using WidgetBridge::StateKeyInfo;
using WidgetBridge::StateSource;

WidgetStateCache::WidgetStateCache(VornStore &store)
    : m_store(store)
{
    // One prefix per key in stateKeys order, so stateBytes indexes it by the key's position in
    // that list.
    for (const StateKeyInfo &info : WidgetBridge::stateKeys())
        m_members.append('"' + info.name.toLatin1() + "\":");
}

quint64 WidgetStateCache::generation(StateSource source) const
{
    switch (source) {
    case StateSource::preferences:
        return m_preferencesGeneration;
    case StateSource::live:
    case StateSource::hub:
        return m_liveGeneration;
    // Constant and page keys get the fixed generation 1, so a part of theirs, once filled, is
    // never filled again.
    case StateSource::constant:
    case StateSource::page:
        break;
    }
    return 1;
}

QByteArray WidgetStateCache::part(const StateKeyInfo &info, const QString &instanceKey, bool main)
{
    // Counted before the cache check, so a read that returns cached bytes is recorded too.
    if (info.source == StateSource::hub)
        m_store.services().recordRead(info.permission);
    // Keys shared by all instances are stored under the empty string, so every instance reuses one
    // entry.
    Part &part = m_parts[std::size_t(info.key)][info.perInstance ? instanceKey : QString()];
    const quint64 current = generation(info.source);
    if (part.generation == current)
        return part.bytes;
    if (info.key == StateKey::note) {
        // Any change of the preferences lands here; a long note is written
        // again only when its text is not the one already written.
        const QString text = WidgetBridge::noteText(m_store.preferences(), instanceKey, main);
        // isSharedWith is a cheap test for the same string data, done before the full text
        // comparison.
        if (part.generation == 0 || !(text.isSharedWith(part.text) || text == part.text)) {
            part.bytes = compactJson(text);
            part.text = text;
        }
    } else if (info.source == StateSource::hub) {
        // Any change anywhere lands here; most services keep their state
        // object as it was, which compares equal at once.
        const QJsonValue state = WidgetBridge::stateValue(info.key, m_store, instanceKey, main);
        // Generation 0 marks a part never written, which forces the first serialisation.
        if (part.generation == 0 || state.toObject() != part.state) {
            part.bytes = compactJson(state);
            part.state = state.toObject();
        }
    } else if (info.key == StateKey::metrics) {
        // Metrics are rebuilt at every new generation, without any comparison.
        part.bytes = metricsBytes();
    } else {
        part.bytes = compactJson(WidgetBridge::stateValue(info.key, m_store, instanceKey, main));
    }
    // Stamped even when the bytes were kept, so the next call at this generation returns at once.
    part.generation = current;
    return part.bytes;
}

const QByteArray &WidgetStateCache::numberBytes(double value)
{
    // Keyed by bit pattern, so 0.0 and -0.0 get separate entries and a NaN can be found again even
    // though NaN never equals itself.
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
        // Anything past the opening brace means a member is already written and needs a comma
        // before the next.
        if (bytes.size() > 1)
            bytes += ',';
        bytes += '"' + key.toUtf8() + "\":";
    };
    auto reading = readings.begin();
    auto history = histories.begin();
    // Merges two sequences both in key order; e.g. readings "a" and "c" with history "b" yield a,
    // b, c.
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

QByteArray WidgetStateCache::stateBytes(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode)
{
    static const QByteArray yes = QByteArrayLiteral("true");
    static const QByteArray no = QByteArrayLiteral("false");
    // The main instance is the one whose instance key equals the package id.
    const bool main = instanceKey == manifest.id;
    const QList<StateKeyInfo> &keys = WidgetBridge::stateKeys();

    std::array<QByteArray, keyCount> values;
    std::array<qsizetype, keyCount> members{};
    std::size_t count = 0;
    // Starts at 2 for the braces; each member adds its prefix, value and one comma, so one
    // reserved byte stays unused.
    qsizetype size = 2;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const StateKeyInfo &info = keys[i];
        if (!WidgetBridge::hasKey(info, manifest))
            continue;
        // touchMode comes from the caller and bypasses the cache.
        values[count] = info.source == StateSource::page ? (touchMode ? yes : no) : part(info, instanceKey, main);
        members[count] = i;
        // m_members is indexed by the key's position i, while values and members are filled by
        // count, which skips the missing keys.
        size += m_members[i].size() + values[count].size() + 1;
        ++count;
    }

    QByteArray bytes;
    bytes.reserve(size);
    bytes += '{';
    for (std::size_t n = 0; n < count; ++n) {
        if (n > 0)
            bytes += ',';
        bytes += m_members[members[n]];
        bytes += values[n];
    }
    bytes += '}';
    return bytes;
}

} // namespace tavlora
