#pragma once

#include "integrations/IntegrationServices.h"
#include "integrations/Metrics.h"
#include "model/FocusSession.h"
#include "model/LauncherFace.h"
#include "model/Models.h"
#include "model/PageLayout.h"
#include "model/Preferences.h"
#include "model/SettingsTab.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/SaveInProgress.h"
#include "platform/UrlOpener.h"
#include "widgets/WidgetRegistry.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavlora {

class AppLauncher;
class BackgroundFileWriter;
class FileSystemCalls;
class SoundPlayer;

// The one store every window, the touch controller and the widget bridge
// share: the preferences and their files, the focus timers, the clock and
// metric histories of the one-second tick, toasts, and the page operations.
// Lives on the main thread.
class VornStore : public QObject {
    Q_OBJECT

public:
    struct Setup {
        QString directory;   // the support folder; empty: ~/.local/share/Vorn
        QString resources;   // included widgets and SDK; empty: resourceFolder()
        const Clock *clock = nullptr;         // required; outlives the store
        Scheduler *scheduler = nullptr;       // required; outlives the store
        bool startTimer = true;
        SoundPlayer *sound = nullptr;         // not owned; none is silent
        AppLauncher *launcher = nullptr;      // not owned; none finds no application
        // Draws a custom launcher's icon; none shows no icon.
        LauncherFaces::IconImage launcherIcons;
        // The hub's services; the standard ones of this build, over `hosts`, when none.
        std::optional<IntegrationServices::Services> services;
        IntegrationServices::Hosts hosts;
        // The machine sampler; one for this machine when none.
        std::unique_ptr<MetricsSampler> sampler;
        // The delayed save and the timers' saves write on a thread of their
        // own (a disk sync can take tens of milliseconds); save() always
        // writes before it returns.
        bool saveInBackground = false;
        // The calls that write the store's files; the system's when none.
        FileSystemCalls *files = nullptr;   // not owned; outlives the store
    };

    static constexpr qint64 saveDelayMs = 400;
    // However often changes come, the delayed save fires this long after the
    // first unsaved one at the latest.
    static constexpr qint64 saveMaximumDelayMs = 2000;
    // A file that could not be written (a full disk) is written again with
    // the current state this long after the failure, until it succeeds.
    static constexpr qint64 saveRetryMs = 5000;
    // Store files larger than this are treated as unreadable.
    static constexpr qint64 fileSizeLimit = 64 * 1024 * 1024;
    static constexpr qint64 toastMs = 5000;
    static constexpr qint64 tickMs = 1000;
    static constexpr int historyLength = 90;
    // The single-row fallback layout: the width of the horizontal canvas's
    // section area (the canvas less its padding) and the gap between
    // widgets, in canvas points.
    static constexpr double rowAvailableWidth = 1892;
    static constexpr double rowSpacing = 14;

    static inline const QString preferencesFile = QStringLiteral("preferences.json");
    static inline const QString focusFile = QStringLiteral("focus.json");
    static inline const QString focusCopiesFile = QStringLiteral("focus-copies.json");
    static inline const QString focusCompleteMessage = QStringLiteral("Focus complete. Time for a breather.");

    explicit VornStore(Setup setup, QObject *parent = nullptr);
    ~VornStore() override;

    // Published values.
    const Preferences &preferences() const { return m_preferences; }
    const QMap<QString, FocusSession> &focusCopies() const { return m_focusCopies; }
    const FocusSession &focus() const { return m_focus; }
    const QDateTime &now() const { return m_now; }
    const MachineSnapshot &machine() const { return m_machine; }
    // The machine's host name, read on each tick rather than on every push.
    const QString &hostName() const { return m_hostName; }
    const QList<double> &cpuHistory() const { return m_cpuHistory; }
    const QList<double> &gpuHistory() const { return m_gpuHistory; }
    const QList<double> &memoryHistory() const { return m_memoryHistory; }
    const QList<double> &uploadHistory() const { return m_uploadHistory; }
    const QList<double> &downloadHistory() const { return m_downloadHistory; }
    const std::optional<QString> &toast() const { return m_toast; }
    bool settingsOpen() const { return m_settingsOpen; }
    SettingsTab settingsTab() const { return m_settingsTab; }
    const QString &displayName() const { return m_displayName; }

    IntegrationServices &services() const { return *m_services; }
    const Clock &clock() const { return m_clock; }
    WidgetRegistry &widgets() const { return *m_widgets; }
    const QString &directory() const { return m_directory; }

    // Every assignment runs the change hook: the delayed save, and the
    // orientation callback when the orientation changed.
    void setPreferences(const Preferences &preferences);
    void updatePreferences(const std::function<void(Preferences &)> &change);
    void setSettingsOpen(bool open);
    void setSettingsTab(SettingsTab tab);
    void setDisplayName(const QString &name);

    // The application delegate's callbacks; unset ones do nothing.
    void setPagesChangedCallback(std::function<void()> callback) { m_pagesChanged = std::move(callback); }
    void setOrientationChangedCallback(std::function<void()> callback) { m_orientationChanged = std::move(callback); }
    void setMoveToDisplayCallback(std::function<void()> callback) { m_moveToDisplay = std::move(callback); }
    void setTogglePreviewCallback(std::function<void()> callback) { m_togglePreview = std::move(callback); }
    void moveToDisplay();
    void togglePreview();

    // Files and toasts. save() tells whether the file was written; a
    // failure has shown its toast.
    bool save();
    // Whether the last save() wrote the file (true before the first).
    bool lastSaveSucceeded() const { return m_lastSaveSucceeded; }
    // For quitting: waits for the writes under way, then writes each file
    // that does not hold what the store holds (its latest write failed or
    // never answered; the preferences changed since the last save that
    // succeeded, or their file is gone). A large note is not written twice.
    // Returns what could not be saved, each naming its file, what it keeps
    // and why.
    QList<Error> saveBeforeQuit();
    void notify(const QString &message);
    // Tells the user, in the toast, that opening `what` failed after its
    // opener started; nothing once the store is gone.
    UrlOpener::LateFailure openFailureToast(const QString &what);

    // The one-second step; the store's own timer calls it.
    void tick(const QDateTime &date);

    // Focus timers. Minutes are clamped to 1...120.
    void setFocusMinutes(double minutes);
    void toggleFocus();
    void resetFocus();
    FocusSession focusCopy(const QString &id) const;
    Result<void> controlFocusCopy(const QString &id, const QString &method, std::optional<double> minutes);

    // Pages, layouts and launchers.
    QList<Board> pages() const;
    PageLayout layout(Board board) const;
    void setLayout(const PageLayout &layout, Board board);
    std::optional<Board> addPage();
    bool deletePage(Board board);
    PageLayout exampleLayout(Board board) const;
    void swapWidgets(const WidgetKind &a, const WidgetKind &b);
    void launch(const Shortcut &shortcut);
    // What the launcher of a widget instance shows: the name and icon of its
    // effective configuration's application.
    LauncherFace launcherFace(const QString &instanceKey);

    // Longest timer the focus operations build, in minutes.
    static constexpr double maximumFocusMinutes = 120;

Q_SIGNALS:
    // Any published value or a service's data changed.
    void changed();
    void preferencesChanged();
    // A custom launcher's face changed without the preferences: its desktop
    // entry changed on disk, or its icon was drawn. changed() follows.
    void launchersChanged();
    void focusChanged();
    void nowChanged();
    void toastChanged();
    void settingsOpenChanged();
    void settingsTabChanged();

private:
    void loadPreferences();
    void loadFocus();
    void loadFocusCopies();
    void keepUnreadablePreferences(const QString &path);
    void afterPreferencesChange(LayoutOrientation before);
    void scheduleSave();
    void saveFocus();
    void saveFocusCopies();
    Result<void> writeFile(const QString &name, const QByteArray &bytes);
    // Right away, after the background write of the file that is running.
    Result<void> writeFileNow(const QString &name, const QByteArray &bytes);
    Result<void> writeBeforeQuit(const QString &name);
    // Unless an unreadable file is kept in its place; a failure has its toast.
    Result<void> writePreferencesNow();
    // Through the background writer when there is one, else right away;
    // `done` runs on the main thread while the store exists.
    void writeFileLater(const QString &name, QByteArray bytes,
                        std::function<void(VornStore &, const Result<void> &)> done = {});
    // Whether the latest write of a file reached the disk; a failed one is
    // tried again later, quietly, and once more when the store goes.
    void fileWritten(const QString &name, const Result<void> &written);
    void retryUnsavedFiles();
    bool mayRetry(const QString &name) const;
    QByteArray fileContent(const QString &name) const;
    bool mayWritePreferences();
    bool preferencesWritten(const Result<void> &written);
    void armTimer(qint64 dueUptime);
    Scheduler::TaskId later(qint64 delayMs, std::function<void(VornStore &)> task);
    void publishFocus();
    void publishFocusCopies();
    // Stops the running focus timers of widgets that are gone from every
    // page: the copies of `gone`, and the main timer when a first instance
    // of a focus widget went and none of `kept` uses it.
    void stopFocusOfGoneWidgets(const QList<WidgetKind> &gone, const QList<WidgetKind> &kept);
    bool usesMainFocus(const WidgetKind &kind) const;
    PageLayout singleRow(Board board) const;
    FocusSession stoppedFocus() const;

    const Clock &m_clock;
    Scheduler &m_scheduler;
    SoundPlayer *m_sound;
    AppLauncher *m_launcher;
    LauncherFaces m_launcherFaces;

    Preferences m_preferences;
    QMap<QString, FocusSession> m_focusCopies;
    FocusSession m_focus;
    QDateTime m_now;
    MachineSnapshot m_machine;
    QString m_hostName;
    QList<double> m_cpuHistory;
    QList<double> m_gpuHistory;
    QList<double> m_memoryHistory;
    QList<double> m_uploadHistory;
    QList<double> m_downloadHistory;
    std::optional<QString> m_toast;
    bool m_settingsOpen = false;
    SettingsTab m_settingsTab = SettingsTab::general;
    QString m_displayName = QStringLiteral("Preview");

    QString m_directory;
    IntegrationServices *m_services = nullptr;   // child
    WidgetRegistry *m_widgets = nullptr;         // child
    std::unique_ptr<MetricsSampler> m_sampler;
    BackgroundFileWriter *m_writer = nullptr;    // child; none writes right away
    std::optional<Scheduler::TaskId> m_timer;
    std::optional<Scheduler::TaskId> m_saveWork;
    std::optional<qint64> m_firstUnsavedUptime;
    // Held from an accepted change of the preferences until a write of them
    // is under way: quitting lets it be saved.
    std::optional<SaveInProgress> m_unsavedPreferences;
    std::optional<Scheduler::TaskId> m_toastWork;
    FileSystemCalls &m_files;
    // Files whose latest write failed or has not answered yet.
    QSet<QString> m_unsavedFiles;
    std::optional<Scheduler::TaskId> m_retryWork;
    // Set while an unreadable preferences file could not be moved aside:
    // nothing is written over it.
    bool m_preferencesHeld = false;
    bool m_lastSaveSucceeded = true;

    std::function<void()> m_pagesChanged;
    std::function<void()> m_orientationChanged;
    std::function<void()> m_moveToDisplay;
    std::function<void()> m_togglePreview;
};

} // namespace tavlora
