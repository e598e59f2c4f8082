/*
 * Backs the widget library tab. It lists the registry's packages filtered by category and by a
 * case-insensitive name search, and tracks which of them is selected. It groups the widgets placed
 * on each page by matching package, and handles install, uninstall, reveal and folder opening. An
 * error or a success notice is kept for display. Every change of state, and every relevant change
 * in the registry or the store, is passed on as the single `changed` signal, so views simply
 * re-query.
 */
#include "settings/WidgetLibrary.h"

#include "app/VornStore.h"
#include "model/LauncherConfiguration.h"
#include "platform/FolderChooser.h"
#include "platform/Workspace.h"
#include "settings/FolderOpening.h"
#include "widgets/WidgetRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace tavlora {

namespace {

// The package ID of launcher widgets. Their subtitle is taken from the launcher entry instead of
// the category.
const QString launcherPackageID = QStringLiteral("shortcuts");

} // namespace

WidgetLibrary::WidgetLibrary(Setup setup, QObject *parent) : QObject(parent), m_setup(setup)
{
    // Every method uses the store; the workspace, chooser and alerts are optional and checked
    // before use.
    Q_ASSERT(m_setup.store);
    connect(&registry(), &WidgetRegistry::packagesChanged, this, &WidgetLibrary::changed);
    connect(&registry(), &WidgetRegistry::errorsChanged, this, &WidgetLibrary::changed);
    connect(m_setup.store, &VornStore::preferencesChanged, this, &WidgetLibrary::changed);
    // A launcher is listed under its entry's name, which changes with the entry.
    connect(m_setup.store, &VornStore::launchersChanged, this, &WidgetLibrary::changed);
}

WidgetRegistry &WidgetLibrary::registry() const
{
    return m_setup.store->widgets();
}

QString WidgetLibrary::accentHex() const
{
    return m_setup.store->preferences().accentHex();
}

void WidgetLibrary::setCategory(const QString &category)
{
    if (category == m_category)
        return;
    m_category = category;
    Q_EMIT changed();
}

void WidgetLibrary::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT changed();
}

void WidgetLibrary::setShowsInstances(bool on)
{
    if (on == m_showsInstances)
        return;
    m_showsInstances = on;
    Q_EMIT changed();
}

QStringList WidgetLibrary::categoryChoices() const
{
    // The all-categories entry always comes first, followed by the registry's own categories.
    return QStringList{allCategories} + registry().categories();
}

QList<WidgetPackage> WidgetLibrary::matches() const
{
    QList<WidgetPackage> kept;
    for (const WidgetPackage &package : registry().packages()) {
        // The all-categories choice lets every package through; otherwise the package's category
        // name must match exactly.
        if (m_category != allCategories && m_category != package.manifest.categoryName())
            continue;
        // An empty search matches every name.
        if (!m_search.isEmpty() && !package.manifest.name.contains(m_search, Qt::CaseInsensitive))
            continue;
        kept.append(package);
    }
    return kept;
}

std::optional<WidgetPackage> WidgetLibrary::selectedPackage() const
{
    // Falls back to the first match when nothing is selected or the selected package is filtered
    // out. The result is nullopt only when no package matches.
    const QList<WidgetPackage> kept = matches();
    if (kept.isEmpty())
        return std::nullopt;
    for (const WidgetPackage &package : kept) {
        if (m_selectedPackageID && package.id() == *m_selectedPackageID)
            return package;
    }
    return kept.first();
}

void WidgetLibrary::select(const QString &packageID)
{
    // A repeated selection emits nothing, so views do not refresh for no reason.
    if (m_selectedPackageID == packageID)
        return;
    m_selectedPackageID = packageID;
    Q_EMIT changed();
}

bool WidgetLibrary::isHighlighted(const WidgetPackage &package) const
{
    const std::optional<WidgetPackage> selected = selectedPackage();
    // Recomputes the filtered list and the selection on each call.
    return selected && selected->id() == package.id();
}

QList<PageGroup> WidgetLibrary::pageGroups() const
{
    // Only widgets from packages that pass the current filters are listed on pages.
    QSet<QString> kept;
    for (const WidgetPackage &package : matches())
        kept.insert(package.id());

    QList<PageGroup> groups;
    for (Board board : m_setup.store->pages()) {
        // Pages are numbered with `pageNumber`, giving titles such as "Page 2".
        PageGroup group{board, QStringLiteral("Page %1").arg(pageNumber(board)), {}};
        for (const WidgetSection &section : m_setup.store->layout(board).sections) {
            if (!section.widget)
                continue;
            // Filters by the package key of the raw value before looking up the package.
            const QString packageID = WidgetRegistry::packageKey(section.widget->rawValue);
            if (!kept.contains(packageID))
                continue;
            // Placed widgets whose package can no longer be found are skipped.
            const std::optional<WidgetPackage> package = registry().package(*section.widget);
            if (!package)
                continue;
            const bool launcher = packageID == launcherPackageID;
            const QString subtitle =
                launcher ? m_setup.store->launcherFace(section.widget->rawValue).name
                         : package->manifest.categoryName();
            group.widgets.append(PlacedWidget{*section.widget, *package, launcher, subtitle});
        }
        // Pages without a matching widget are left out entirely.
        if (!group.widgets.isEmpty())
            groups.append(group);
    }
    return groups;
}

QList<LibraryDetail> WidgetLibrary::details(const WidgetPackage &package)
{
    const WidgetManifest &manifest = package.manifest;
    QList<LibraryDetail> rows{
        {QStringLiteral("Developer"), manifest.author},
        {QStringLiteral("Version"), manifest.version},
        {QStringLiteral("Source"),
         package.bundled ? QStringLiteral("Included with Tavlora") : QStringLiteral("Custom widget")},
        {QStringLiteral("Access"), manifest.permissions.isEmpty() ? QStringLiteral("Clock and theme only")
                                                                   : manifest.permissions.join(QStringLiteral(", "))},
    };
    // The network row is added only when at least one origin is declared, one per line.
    if (manifest.networkOrigins && !manifest.networkOrigins->isEmpty())
        rows.append({QStringLiteral("Network"), manifest.networkOrigins->join(u'\n')});
    return rows;
}

QString WidgetLibrary::note(const WidgetPackage &package)
{
    return package.bundled ? QStringLiteral("Included widgets live inside the Tavlora app. Custom widgets are stored "
                                            "separately in your widget folder.")
                           : QStringLiteral("This widget lives in your custom widget folder.");
}

void WidgetLibrary::openIncludedFolder()
{
    // Without a workspace, the folder buttons do nothing.
    if (m_setup.workspace)
        openFolder(*m_setup.workspace, store(), registry().bundledDirectory());
}

void WidgetLibrary::openCustomFolder()
{
    if (m_setup.workspace)
        openFolder(*m_setup.workspace, store(), registry().installedDirectory());
}

void WidgetLibrary::reload()
{
    registry().reload();
}

void WidgetLibrary::reveal(const WidgetPackage &package)
{
    if (m_setup.workspace)
        revealFile(*m_setup.workspace, store(), package.root);
}

void WidgetLibrary::uninstall(const WidgetPackage &package)
{
    // A success leaves an earlier failure on show; only an install clears it.
    if (const Result<void> removed = registry().remove(package); !removed) {
        // Showing the error replaces any success notice.
        setError(removed.error().localizedDescription());
    } else if (m_notice) {
        m_notice.reset();
        Q_EMIT changed();
    }
}

void WidgetLibrary::install()
{
    if (!m_setup.chooser)
        return;
    QPointer<WidgetLibrary> self(this);
    m_setup.chooser->choose(chooserTitle, FolderChooser::Pick::folder, {QDir::homePath(), {}},
                            [self](std::optional<QString> folder) {
                                // A cancelled chooser, or an empty path, does nothing.
                                if (self && folder && !folder->isEmpty())
                                    self->confirmAndInstall(*folder);
                            });
}

void WidgetLibrary::confirmAndInstall(const QString &folder)
{
    // Only folders ending in `.vornwidget` are accepted: "Clock.vornwidget" passes, while "Clock"
    // shows `wrongExtension`.
    if (QFileInfo(folder).suffix() != QStringLiteral("vornwidget")) {
        setError(wrongExtension);
        return;
    }
    const Result<WidgetPackage> read = WidgetPackage::read(folder, false);
    if (!read) {
        setError(read.error().localizedDescription());
        return;
    }
    // Without an alert presenter, nothing is installed, because installing needs the user's
    // confirmation.
    if (!m_setup.alerts)
        return;
    // A copy of the manifest shown in the confirmation is the one passed to `install`.
    const WidgetManifest confirmed = read->manifest;
    QPointer<WidgetLibrary> self(this);
    m_setup.alerts->present(confirmation(confirmed), [self, folder, confirmed](int button) {
        // Button 0 is Install; Cancel or escape does nothing.
        if (!self || button != 0)
            return;
        const Result<void> installed = self->registry().install(folder, confirmed);
        if (installed) {
            // The new package is picked and the tab says it is in.
            self->m_selectedPackageID = confirmed.id;
            self->m_notice = installedNotice(confirmed.name);
            self->m_error.reset();
            Q_EMIT self->changed();
            return;
        }
        self->setError(installed.error().localizedDescription());
    });
}

Alert WidgetLibrary::confirmation(const WidgetManifest &manifest)
{
    const QString access = manifest.permissions.isEmpty() ? QStringLiteral("clock and theme only")
                                                          : manifest.permissions.join(QStringLiteral(", "));
    const QString network = manifest.networkOrigins && !manifest.networkOrigins->isEmpty()
                                ? manifest.networkOrigins->join(QStringLiteral(", "))
                                : QStringLiteral("none");
    const QStringList paragraphs{
        QStringLiteral("By ") + manifest.author + QStringLiteral(", version ") + manifest.version + u'.',
        QStringLiteral("Requested access: ") + access + u'.',
        QStringLiteral("Network: ") + network + u'.',
        QStringLiteral("An installed package with the same ID will be replaced."),
    };
    Alert alert;
    alert.title = QStringLiteral("Install ") + manifest.name + u'?';
    alert.message = paragraphs.join(QStringLiteral("\n\n"));
    alert.buttons = {QStringLiteral("Install"), QStringLiteral("Cancel")};
    // Escape maps to Cancel, so dismissing the alert never installs.
    alert.escapeButton = 1;
    return alert;
}

void WidgetLibrary::showInLayout(Board board)
{
    // The store's preferences switch to the chosen page before the settings move to the layouts
    // tab.
    m_setup.store->updatePreferences([board](Preferences &preferences) { preferences.board = board; });
    m_setup.store->setSettingsTab(SettingsTab::layouts);
}

void WidgetLibrary::configureLauncher(const WidgetKind &kind)
{
    // The kind being configured is kept until `launcherSheetClosed` clears it.
    m_configuringLauncher = kind;
    Q_EMIT launcherSheetRequested();
}

void WidgetLibrary::launcherSheetClosed()
{
    m_configuringLauncher.reset();
}

QString WidgetLibrary::installedNotice(const QString &name)
{
    return QStringLiteral("“") + name + QStringLiteral("” is installed.");
}

void WidgetLibrary::setError(std::optional<QString> error)
{
    // Returns early only when the error is unchanged and no notice is showing. Otherwise the error
    // is replaced, any notice is cleared and `changed` is emitted, so passing nullopt clears the
    // error.
    if (error == m_error && !m_notice)
        return;
    m_error = std::move(error);
    m_notice.reset();
    Q_EMIT changed();
}

} // namespace tavlora
