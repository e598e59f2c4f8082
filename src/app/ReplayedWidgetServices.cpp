/*
 * Wraps a live WidgetServices: for instance keys with a recording, snapshot and state return a
 * recorded state in place of the live one, which is still asked for first. The constructor reads
 * each *.jsonl file in a folder into one list of states per key, named by the file's base name. A
 * shared second counter, moved by advance, picks each widget's state modulo its list length.
 * Permissions, integrations, actions and the touch setting go straight to the live service, and
 * its changed signal is forwarded.
 */
#include "app/ReplayedWidgetServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace tavlora {

namespace {

// A recording repeats most of each state in the next: members equal to
// the state before's share its bytes, as a widget's own unchanged members
// do from one push to the next.
void shareUnchanged(std::vector<WidgetStateMember> &members, const std::vector<WidgetStateMember> &before)
{
    for (WidgetStateMember &member : members) {
        const auto held = std::find_if(before.cbegin(), before.cend(),
                                       [&](const WidgetStateMember &m) { return m.key == member.key; });
        if (held == before.cend())
            continue;
        // The key already compares equal; assigning the held one makes both share one string
        // buffer by Qt's implicit sharing.
        member.key = held->key;
        if (member.json == held->json)
            member.json = held->json;
        // Nested members are matched by key at each level, not by position.
        shareUnchanged(member.members, held->members);
    }
}

// The states of one recording; lines that hold no object are left out.
QList<WidgetStateText> readStates(const QString &path)
{
    QList<WidgetStateText> states;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return states;
    while (!file.atEnd()) {
        const QJsonDocument line = QJsonDocument::fromJson(file.readLine());
        // A malformed or blank line, or one holding an array, parses to no object and is skipped.
        if (!line.isObject())
            continue;
        WidgetStateText state = widgetStateText(line.object());
        // Each state is matched against the one read just before it, not against the first.
        if (!states.isEmpty())
            shareUnchanged(state, states.constLast());
        states.append(std::move(state));
    }
    return states;
}

} // namespace

ReplayedWidgetServices::ReplayedWidgetServices(WidgetServices &live, const QString &folder, QObject *parent)
    : WidgetServices(parent), m_live(live)
{
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files);
    for (const QFileInfo &file : files) {
        QList<WidgetStateText> states = readStates(file.filePath());
        // An empty recording is not kept, so that widget keeps its live state.
        if (!states.isEmpty())
            m_recorded.insert(file.completeBaseName(), std::move(states));
    }
    connect(&m_live, &WidgetServices::changed, this, &WidgetServices::changed);
}

void ReplayedWidgetServices::advance()
{
    ++m_second;
    Q_EMIT changed();
}

const WidgetStateText *ReplayedWidgetServices::replayed(const QString &instanceKey) const
{
    const auto found = m_recorded.constFind(instanceKey);
    if (found == m_recorded.cend())
        return nullptr;
    // Loops the recording: with three states, second 4 shows index 1.
    return &found->at(m_second % found->size());
}

QJsonObject ReplayedWidgetServices::snapshot(const WidgetManifest &manifest, const QString &instanceKey)
{
    QJsonObject own = m_live.snapshot(manifest, instanceKey);
    const WidgetStateText *recorded = replayed(instanceKey);
    if (!recorded)
        return own;
    QJsonObject shown = QJsonDocument::fromJson(widgetStateJson(*recorded)).object();
    // Any touchMode recorded is dropped from the snapshot.
    shown.remove(QStringLiteral("touchMode"));
    return shown;
}

WidgetStateText ReplayedWidgetServices::state(const WidgetManifest &manifest, const QString &instanceKey,
                                              bool touchMode)
{
    WidgetStateText own = m_live.state(manifest, instanceKey, touchMode);
    const WidgetStateText *recorded = replayed(instanceKey);
    return recorded ? *recorded : own;
}

QString ReplayedWidgetServices::integrationPermission(const QString &method) const
{
    return m_live.integrationPermission(method);
}

void ReplayedWidgetServices::performIntegration(const QString &method, const QJsonObject &arguments,
                                                const QString &instanceKey, Completion done)
{
    m_live.performIntegration(method, arguments, instanceKey, std::move(done));
}

Result<void> ReplayedWidgetServices::performAction(const QString &method, const QJsonObject &arguments,
                                                   const WidgetManifest &manifest, const QString &instanceKey)
{
    return m_live.performAction(method, arguments, manifest, instanceKey);
}

bool ReplayedWidgetServices::directTouchEnabled() const
{
    return m_live.directTouchEnabled();
}

} // namespace tavlora
