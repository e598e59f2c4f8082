/*
 * Runs the example widget packages and the guide's first widget end to end. Each package is
 * installed through WidgetLibrary and opened in a WebWidget over a real VornStore, whose services
 * are fakes or read folders the fixture lays out; tests drive the page by running scripts that
 * click DOM elements. AnsweringServices wraps the store's widget services and records every
 * command's outcome, so a test can wait for one. A message handler keeps the pages' "js" log lines
 * so errors can be checked. A typical test installs a package, waits for texts, clicks, waits for
 * the answer, checks side effects and ends with expectNoErrors.
 */
#include "app/VornStore.h"
#include "app/WidgetBridge.h"
#include "integrations/ActivityService.h"
#include "integrations/FakeAudio.h"
#include "integrations/FakeFolderChooser.h"
#include "integrations/GitProjectService.h"
#include "integrations/LocalAIActivityService.h"
#include "integrations/ScriptedServices.h"
#include "integrations/ShortcutFolder.h"
#include "integrations/SystemAudioService.h"
#include "integrations/TranscriptFixtures.h"
#include "settings/UpdateFakes.h"
#include "settings/WidgetLibrary.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetWebPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tavlora;
using namespace tavlora::test;

namespace {

const QString examples = QStringLiteral(TAVLORA_DOCS_DIR "/examples");

// What the pages write to their consoles, as the log gets it.
QStringList &consoleLines()
{
    // Static so the free message handler can reach it; the fixture clears it for each test.
    static QStringList lines;
    return lines;
}

// Lines from any other category are dropped here and not passed on. Every level except critical is
// recorded as "log", so a page's console.error (a critical message) becomes "error [hello] bad
// news" and console.warn becomes a "log" line.
void keepConsoleLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "js")
        consoleLines() << QStringLiteral("%1 %2").arg(type == QtCriticalMsg ? "error" : "log", message);
}

// The store's widget services, with every command's answer kept.
class AnsweringServices final : public WidgetServices {
public:
    // The change signal is forwarded so the widget, which only knows this wrapper, still hears the
    // store's updates.
    explicit AnsweringServices(VornStore &store) : m_inner(store)
    {
        connect(&m_inner, &WidgetServices::changed, this, &WidgetServices::changed);
    }
    QJsonObject snapshot(const WidgetManifest &manifest, const QString &key) override
    {
        return m_inner.snapshot(manifest, key);
    }
    WidgetStateText state(const WidgetManifest &manifest, const QString &key, bool touchMode) override
    {
        return m_inner.state(manifest, key, touchMode);
    }
    QString integrationPermission(const QString &method) const override { return m_inner.integrationPermission(method); }
    void performIntegration(const QString &method, const QJsonObject &arguments, const QString &key,
                            Completion done) override
    {
        // The outcome is recorded only when the inner completion runs, so answers grows
        // asynchronously and tests poll it with waitUntil.
        m_inner.performIntegration(method, arguments, key, [this, method, done](Result<void> outcome) {
            answers << answer(method, outcome);
            done(outcome);
        });
    }
    Result<void> performAction(const QString &method, const QJsonObject &arguments, const WidgetManifest &manifest,
                               const QString &key) override
    {
        const Result<void> outcome = m_inner.performAction(method, arguments, manifest, key);
        answers << answer(method, outcome);
        return outcome;
    }
    // Reports direct touch as off for every widget, so taps in these tests arrive only through
    // scripted clicks.
    bool directTouchEnabled() const override { return false; }

    // "method ok" or "method: error".
    QStringList answers;

private:
    // For example "storage.set ok" on success or "audio.mute: " followed by the error message on
    // failure; expectAnswered matches only the first form.
    static QString answer(const QString &method, const Result<void> &outcome)
    {
        return outcome.ok() ? QString(method + QStringLiteral(" ok"))
                            : QString(method + QStringLiteral(": ") + outcome.error().message);
    }

    StoreWidgetServices m_inner;
};

// Runs git for the test's own repository, away from the user's settings.
void git(const QString &repository, const QStringList &arguments)
{
    // The environment starts empty and holds only the variables below: HOME points at the
    // repository so no user git config is read, and GIT_CONFIG_NOSYSTEM skips the system one.
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), repository);
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    // Author and committer identities are set so "commit" succeeds without any config file.
    for (const char *who : {"AUTHOR", "COMMITTER"}) {
        environment.insert(QStringLiteral("GIT_%1_NAME").arg(who), QStringLiteral("Test"));
        environment.insert(QStringLiteral("GIT_%1_EMAIL").arg(who), QStringLiteral("test@example.invalid"));
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-C"), repository} + arguments);
    // A fatal assertion here returns from this helper; the 20-second limit keeps a stuck git from
    // hanging the test.
    ASSERT_TRUE(process.waitForFinished(20'000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
}

// The packages of docs/examples and the guide's first widget, each installed
// as a user does it (Settings → Widgets → Install…) and run in the web
// widget host, over a store whose services read what the test lays out: a
// sound server, a home folder with a Claude Code transcript, a Git project
// and a folder of shortcuts (the user's data folder is the test's own).
class WidgetExamples : public ::testing::Test {
protected:
    WidgetExamples()
    {
        // The previous handler is kept so the destructor can put it back.
        m_previousHandler = qInstallMessageHandler(keepConsoleLines);
        consoleLines().clear();
        m_dataHome = qgetenv("XDG_DATA_HOME");
        // Set before the services are built, because ShortcutFolder::forUser() below reads the
        // user data folder; the shortcut test expects its folder under data.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));

        auto system = std::make_unique<FakeAudioSystem>();
        // The audio system is moved into SystemAudioService below, so this raw pointer is how
        // tests read its recorded calls; it stays valid while the store lives.
        sound = system.get();
        // Two outputs with the first current and volume 0.42, which the audio test expects to see
        // as "Speakers" and "42 %".
        sound->current = AudioSystemState{{{1, QStringLiteral("Speakers")}, {2, QStringLiteral("Headphones")}}, 1, 0.42, false};
        // The transcript sits in a project folder whose last path part is atlas, the session name
        // the coding-agents test looks for.
        home.write(QStringLiteral(".claude/projects/-home-ana-work-atlas/5b1c.jsonl"),
                   transcriptFixture("claude-session.jsonl"));

        IntegrationServices::Services services;
        services.spotify = std::make_unique<FakeSpotify>(script);
        services.organizer = std::make_unique<FakeOrganizer>(script);
        services.activity = std::make_unique<ActivityService>(clock, QStringLiteral("127.0.0.1"));
        services.audio = std::make_unique<SystemAudioService>(std::move(system), MicrophoneFactory());
        services.ai = std::make_unique<LocalAIActivityService>(
            clock, home.path(),
            ClaudeStatusBridge(home.file(QStringLiteral("support")), home.file(QStringLiteral(".claude/settings.json")),
                               QStringLiteral(TAVLORA_JSON_FIELD)));
        services.makeProject = GitProjectService::factory(
            &chooser, &ServiceProcess::run,
            ShortcutsProgram{QStringLiteral(TAVLORA_SHORTCUTS), ShortcutFolder::forUser(), &ServiceProcess::runInSession});

        VornStore::Setup setup;
        setup.directory = support.file(QStringLiteral("Vorn"));
        setup.resources = QStringLiteral(TAVLORA_RESOURCES_DIR);
        setup.clock = &clock;
        setup.scheduler = &scheduler;
        setup.services = std::move(services);
        store = std::make_unique<VornStore>(std::move(setup));
        // Built after the store because it wraps the store's own widget services.
        widgetServices = std::make_unique<AnsweringServices>(*store);
    }

    ~WidgetExamples() override
    {
        // The widget goes first so its page stops calling services before the store they use is
        // destroyed; the environment and handler are then restored.
        widget.reset();
        store.reset();
        qputenv("XDG_DATA_HOME", m_dataHome);
        qInstallMessageHandler(m_previousHandler);
    }

    // Installs the folder through the Widgets tab and shows the package.
    void installAndShow(const QString &folder)
    {
        WidgetLibrary library(WidgetLibrary::Setup{store.get(), nullptr, &chooser, &alerts});
        // Queued before install() so the folder dialog that install opens gets this folder.
        chooser.answers.append(folder);
        // Any alert raised during install gets answer 0 without waiting for a person.
        alerts.autoAnswer = 0;
        library.install();
        // value_or turns "no error" into an empty string, so a failure prints the library's
        // message.
        ASSERT_EQ(library.error().value_or(QString()), QString());
        // The source folder is read again only to learn the package id, which names the installed
        // copy.
        const Result<WidgetPackage> source = WidgetPackage::read(folder, false);
        ASSERT_TRUE(source.ok()) << qPrintable(source.error().message);
        const QString id = source->manifest.id;
        const QString installed = store->widgets().installedDirectory() + u'/' + id + QStringLiteral(".vornwidget");
        const std::optional<WidgetPackage> package = store->widgets().package(WidgetKind{id});
        ASSERT_TRUE(package.has_value()) << qPrintable(id);
        // Confirms the store serves the installed copy under installedDirectory, not the source
        // folder.
        ASSERT_EQ(package->root, installed);

        widget = std::make_unique<WebWidget>(*package, QStringLiteral(TAVLORA_RESOURCES_DIR "/WidgetSDK"), std::nullopt,
                                             *widgetServices);
        widget->resize(420, 540);
        widget->show();
        // Readiness is polled with a 60-second limit, longer than the other waits.
        ASSERT_TRUE(waitUntil([&] { return widget->coordinator().isReady(); }, 60'000));
    }

    QString pageText() { return evaluateJson(*widget->page(), QStringLiteral("document.body.innerText")).toString(); }

    // Waits until the page shows every one of the texts.
    void expectShown(const QStringList &texts, int limitMs = 30'000)
    {
        QString shown;
        // The last text read is kept so a failure shows what the page actually displayed.
        const bool all = waitUntil([&] {
            shown = pageText();
            return std::all_of(texts.begin(), texts.end(), [&](const QString &t) { return shown.contains(t); });
        }, limitMs);
        EXPECT_TRUE(all) << "expected " << texts.join(" | ").toStdString() << "\nshown: " << shown.toStdString();
    }

    static QString quoted(const QString &selector)
    {
        // JSON-encodes a one-element array and strips the brackets, leaving an escaped JavaScript
        // string literal: #names .btn becomes "#names .btn" with its quotes, so any quote in a
        // selector cannot break the script.
        return QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    // Clicks the element the selector finds, as a tap does.
    void click(const QString &selector)
    {
        const QString script =
            QStringLiteral("(function () { var e = document.querySelector(%1); if (e) e.click(); return !!e; })()")
                .arg(quoted(selector));
        // The script returns false when no element matched, which fails here with the selector
        // named.
        ASSERT_TRUE(runScript(*widget->page(), script).toBool()) << qPrintable(selector);
    }

    // The line the selector finds shows its whole text, wrapped where it is
    // too long for the widget's width rather than cut off.
    void expectWhole(const QString &selector)
    {
        // Empty when the content fits its box; otherwise the text and both widths, or "not found",
        // so a mismatch explains itself.
        const QString script =
            QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) return 'not found';"
                           " return e.scrollWidth <= e.clientWidth ? '' : e.textContent + ': ' + e.scrollWidth"
                           " + ' px wide in ' + e.clientWidth; })()")
                .arg(quoted(selector));
        EXPECT_EQ(evaluateJson(*widget->page(), script).toString(), QString()) << qPrintable(selector);
    }

    void expectAnswered(const QString &method)
    {
        const QString ok = method + QStringLiteral(" ok");
        // answers only grows, so an earlier success for the same method satisfies this at once; a
        // test that repeats a command must clear answers first.
        EXPECT_TRUE(waitUntil([&] { return widgetServices->answers.contains(ok); }, 30'000))
            << widgetServices->answers.join('\n').toStdString();
    }

    // No script error reached the log and no command failed on the page.
    void expectNoErrors()
    {
        // Only critical js messages are recorded with the "error " prefix.
        const QStringList errors = consoleLines().filter(QRegularExpression(QStringLiteral("^error ")));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        // A shown toast means a command failed on the page; its text is returned so the failure
        // names it.
        EXPECT_EQ(evaluateJson(*widget->page(), QStringLiteral("document.querySelector('.toast.show') ? "
                                                               "document.querySelector('.toast').textContent : ''")),
                  QJsonValue(QString()));
    }

    void expectHelloWorks(const QString &folder)
    {
        installAndShow(folder);
        // The host name arrives asynchronously, and the greeting text cannot be built until it
        // does.
        ASSERT_TRUE(waitUntil([&] { return !store->hostName().isEmpty(); }));
        expectShown({QStringLiteral("Hello, ") + store->hostName(), QStringLiteral("% CPU"), QStringLiteral("Tapped 0 times")});
        click(QStringLiteral("#count"));
        expectAnswered(QStringLiteral("storage.set"));
        expectShown({QStringLiteral("Tapped 1 times")});
        expectNoErrors();
    }

    TempDir data;
    TempDir home;
    TempDir support;
    SystemClock clock;
    QtScheduler scheduler;
    Script script;
    FakeAudioSystem *sound = nullptr;
    FakeFolderChooser chooser;
    FakeAlerts alerts;
    std::unique_ptr<VornStore> store;
    std::unique_ptr<AnsweringServices> widgetServices;
    std::unique_ptr<WebWidget> widget;

private:
    // Restored in the destructor along with XDG_DATA_HOME.
    QtMessageHandler m_previousHandler = nullptr;
    // The value XDG_DATA_HOME had before the test, restored in the destructor.
    QByteArray m_dataHome;
};

// The guide's code blocks of the first widget, laid out as the files they
// are introduced as.
QString packageFromGuide(const TempDir &dir)
{
    QFile file(QStringLiteral(TAVLORA_DOCS_DIR "/widgets.md"));
    file.open(QIODevice::ReadOnly);
    const QString guide = QString::fromUtf8(file.readAll());
    // Matches an inline-code file name ending in json, html, css or js, then the rest of that line
    // up to a colon, a blank line and a fenced block with a language tag. For example
    // "`manifest.json` …:" followed by a json fence writes guide.vornwidget/manifest.json holding
    // the block's body plus a newline.
    static const QRegularExpression block(
        QStringLiteral("`([\\w.-]+\\.(?:json|html|css|js))`[^`\\n]*:\\n\\n```\\w+\\n(.*?)\\n```"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(guide); it.hasNext();) {
        const auto match = it.next();
        dir.write(QStringLiteral("guide.vornwidget/") + match.captured(1), match.captured(2).toUtf8() + '\n');
    }
    return dir.file(QStringLiteral("guide.vornwidget"));
}

} // namespace

TEST_F(WidgetExamples, HelloShowsTheMachineAndCountsTaps)
{
    expectHelloWorks(examples + QStringLiteral("/hello.vornwidget"));
}

// What an author copies from the guide's first section is a widget that
// works as it is.
TEST_F(WidgetExamples, TheGuidesFirstWidgetWorksAsWritten)
{
    // Kept for the whole test so the package folder outlives the widget shown from it.
    const TempDir dir;
    const QString folder = packageFromGuide(dir);
    // Guards against the pattern finding nothing in the guide, which would otherwise fail later
    // with a less clear message.
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/manifest.json")));
    expectHelloWorks(folder);
}

TEST_F(WidgetExamples, AudioOutputShowsTheOutputAndMutesIt)
{
    installAndShow(examples + QStringLiteral("/audio-output.vornwidget"));
    expectShown({QStringLiteral("Speakers"), QStringLiteral("42 %"), QStringLiteral("Sound on"), QStringLiteral("Mute")});
    click(QStringLiteral("#mute"));
    expectAnswered(QStringLiteral("audio.mute"));
    EXPECT_TRUE(sound->calls.contains(QStringLiteral("mute 1 1"))) << sound->calls.join('\n').toStdString();
    expectShown({QStringLiteral("Muted"), QStringLiteral("Unmute")});
    expectNoErrors();
}

// The sessions show; connecting points Claude Code's status line at
// Tavlora's script and keeps the user's own.
TEST_F(WidgetExamples, CodingAgentsListsTheSessionsAndConnectsClaudeCode)
{
    const QJsonObject own{{"type", "command"}, {"command", "my-status"}};
    // The user's own status line is written before install, so connecting has something to keep.
    home.write(QStringLiteral(".claude/settings.json"), QJsonDocument(QJsonObject{{"statusLine", own}}).toJson());
    installAndShow(examples + QStringLiteral("/coding-agents.vornwidget"));
    expectShown({QStringLiteral("atlas"), QStringLiteral("Claude Code · claude-opus-4-1"),
                 QStringLiteral("Connect Claude Code")});
    expectWhole(QStringLiteral(".sessions .status"));
    click(QStringLiteral("#connect"));
    expectAnswered(QStringLiteral("ai.connectClaude"));
    expectShown({QStringLiteral("Claude Code connected"), QStringLiteral("atlas")});
    const QJsonObject settings = QJsonDocument::fromJson(home.read(QStringLiteral(".claude/settings.json"))).object();
    EXPECT_TRUE(settings["statusLine"].toObject()["command"].toString().contains(QStringLiteral("claude-status.sh")));
    // The user's command moves into the chain script that Tavlora's status script runs.
    EXPECT_EQ(home.read(QStringLiteral("support/claude-status-chain.sh")), QByteArray("my-status\n"));
    expectNoErrors();
}

// The project chosen, then its build log: the log's verdict shows.
TEST_F(WidgetExamples, GitProjectShowsTheChosenProjectAndItsBuildVerdict)
{
    const QString repository = support.write(QStringLiteral("atlas/a.txt"), "alpha\n");
    // repository is the path of a.txt, so its parent folder, atlas, is the project.
    const QString folder = QFileInfo(repository).absolutePath();
    git(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(folder, {QStringLiteral("add"), QStringLiteral(".")});
    git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("First commit")});
    // Written after the commit, so the project has exactly one change, the "1" checked below.
    support.write(QStringLiteral("atlas/b.txt"), "beta\n");

    installAndShow(examples + QStringLiteral("/git-project.vornwidget"));
    expectShown({QStringLiteral("No project chosen"), QStringLiteral("Choose Project…")});
    // A build log belongs to a project: not chosen before one.
    EXPECT_EQ(evaluateJson(*widget->page(), QStringLiteral("document.getElementById('choose-log').disabled")),
              QJsonValue(true));
    // Queued before the click so the choose dialog gets this folder.
    chooser.answers.append(folder);
    click(QStringLiteral("#choose"));
    expectAnswered(QStringLiteral("project.choose"));
    expectShown({QStringLiteral("atlas"), QStringLiteral("main"), QStringLiteral("First commit"),
                 QStringLiteral("No build log selected"), QStringLiteral("Choose Build Log…")});
    expectWhole(QStringLiteral("#build"));
    EXPECT_EQ(evaluateJson(*widget->page(), QStringLiteral("document.getElementById('changes').textContent")),
              QJsonValue(QStringLiteral("1")));

    // The log ends in "Build succeeded", which the widget shows as "Succeeded".
    const QString log = support.write(QStringLiteral("logs/nightly.log"), "Compiling…\nBuild succeeded\n");
    chooser.answers.append(log);
    click(QStringLiteral("#choose-log"));
    expectAnswered(QStringLiteral("project.buildLog"));
    expectShown({QStringLiteral("Succeeded"), QStringLiteral("nightly.log"), QStringLiteral("First commit")});
    expectWhole(QStringLiteral("#build"));
    expectNoErrors();
}

// A fresh data folder has no Shortcuts folder: the widget's first listing
// makes it and says what to do; a script put there is listed on Refresh and
// runs on a tap.
TEST_F(WidgetExamples, ShortcutRunnerListsAndRunsTheUsersShortcuts)
{
    const QString folder = data.file(QStringLiteral("Vorn/Shortcuts"));
    // The folder must not exist yet, so the first listing is the one that makes it.
    ASSERT_FALSE(QFileInfo::exists(folder));
    installAndShow(examples + QStringLiteral("/shortcut-runner.vornwidget"));
    expectAnswered(QStringLiteral("automations.refresh"));
    expectShown({QStringLiteral("Create a shortcut (an executable file) in ") + folder});
    expectWhole(QStringLiteral("#status"));

    const QString ran = data.file(QStringLiteral("ran"));
    data.write(QStringLiteral("Vorn/Shortcuts/Backup"), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(ran).toUtf8());
    // Owner-only execute permission is enough for the script to count as a shortcut and run.
    QFile::setPermissions(folder + QStringLiteral("/Backup"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The first refresh already recorded "automations.refresh ok", so without clearing, the wait
    // below would pass before the new refresh answers.
    widgetServices->answers.clear();
    click(QStringLiteral("#refresh"));
    expectAnswered(QStringLiteral("automations.refresh"));
    expectShown({QStringLiteral("Backup"), QStringLiteral("Ready")});

    click(QStringLiteral("#names .btn"));
    expectAnswered(QStringLiteral("automations.run"));
    expectShown({QStringLiteral("Finished Backup")});
    // The script touches this file, so its presence proves the shortcut really ran.
    EXPECT_TRUE(QFileInfo::exists(ran));
    expectNoErrors();
}

// console.log reaches the log as warnings and errors do, named after the
// widget and where it was written.
TEST_F(WidgetExamples, WhatAPageLogsReachesTheLog)
{
    installAndShow(examples + QStringLiteral("/hello.vornwidget"));
    runScript(*widget->page(), QStringLiteral("console.log('plain note'); console.error('bad news'); true"));
    // Two lines are awaited, one for each console call in the script.
    EXPECT_TRUE(waitUntil([] { return consoleLines().size() >= 2; }));
    const QString lines = consoleLines().join(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("log [hello] plain note"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("error [hello] bad news"))) << lines.toStdString();
    // The formatter is also checked directly: widget name in brackets, the message, then the file
    // name taken from the URL with its line number.
    EXPECT_EQ(widgetConsoleLine(QStringLiteral("hello"), QStringLiteral("Uncaught ReferenceError: x is not defined"),
                                QStringLiteral("vorn-widget://widget/hello.js"), 12),
              QStringLiteral("[hello] Uncaught ReferenceError: x is not defined (hello.js:12)"));
}
