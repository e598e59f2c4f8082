#pragma once

#include "integrations/ProjectService.h"
#include "integrations/ServiceProcess.h"
#include "integrations/ShortcutFolder.h"
#include "platform/FolderChooser.h"

#include <optional>

namespace tavlora {

// Where the shortcuts come from: the program that lists and runs them, how
// it is started, and the folder its status texts send the user to.
struct ShortcutsProgram {
    QString program;
    QString folder;
    ProcessRunner runner;

    // tavlora-shortcuts beside the application over the user's folder, run
    // with the user's session around it.
    static ShortcutsProgram installed();
};

// The project service of this build: a Git working copy queried with
// /usr/bin/git, a build log read from its end, and the shortcuts listed and
// run with the shortcuts program. Keeps the two choices in "project.json".
class GitProjectService final : public ProjectService {
    Q_OBJECT
public:
    static constexpr double gitTimeout = 8.0;
    static constexpr double listTimeout = 8.0;
    static constexpr double runTimeout = ShortcutFolder::timeLimitSeconds;
    static constexpr qint64 logTailBytes = 65'536;
    // Two paths; a larger "project.json" is not ours and is not read.
    static constexpr qint64 settingsSizeLimit = 65'536;

    static inline const QString settingsFile = QStringLiteral("project.json");
    static inline const QString gitProgram = QStringLiteral("/usr/bin/git");

    // `chooser` is not owned; without one, choosing changes nothing.
    GitProjectService(const QString &folder, FolderChooser *chooser, ProcessRunner runner = &ServiceProcess::run,
                      ShortcutsProgram shortcuts = ShortcutsProgram::installed(), QObject *parent = nullptr);

    // The factory the hub uses for the shared and per-instance services.
    static ProjectServiceFactory factory(FolderChooser *chooser, ProcessRunner runner = &ServiceProcess::run,
                                         ShortcutsProgram shortcuts = ShortcutsProgram::installed());

    QJsonObject state() const override { return m_state; }
    QStringList shortcuts() const override { return m_shortcuts; }
    QString shortcutStatus() const override { return m_shortcutStatus; }
    void refresh(Done done) override;
    void loadShortcuts(Done done) override;
    void runShortcut(const QString &name, Completion done) override;
    void choose(bool log, Done done) override;

    const std::optional<QString> &project() const { return m_project; }
    const std::optional<QString> &buildLog() const { return m_buildLog; }

    // Entries of `git status --porcelain=v1 -z`; the old path of a rename
    // or copy is no entry of its own.
    static int changeCount(const QString &status);
    // The verdict of the last line that names a build result.
    static QString buildStatus(const QString &log);
    // The whole argument list of one git run: options that keep the
    // repository's own configuration from starting programs, then `own`.
    static QStringList gitArguments(const QString &project, const QStringList &own,
                                    const QStringList &filterDrivers = {});
    // Filter driver names from the output of `git config --name-only -z
    // --get-regexp`.
    static QStringList filterDriverNames(const QString &configOutput);
    // Whether those keys make the repository a partial clone, whose missing
    // objects git would otherwise fetch.
    static bool isPartialClone(const QString &configOutput);

private:
    struct Choice {
        std::optional<QString> project;
        std::optional<QString> buildLog;
        bool operator==(const Choice &) const = default;
    };
    enum class Step;
    struct Refresh;
    struct LogTail;

    static LogTail readLogTail(const QString &path);

    FolderChooser::Start chooserStart(bool log) const;

    void load();
    void save();
    Choice choice() const { return {m_project, m_buildLog}; }
    void runGit(const std::shared_ptr<Refresh> &run);
    static std::optional<QStringList> stepArguments(const Refresh &run);
    void takeStepOutput(const std::shared_ptr<Refresh> &run, const Result<QString> &result);
    void finishUnavailable(const std::shared_ptr<Refresh> &run);
    void finishRefresh(const std::shared_ptr<Refresh> &run, std::optional<QJsonObject> state);
    void readBuildLog(const std::shared_ptr<Refresh> &run);
    QJsonObject refreshedState(const Refresh &run, const LogTail &tail) const;

    QString m_settingsPath;
    FolderChooser *m_chooser;
    ProcessRunner m_runner;
    ShortcutsProgram m_shortcutsProgram;

    QJsonObject m_state{{QStringLiteral("configured"), false}};
    QStringList m_shortcuts;
    QString m_shortcutStatus;
    std::optional<QString> m_project;
    std::optional<QString> m_buildLog;
    bool m_busy = false;
    bool m_unsaved = false;   // the last save failed; the next refresh tries again
    bool m_shortcutBusy = false;
    QString m_runningShortcut;   // while a run is under way
};

} // namespace tavlora
