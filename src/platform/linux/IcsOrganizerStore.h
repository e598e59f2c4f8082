#pragma once

#include "platform/OrganizerStore.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimeZone>

namespace tavlora {

// Calendars and reminder lists kept as folders of iCalendar files, as
// calendar sync tools (vdirsyncer and the like) keep them. Each configured
// folder holds one folder of ".ics" files per calendar; a configured folder
// that holds ".ics" files itself is one calendar too. Access is given when
// a configured folder exists and can be read. Files are read and written
// on one background thread, so libical is used by one thread at a time.
class IcsOrganizerStore final : public QObject, public OrganizerStore {
    Q_OBJECT
public:
    struct Calendar {
        QString folder;
        QString title;            // the sync tool's "displayname" file, if any
        QStringList files;        // full paths, by name
    };

    explicit IcsOrganizerStore(QStringList folders, QTimeZone local = QTimeZone::systemTimeZone(),
                               QObject *parent = nullptr);
    ~IcsOrganizerStore() override;

    Access access(Kind kind) const override;
    void requestAccess(Kind kind, AccessAnswer done) override;
    void events(const QDateTime &start, const QDateTime &end, Events done) override;
    void incompleteReminders(Reminders done) override;
    void completeReminder(const QString &identifier, const QDateTime &when, Saved done) override;

    static QList<Calendar> discover(const QStringList &folders);

private:
    template <typename T>
    void inBackground(std::function<T()> work, std::function<void(T)> done);

    QStringList m_folders;
    QTimeZone m_local;
    QThreadPool m_pool;
    // Which file each to-do was last read from, completed ones included.
    QHash<QString, QString> m_todoFiles;
};

} // namespace tavlora
