/*
 * Edits one launcher instance's configuration as a draft seeded from the store's effective
 * configuration for that instance, and writes nothing until save() succeeds. Each setter copies
 * the draft, changes one field and passes it through setDraft(), which clears any error and emits
 * changed() only when something visible moved. browse() fills the path through the folder
 * chooser's callback. save() validates through shortcut(), and on success writes the launchers map
 * and saves at once.
 */
#include "settings/LauncherSettings.h"

#include "app/VornStore.h"
#include "platform/FolderChooser.h"

#include <QPointer>

namespace tavlora {

LauncherSettings::LauncherSettings(VornStore &store, QString instanceID, FolderChooser *chooser, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_instanceID(std::move(instanceID))
    , m_chooser(chooser)
    , m_draft(LauncherConfiguration::effective(store.preferences().launchers, m_instanceID))
{
}

QList<LauncherChoice> LauncherSettings::choices()
{
    QList<LauncherChoice> list;
    for (const Shortcut &app : LauncherConfiguration::standard())
        list.append({app.name, app.bundleID});
    list.append({customTitle, LauncherConfiguration::custom});
    return list;
}

void LauncherSettings::setApplication(const QString &application)
{
    LauncherConfiguration draft = m_draft;
    draft.application = application;
    setDraft(draft);
}

void LauncherSettings::setPath(const QString &path)
{
    LauncherConfiguration draft = m_draft;
    draft.path = path;
    setDraft(draft);
}

void LauncherSettings::browse()
{
    if (!m_chooser)
        return;
    QPointer<LauncherSettings> self(this);
    // The guard drops a callback that arrives after the sheet is gone; a cancelled or empty pick
    // leaves the path as it was.
    m_chooser->choose(browseTitle, FolderChooser::Pick::file, browseStart, [self](std::optional<QString> path) {
        if (self && path && !path->isEmpty())
            self->setPath(*path);
    });
}

bool LauncherSettings::save()
{
    const Result<Shortcut> shortcut = m_draft.shortcut();
    if (!shortcut) {
        m_error = shortcut.error().localizedDescription();
        Q_EMIT changed();
        return false;
    }
    LauncherConfiguration stored = m_draft;
    if (stored.application == LauncherConfiguration::custom && shortcut->path)
        stored.path = *shortcut->path;
    m_store.updatePreferences([&](Preferences &preferences) { preferences.launchers.insert(m_instanceID, stored); });
    m_store.save();
    m_draft = stored;
    Q_EMIT changed();
    return true;
}

void LauncherSettings::setDraft(LauncherConfiguration draft)
{
    const bool hadError = m_error.has_value();
    m_error.reset();
    // An unchanged draft still emits when an error was just cleared, so the shown message goes
    // away.
    if (draft == m_draft && !hadError)
        return;
    m_draft = std::move(draft);
    Q_EMIT changed();
}

} // namespace tavlora
