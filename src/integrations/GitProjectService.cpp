#include "integrations/GitProjectService.h"

#include "integrations/ShortcutFolder.h"
#include "integrations/TextRules.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFileOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tavlora {

namespace {

QString unavailableText()
{
    return QStringLiteral("Project unavailable or not a Git repository");
}

QString shortcutsIdleText()
{
    return QStringLiteral("Refresh to load your shortcuts");
}

// A folder as a user would type it: the home folder as "~".
QString shownFolder(const QString &folder)
{
    const QString home = QDir::homePath();
    if (home != QLatin1String("/") && (folder == home || folder.startsWith(home + u'/')))
        return u'~' + folder.mid(home.size());
    return folder;
}

} // namespace

// The end of a build log: at most the last logTailBytes of a regular file.
struct GitProjectService::LogTail {
    bool opened = false;
    QByteArray bytes;
    std::optional<qint64> modifiedMs;
};

GitProjectService::LogTail GitProjectService::readLogTail(const QString &path)
{
    LogTail tail;
    // Only a regular file, opened without blocking: a FIFO would wait for a
    // writer, a device such as /dev/zero would never end.
    const Result<std::unique_ptr<QFile>> opened = openRegularFile(path, FileLinks::FollowToRegularFile);
    if (!opened)
        return tail;
    QFile &file = **opened;
    tail.opened = true;
    const qint64 size = std::max<qint64>(file.size(), 0);
    file.seek(std::max<qint64>(size - logTailBytes, 0));
    // A log that grows while it is read gives no more than the tail.
    tail.bytes = file.read(logTailBytes);
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    if (modified.isValid())
        tail.modifiedMs = modified.toMSecsSinceEpoch();
    return tail;
}

// One refresh: the choice it reads, the runs made so far and their output.
// The queries of a refresh, in the order they run.
enum class GitProjectService::Step { branch, filterDrivers, status, lastCommit };

struct GitProjectService::Refresh {
    Choice choice;
    Done done;
    Step step = Step::branch;
    QStringList filterDrivers;
    bool partialClone = false;
    QString branch;
    QString status;
    QString commit;
};

ShortcutsProgram ShortcutsProgram::installed()
{
    return {helperProgram(QStringLiteral("tavlora-shortcuts")), ShortcutFolder::forUser(),
            &ServiceProcess::runInSession};
}

GitProjectService::GitProjectService(const QString &folder, FolderChooser *chooser, ProcessRunner runner,
                                     ShortcutsProgram shortcuts, QObject *parent)
    : ProjectService(parent)
    , m_settingsPath(QDir(folder).filePath(settingsFile))
    , m_chooser(chooser)
    , m_runner(std::move(runner))
    , m_shortcutsProgram(std::move(shortcuts))
    , m_shortcutStatus(shortcutsIdleText())
{
    load();
    // A chosen project is named at once; what Git says of it follows with
    // its first read, so a widget never sees it as not chosen.
    if (m_project)
        m_state = {{QStringLiteral("configured"), true}, {QStringLiteral("name"), lastPathComponent(*m_project)}};
}

ProjectServiceFactory GitProjectService::factory(FolderChooser *chooser, ProcessRunner runner,
                                                 ShortcutsProgram shortcuts)
{
    return [chooser, runner = std::move(runner),
            shortcuts = std::move(shortcuts)](const QString &folder) -> std::unique_ptr<ProjectService> {
        return std::make_unique<GitProjectService>(folder, chooser, runner, shortcuts);
    };
}

// MARK: Settings

void GitProjectService::load()
{
    const Result<BoundedFile> file = readRegularFile(m_settingsPath, settingsSizeLimit);
    if (!file || file->tooLarge)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file->bytes);
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return;
    }
    if (object.contains(QStringLiteral("project")))
        m_project = object.value(QStringLiteral("project")).toString();
    if (object.contains(QStringLiteral("buildLog")))
        m_buildLog = object.value(QStringLiteral("buildLog")).toString();
}

void GitProjectService::save()
{
    QJsonObject object;
    if (m_project)
        object.insert(QStringLiteral("project"), *m_project);
    if (m_buildLog)
        object.insert(QStringLiteral("buildLog"), *m_buildLog);
    // Failures are not reported: the choices in memory stay in force, and
    // the next refresh writes them again (a full disk may have room by then).
    const QString folder = QFileInfo(m_settingsPath).absolutePath();
    m_unsaved = !QDir().mkpath(folder) || !writePrivateFile(m_settingsPath, QJsonDocument(object).toJson());
}

// MARK: Pure rules

int GitProjectService::changeCount(const QString &status)
{
    const QStringList pieces = status.split(QChar(u'\0'), Qt::SkipEmptyParts);
    int count = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        ++count;
        const QString letters = pieces[i].left(2);
        if (letters.contains(u'R') || letters.contains(u'C'))
            ++i;   // the old path of a rename or copy
    }
    return count;
}

QString GitProjectService::buildStatus(const QString &log)
{
    struct Rule {
        const char *pattern;
        const char *verdict;
    };
    static const Rule rules[] = {
        {"build failed", "Failed"},       {"build failure", "Failed"},      {"error:", "Failed"},
        {"build succeeded", "Succeeded"}, {"build complete!", "Succeeded"}, {"build success", "Succeeded"},
    };
    // Lines end at a line feed; the carriage return of a CRLF log is no part
    // of its line, so such a log splits into lines like any other.
    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        QString text = *line;
        if (text.endsWith(u'\r'))
            text.chop(1);
        if (text.isEmpty())
            continue;
        const QString lower = text.toLower();
        for (const Rule &rule : rules) {
            if (lower.contains(QLatin1String(rule.pattern)))
                return QString::fromLatin1(rule.verdict);
        }
    }
    return QStringLiteral("No result found in log");
}

QStringList GitProjectService::gitArguments(const QString &project, const QStringList &own,
                                            const QStringList &filterDrivers)
{
    // Reading a repository must not start programs its configuration names:
    // no file-system monitor, pager, hooks or signature check, no content
    // filter while status compares files, and no transport at all, so a
    // partial clone never fetches what it left out (its upload-pack is the
    // repository's to name). The environment turns lazy fetching off too;
    // the transports stay off where git does not know that setting. A
    // protocol's own setting outranks the general one, so each is named.
    QStringList arguments = {QStringLiteral("--no-optional-locks"),
                             QStringLiteral("-c"),
                             QStringLiteral("core.fsmonitor=false"),
                             QStringLiteral("-C"),
                             project,
                             QStringLiteral("--no-pager"),
                             QStringLiteral("-c"),
                             QStringLiteral("core.pager=cat"),
                             QStringLiteral("-c"),
                             QStringLiteral("core.hooksPath=/dev/null"),
                             QStringLiteral("-c"),
                             QStringLiteral("log.showSignature=false"),
                             QStringLiteral("-c"),
                             QStringLiteral("protocol.allow=never")};
    for (const char *protocol : {"file", "git", "ssh", "http", "https", "ftp", "ftps", "ext"})
        arguments << QStringLiteral("-c") << QStringLiteral("protocol.%1.allow=never").arg(QLatin1String(protocol));
    for (const QString &driver : filterDrivers) {
        for (const char *key : {"clean", "smudge", "process"})
            arguments << QStringLiteral("-c") << QStringLiteral("filter.%1.%2=").arg(driver, QLatin1String(key));
        arguments << QStringLiteral("-c") << QStringLiteral("filter.%1.required=false").arg(driver);
    }
    return arguments + own;
}

bool GitProjectService::isPartialClone(const QString &configOutput)
{
    for (const QString &key : configOutput.split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        const QString name = key.trimmed().toLower();
        if (name == QLatin1String("extensions.partialclone")
            || (name.startsWith(QLatin1String("remote.")) && name.endsWith(QLatin1String(".promisor"))))
            return true;
    }
    return false;
}

QStringList GitProjectService::filterDriverNames(const QString &configOutput)
{
    QStringList names;
    for (const QString &key : configOutput.split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        const QString trimmed = key.trimmed();
        const qsizetype last = trimmed.lastIndexOf(u'.');
        if (!trimmed.startsWith(QLatin1String("filter.")) || last <= 7)
            continue;
        const QString name = trimmed.mid(7, last - 7);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

// MARK: Refresh

void GitProjectService::refresh(Done done)
{
    if (m_unsaved)
        save();
    if (!m_project || m_busy) {
        finish(done);
        return;
    }
    m_busy = true;
    auto run = std::make_shared<Refresh>();
    run->choice = choice();
    run->done = std::move(done);
    runGit(run);
}

// The queries one after the other: the branch, the filter drivers the
// status run must switch off, the status, the last commit.
void GitProjectService::runGit(const std::shared_ptr<Refresh> &run)
{
    const std::optional<QStringList> own = stepArguments(*run);
    if (!own) {
        finishUnavailable(run);
        return;
    }
    m_runner(gitProgram, gitArguments(*run->choice.project, *own, run->filterDrivers), gitTimeout)
        .then(this, [this, run](Result<QString> result) { takeStepOutput(run, result); });
}

// The git arguments of the refresh's current step; none when it cannot run.
std::optional<QStringList> GitProjectService::stepArguments(const Refresh &run)
{
    switch (run.step) {
    case Step::branch:
        return QStringList{QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")};
    case Step::filterDrivers:
        return QStringList{QStringLiteral("config"), QStringLiteral("--name-only"), QStringLiteral("-z"),
                           QStringLiteral("--get-regexp"),
                           QStringLiteral("^filter\\.|^extensions\\.partialclone$|^remote\\..*\\.promisor$")};
    case Step::status: {
        // A driver name with "=" cannot be switched off on the command line.
        for (const QString &driver : run.filterDrivers) {
            if (driver.contains(u'=') || driver.contains(u'\n'))
                return std::nullopt;
        }
        // Submodules are compared by their recorded commit only: looking
        // into their work trees would start git inside them, under their
        // own configuration.
        QStringList own{QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z"),
                        QStringLiteral("--ignore-submodules=dirty")};
        // Rename detection compares contents, which a partial clone may not
        // hold: there a rename counts as a removal and an addition.
        if (run.partialClone)
            own << QStringLiteral("--no-renames");
        return own;
    }
    case Step::lastCommit:
        break;
    }
    return QStringList{QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%h %s"),
                       QStringLiteral("--no-show-signature"), QStringLiteral("--no-ext-diff"),
                       QStringLiteral("--no-textconv")};
}

void GitProjectService::takeStepOutput(const std::shared_ptr<Refresh> &run, const Result<QString> &result)
{
    if (run->step == Step::filterDrivers) {
        // No filter configured is a failed lookup too.
        if (result.ok()) {
            run->filterDrivers = filterDriverNames(result.value());
            run->partialClone = isPartialClone(result.value());
        }
        run->step = Step::status;
        runGit(run);
        return;
    }
    if (!result.ok()) {
        finishUnavailable(run);
        return;
    }
    switch (run->step) {
    case Step::branch:
        run->branch = result.value().trimmed();
        run->step = Step::filterDrivers;
        break;
    case Step::status:
        run->status = result.value();
        run->step = Step::lastCommit;
        break;
    case Step::filterDrivers:
    case Step::lastCommit:
        run->commit = result.value().trimmed();
        readBuildLog(run);
        return;
    }
    runGit(run);
}

void GitProjectService::finishUnavailable(const std::shared_ptr<Refresh> &run)
{
    finishRefresh(run, QJsonObject{{QStringLiteral("configured"), true},
                                   {QStringLiteral("name"), lastPathComponent(*run->choice.project)},
                                   {QStringLiteral("error"), unavailableText()}});
}

// The log may sit on a slow or network disk: read off the main thread.
void GitProjectService::readBuildLog(const std::shared_ptr<Refresh> &run)
{
    if (!run->choice.buildLog) {
        finishRefresh(run, refreshedState(*run, {}));
        return;
    }
    QtConcurrent::run(&GitProjectService::readLogTail, *run->choice.buildLog)
        .then(this, [this, run](const LogTail &tail) { finishRefresh(run, refreshedState(*run, tail)); });
}

QJsonObject GitProjectService::refreshedState(const Refresh &run, const LogTail &tail) const
{
    QJsonObject state{{QStringLiteral("configured"), true},
                      {QStringLiteral("name"), lastPathComponent(*run.choice.project)},
                      {QStringLiteral("branch"), run.branch},
                      {QStringLiteral("commit"), run.commit},
                      {QStringLiteral("changes"), changeCount(run.status)},
                      {QStringLiteral("build"), QStringLiteral("No build log selected")}};
    if (!run.choice.buildLog || !tail.opened)
        return state;
    // An empty log has no verdict yet: it counts as nothing read.
    if (!tail.bytes.isEmpty()) {
        // The tail may begin inside a character; invalid bytes become
        // replacement characters.
        state.insert(QStringLiteral("build"), buildStatus(QString::fromUtf8(tail.bytes)));
        state.insert(QStringLiteral("log"), lastPathComponent(*run.choice.buildLog));
    }
    if (tail.modifiedMs)
        state.insert(QStringLiteral("buildUpdated"), double(*tail.modifiedMs));
    return state;
}

void GitProjectService::finishRefresh(const std::shared_ptr<Refresh> &run, std::optional<QJsonObject> state)
{
    m_busy = false;
    // A refresh that read an earlier choice must not show it: the choice
    // changed while git ran, so read the current one instead.
    if (run->choice != choice()) {
        refresh(std::move(run->done));
        return;
    }
    if (state)
        m_state = *state;
    Q_EMIT changed();
    finish(run->done);
}

// MARK: Shortcuts

void GitProjectService::loadShortcuts(Done done)
{
    if (m_shortcutBusy) {
        finish(done);
        return;
    }
    m_shortcutBusy = true;
    m_shortcutsProgram.runner(m_shortcutsProgram.program, {QStringLiteral("list")}, listTimeout)
        .then(this, [this, done = std::move(done)](Result<QString> result) {
            const QString folder = shownFolder(m_shortcutsProgram.folder);
            if (!result.ok()) {
                m_shortcutStatus = QStringLiteral("Couldn’t read your shortcuts. Check %1 and try Refresh.").arg(folder);
            } else {
                QStringList names = result.value().split(u'\n', Qt::SkipEmptyParts);
                std::stable_sort(names.begin(), names.end(), codePointLess);
                m_shortcuts = names;
                m_shortcutStatus = names.isEmpty()
                    ? QStringLiteral("Create a shortcut (an executable file) in %1 first").arg(folder)
                    : QStringLiteral("Ready");
            }
            Q_EMIT changed();
            m_shortcutBusy = false;
            finish(done);
        });
}

void GitProjectService::runShortcut(const QString &name, Completion done)
{
    if (!m_shortcuts.contains(name)) {
        finish(done, Error{QStringLiteral("Refresh and choose an available shortcut")});
        return;
    }
    // One listing or run at a time; the name is fine, only the moment is not.
    if (m_shortcutBusy) {
        finish(done, Error{m_runningShortcut.isEmpty()
                                     ? QStringLiteral("Your shortcuts are being listed. Try again in a moment.")
                                     : QStringLiteral("%1 is still running. Try again when it has finished.")
                                           .arg(m_runningShortcut)});
        return;
    }
    m_shortcutBusy = true;
    m_runningShortcut = name;
    m_shortcutStatus = QStringLiteral("Running ") + name + QStringLiteral("…");
    Q_EMIT changed();
    m_shortcutsProgram.runner(m_shortcutsProgram.program, {QStringLiteral("run"), name}, runTimeout)
        .then(this, [this, name, done = std::move(done)](Result<QString> result) {
            m_shortcutStatus = result.ok() ? QStringLiteral("Finished ") + name
                                           : QStringLiteral("Shortcut failed or exceeded two minutes");
            m_shortcutBusy = false;
            m_runningShortcut.clear();
            Q_EMIT changed();
            finish(done, result.ok() ? Result<void>() : Result<void>(result.error()));
        });
}

// MARK: Choosing

// A build log is looked for in its project; another project beside the
// chosen one. Before any choice, in the home folder.
FolderChooser::Start GitProjectService::chooserStart(bool log) const
{
    if (!m_project)
        return {QDir::homePath(), {}};
    if (log)
        return {*m_project, {}};
    return {QFileInfo(*m_project).absolutePath(), {}};
}

void GitProjectService::choose(bool log, Done done)
{
    if (!m_chooser) {
        finish(done);
        return;
    }
    const QString title = log ? QStringLiteral("Choose a build log") : QStringLiteral("Choose a Git project");
    m_chooser->choose(title, log ? FolderChooser::Pick::file : FolderChooser::Pick::folder, chooserStart(log),
                      [self = QPointer<GitProjectService>(this), log, done = std::move(done)](
                          std::optional<QString> path) {
                          if (!self || !path || path->isEmpty()) {
                              finish(done);
                              return;
                          }
                          if (log) {
                              self->m_buildLog = *path;
                          } else {
                              self->m_project = *path;
                              self->m_buildLog.reset();
                          }
                          self->save();
                          self->refresh(done);
                      });
}

} // namespace tavlora
