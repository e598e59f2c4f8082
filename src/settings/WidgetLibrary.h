#pragma once

#include "model/Models.h"
#include "platform/Alerts.h"
#include "widgets/WidgetPackage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlora {

class AlertPresenter;
class FolderChooser;
class VornStore;
class WidgetRegistry;
class Workspace;

// One labelled row of a package's details.
struct LibraryDetail {
    QString label;
    QString value;
    bool operator==(const LibraryDetail &) const = default;
};

// A widget placed on a page whose package the registry knows.
struct PlacedWidget {
    WidgetKind kind;
    WidgetPackage package;
    bool launcher = false;   // a launcher instance: it can be configured
    QString subtitle;        // the launcher's application, else the category
};

// The placed widgets of one page that pass the filters.
struct PageGroup {
    Board board;
    QString heading;         // "Page " and the page's number
    QList<PlacedWidget> widgets;
};

// What the Widgets tab shows and does: the installed packages with their
// details, the widgets placed on each page, installing a package folder
// after a confirmation, uninstalling, reloading and opening the package
// folders. Filters and selections are view state and never saved.
// Main thread only.
class WidgetLibrary final : public QObject {
    Q_OBJECT

public:
    struct Setup {
        VornStore *store = nullptr;          // required
        Workspace *workspace = nullptr;      // none: folders are not opened
        FolderChooser *chooser = nullptr;    // none: installing chooses nothing
        AlertPresenter *alerts = nullptr;    // none: installing is never confirmed
    };

    static inline const QString allCategories = QStringLiteral("All");
    static inline const QString wrongExtension = QStringLiteral("Choose a .vornwidget folder");
    static inline const QString chooserTitle = QStringLiteral("Install a Tavlora widget");
    static inline const QString pagesNote =
        QStringLiteral("Add widgets to your pages in Layouts. Each copy keeps its own settings.");
    static inline const QString noMatches = QStringLiteral("No matching widgets");

    explicit WidgetLibrary(Setup setup, QObject *parent = nullptr);

    WidgetRegistry &registry() const;
    VornStore &store() const { return *m_setup.store; }
    // The accent colour of the current preferences.
    QString accentHex() const;

    // Filters and mode.
    QString category() const { return m_category; }
    void setCategory(const QString &category);
    QString search() const { return m_search; }
    void setSearch(const QString &search);
    bool showsInstances() const { return m_showsInstances; }
    void setShowsInstances(bool on);
    // "All" followed by the registry's categories.
    QStringList categoryChoices() const;

    // Installed packages passing both filters, in the registry's order.
    QList<WidgetPackage> matches() const;
    // The picked package while it passes the filters, else the first match.
    std::optional<WidgetPackage> selectedPackage() const;
    std::optional<QString> selectedPackageID() const { return m_selectedPackageID; }
    void select(const QString &packageID);
    bool isHighlighted(const WidgetPackage &package) const;

    // Placed widgets, one group per page that keeps at least one.
    QList<PageGroup> pageGroups() const;

    // The details pane of a package.
    static QList<LibraryDetail> details(const WidgetPackage &package);
    static QString note(const WidgetPackage &package);
    static bool canUninstall(const WidgetPackage &package) { return !package.bundled; }

    // The latest failure of an install or an uninstall.
    std::optional<QString> error() const { return m_error; }
    // What the last install did, until another install or uninstall starts:
    // "“Audio Meter” is installed."
    std::optional<QString> notice() const { return m_notice; }
    static QString installedNotice(const QString &name);

    // Library actions.
    void openIncludedFolder();
    void openCustomFolder();
    void reload();
    void reveal(const WidgetPackage &package);
    void uninstall(const WidgetPackage &package);
    // Chooses a folder, starting in the home folder, checks it, asks for
    // confirmation and installs it.
    void install();
    // The confirmation that shows what a package asks for.
    static Alert confirmation(const WidgetManifest &manifest);

    // Placed widgets.
    void showInLayout(Board board);
    std::optional<WidgetKind> configuringLauncher() const { return m_configuringLauncher; }
    void configureLauncher(const WidgetKind &kind);
    void launcherSheetClosed();

Q_SIGNALS:
    // Anything the tab shows changed.
    void changed();
    // A launcher sheet should open for `configuringLauncher()`.
    void launcherSheetRequested();

private:
    void setError(std::optional<QString> error);
    void confirmAndInstall(const QString &folder);

    Setup m_setup;
    QString m_category = allCategories;
    QString m_search;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    std::optional<WidgetKind> m_configuringLauncher;
    bool m_showsInstances = false;
    std::optional<QString> m_selectedPackageID;
};

} // namespace tavlora
