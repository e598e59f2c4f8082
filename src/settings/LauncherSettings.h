#pragma once

#include "platform/FolderChooser.h"

#include "model/LauncherConfiguration.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tavlora {

class FolderChooser;
class VornStore;

// One entry of the sheet's application picker: what it shows and the
// application value it selects. A divider comes before the custom entry.
struct LauncherChoice {
    QString title;
    QString application;
    bool operator==(const LauncherChoice &) const = default;
};

// The "Quick Launch" sheet of one launcher instance: a draft of its
// configuration, edited until Save stores it (Cancel stores nothing).
// Main thread only.
class LauncherSettings final : public QObject {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Quick Launch");
    static inline const QString subtitle = QStringLiteral("Choose the app this widget opens when tapped.");
    static inline const QString pickerLabel = QStringLiteral("Application");
    static inline const QString customTitle = QStringLiteral("Custom application…");
    static inline const QString pathPlaceholder = QStringLiteral("/usr/share/applications/my-app.desktop");
    // Only desktop entries can be chosen, so the help says so.
    static inline const QString pathHelp =
        QStringLiteral("Enter the path of an application’s desktop entry (.desktop) or choose one using the "
                       "folder button.");
    static inline const QString browseTitle = QStringLiteral("Choose an application");
    static inline const QString browseHelp = QStringLiteral("Choose an app from the installed applications");
    // The applications the system installs, as desktop entries.
    static inline const FolderChooser::Start browseStart{QStringLiteral("/usr/share/applications"),
                                                         {QStringLiteral("Applications (*.desktop)")}};

    // `chooser` may be none: browsing then chooses nothing.
    LauncherSettings(VornStore &store, QString instanceID, FolderChooser *chooser, QObject *parent = nullptr);

    // The six built-in applications in order, then the custom entry.
    static QList<LauncherChoice> choices();

    QString instanceID() const { return m_instanceID; }
    const LauncherConfiguration &draft() const { return m_draft; }
    std::optional<QString> error() const { return m_error; }
    bool showsPath() const { return m_draft.application == LauncherConfiguration::custom; }

    // Each change of the draft clears the error.
    void setApplication(const QString &application);
    void setPath(const QString &path);
    // Lets the user pick a desktop entry; a cancelled panel changes nothing.
    void browse();
    // Validates and stores the draft, then saves at once. False (with the
    // error set) when the draft names no valid application.
    bool save();

Q_SIGNALS:
    void changed();

private:
    void setDraft(LauncherConfiguration draft);

    VornStore &m_store;
    QString m_instanceID;
    FolderChooser *m_chooser;
    LauncherConfiguration m_draft;
    std::optional<QString> m_error;
};

} // namespace tavlora
