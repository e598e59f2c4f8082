#pragma once

#include "platform/CancellableJobs.h"
#include "platform/OrganizerStore.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimeZone>

#include <memory>

namespace tavlora {

// Calendars and reminder lists kept as folders of iCalendar files, as
// calendar sync tools (vdirsyncer, khal and the like) keep them: every
// folder below a configured one that holds ".ics" files is one calendar.
// Access is given when a configured folder exists and can be read.
//
// Files are read in the background, one job at a time, through the bounded
// reader (regular files only, at most maxFileBytes), and kept parsed until
// they change, so events and reminders share one parse. A job in progress
// when the store goes away is cancelled, never waited for.
class IcsOrganizerStore final : public QObject, public OrganizerStore {
    Q_OBJECT
public:
    // Room for years of a busy calendar in one file.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;
    // Sync tools nest account and collection folders; deeper is no layout.
    static constexpr int maxDepth = 6;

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
    void events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done) override;
    void incompleteReminders(Reminders done) override;
    void completeReminder(const QString &identifier, const QDateTime &when, Saved done) override;

    static QList<Calendar> discover(const QStringList &folders);
    // How many times a file has been parsed: an unchanged file once.
    int filesParsed() const;

    struct Files;

private:
    // Read and written only by the one job that runs; shared with it so a
    // cancelled job can end after the store is gone.
    std::shared_ptr<Files> m_files;
    CancellableJobs m_jobs;
    // Which file each to-do was last read from.
    QHash<QString, QString> m_todoFiles;
};

} // namespace tavlora
