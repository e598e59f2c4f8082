#pragma once

#include "model/Models.h"
#include "platform/Error.h"
#include "widgets/WidgetPackage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tavlora {

// The one list of widget packages: the included ones and the custom ones the
// user installed. Scans only when asked (reload, install, remove).
class WidgetRegistry : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // `supportFolder` holds the custom folder "Widgets" (created here);
    // `resourcesFolder` holds the included "Widgets" and the "WidgetSDK".
    WidgetRegistry(const QString &supportFolder, const QString &resourcesFolder,
                   QObject *parent = nullptr);

    // Valid packages of the last reload, one per id, sorted by name.
    const QList<WidgetPackage> &packages() const { return m_packages; }
    // One "<folder name>: <description>" line per folder that failed.
    const QStringList &errors() const { return m_errors; }
    // Number of reloads since creation.
    int revision() const { return m_revision; }

    QString installedDirectory() const { return m_installedDirectory; }
    QString bundledDirectory() const { return m_bundledDirectory; }
    QString sdkDirectory() const { return m_sdkDirectory; }

    // The package a widget on a page shows, found by the kind's package key.
    std::optional<WidgetPackage> package(const WidgetKind &kind) const;
    // The lookup key of a kind's raw value: the first non-empty piece before
    // an "@" (leading "@" skipped), or the whole raw value when there is none.
    static QString packageKey(const QString &rawValue);

    // Category names for filters: the four standard ones plus every
    // package's, without duplicates, in case-insensitive locale order.
    QStringList categories() const;

    void reload();
    // Installs a package folder as a custom package through a staging copy;
    // the previous version survives every failure. With `confirmed`, installs
    // only when the copy still carries that manifest (the one the user agreed
    // to), so a folder edited after the confirmation is refused. Installs
    // and removals take turns with those of every other process that uses
    // the same folder.
    Result<void> install(const QString &folder, const std::optional<WidgetManifest> &confirmed = std::nullopt);

    static inline const QString changedAfterConfirmation = QStringLiteral(
        "The widget package changed after you confirmed it. Choose it again to review and install it.");
    static inline const QString folderBusy = QStringLiteral(
        "Widgets are being installed or removed in another Tavlora window. Try again in a moment.");
    // Deletes a custom package lying directly in the custom folder; leaves
    // any other package alone.
    Result<void> remove(const WidgetPackage &package);

Q_SIGNALS:
    void packagesChanged();
    void errorsChanged();
    void revisionChanged();

protected:
    // Renames a file or folder; tests replace it to simulate a failed move.
    virtual Result<void> moveItem(const QString &from, const QString &to);
    // How long an install or removal waits while another process changes
    // the custom folder before it gives up with `folderBusy`.
    virtual std::chrono::milliseconds lockPatience() const { return std::chrono::seconds(10); }

private:
    // Puts back a package whose install was cut short between moving it
    // aside and moving the new copy in, and removes every other staging and
    // backup folder an install left. Only with the custom folder's lock.
    void finishInterruptedInstalls();
    void finishBackup(const QString &backup, QString id);
    // Deletes a staging or backup folder; a failure is logged, and the next
    // start or install tries again.
    static void deleteLeftover(const QString &path);
    void scan(const QString &folder, bool bundled, QHash<QString, WidgetPackage> &found,
              QStringList &errors) const;

    QList<WidgetPackage> m_packages;
    QStringList m_errors;
    int m_revision = 0;
    QString m_installedDirectory;
    QString m_bundledDirectory;
    QString m_sdkDirectory;
};

} // namespace tavlora
