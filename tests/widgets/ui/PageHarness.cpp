#include "PageHarness.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace tavlora::test {

namespace {

const QString kStub = QStringLiteral(
    "window.__posted = [];"
    "window.webkit = {messageHandlers: {vorn: {postMessage: function (b) {"
    "  window.__posted.push(JSON.parse(JSON.stringify(b))); }}}};");

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Serves a package folder and the SDK folder the way the product's widget
// scheme does: files below their root only, the policy before HTML files.
class TestSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    TestSchemeHandler(QString package, QString sdk, QStringList origins, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent), m_package(std::move(package)), m_sdk(std::move(sdk)),
          m_origins(std::move(origins)) {}

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        if (url.host() != QLatin1String("widget")) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        QString path = url.path(QUrl::FullyDecoded).mid(1);
        QString root = m_package;
        if (path.startsWith(QLatin1String("_vorn/"))) {
            root = m_sdk;
            path = path.mid(6);
        }
        const QString rootPath = QDir(root).canonicalPath();
        const QString file = QFileInfo(QDir(rootPath).filePath(path)).canonicalFilePath();
        if (path.isEmpty() || path.contains(QLatin1String("..")) || file.isEmpty()
            || !file.startsWith(rootPath + QLatin1Char('/'))) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QByteArray body = f.readAll();
        QByteArray mime = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toUtf8();
        if (QFileInfo(file).suffix().toLower() == QLatin1String("html")) {
            const QString prefix = QStringLiteral("<!doctype html><meta http-equiv=\"Content-Security-Policy\" content=\"")
                + PageHarness::policy(m_origins) + QStringLiteral("\">");
            body.prepend(prefix.toUtf8());
            mime = "text/html";
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(body);
        job->reply(mime, buffer);
    }

private:
    QString m_package;
    QString m_sdk;
    QStringList m_origins;
};

class RecordingPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList errors;
    QStringList messages;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        const QString text = message + QStringLiteral(" (") + source + QLatin1Char(':') + QString::number(line)
            + QLatin1Char(')');
        messages << text;
        if (level == ErrorMessageLevel)
            errors << text;
    }
};

} // namespace

struct PageHarness::Private {
    Options options;
    QWebEngineProfile *profile = nullptr;
    RecordingPage *page = nullptr;
    QWebEngineView *view = nullptr;
};

PageHarness::PageHarness(const Options &options) : d(std::make_unique<Private>())
{
    d->options = options;
    d->profile = new QWebEngineProfile();
    if (!options.packageFolder.isEmpty()) {
        d->profile->installUrlSchemeHandler(
            "vorn-widget", new TestSchemeHandler(options.packageFolder, sdkFolder(), options.networkOrigins, d->profile));
    }
    d->page = new RecordingPage(d->profile);
    d->view = new QWebEngineView();
    d->view->setPage(d->page);
    d->view->resize(options.width, options.height);
    d->view->show();

    auto addScript = [this](const QString &name, const QString &source) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        d->page->scripts().insert(script);
    };
    const QString sdk = readText(sdkFolder() + QStringLiteral("/vorn.js"));
    if (options.stubBeforeSdk) {
        addScript(QStringLiteral("bridge"), kStub);
        addScript(QStringLiteral("sdk"), sdk);
    } else {
        addScript(QStringLiteral("sdk"), sdk);
        addScript(QStringLiteral("bridge"), QStringLiteral("setTimeout(function () {") + kStub + QStringLiteral("}, 200);"));
    }
}

PageHarness::~PageHarness()
{
    delete d->view;
    delete d->page;
    delete d->profile;
}

QString PageHarness::sdkFolder()
{
    return QStringLiteral(TAVLORA_RESOURCES_DIR) + QStringLiteral("/WidgetSDK");
}

QString PageHarness::policy(const QStringList &networkOrigins)
{
    const QString origins = networkOrigins.join(QLatin1Char(' '));
    const QString connect = origins.isEmpty() ? QStringLiteral("'none'") : origins;
    return QStringLiteral("default-src 'none'; script-src vorn-widget:; style-src vorn-widget: 'unsafe-inline'; "
                          "img-src vorn-widget: data: ")
        + origins + QStringLiteral("; font-src vorn-widget:; connect-src ") + connect
        + QStringLiteral("; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'");
}

bool PageHarness::load(const QUrl &url)
{
    bool finished = false;
    bool ok = false;
    auto connection = QObject::connect(d->page, &QWebEnginePage::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    d->page->load(url);
    waitFor([&] { return finished; }, 20000);
    QObject::disconnect(connection);
    return ok;
}

bool PageHarness::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QVariant PageHarness::eval(const QString &script)
{
    bool done = false;
    QVariant result;
    d->page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitFor([&] { return done; });
    return result;
}

QJsonValue PageHarness::evalJson(const QString &expression)
{
    const QString json = eval(QStringLiteral("JSON.stringify(") + expression + QStringLiteral(")")).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(json).toUtf8());
    return doc.array().isEmpty() ? QJsonValue() : doc.array().at(0);
}

QList<QJsonObject> PageHarness::posted()
{
    QList<QJsonObject> out;
    const QJsonArray all = evalJson(QStringLiteral("window.__posted || []")).toArray();
    for (const QJsonValue &v : all)
        out << v.toObject();
    return out;
}

QJsonObject PageHarness::waitForPosted(const QString &type, int timeoutMs)
{
    QJsonObject found;
    waitFor(
        [&] {
            const auto all = posted();
            for (auto it = all.rbegin(); it != all.rend(); ++it) {
                if (it->value(QStringLiteral("type")).toString() == type) {
                    found = *it;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

void PageHarness::update(const QJsonObject &state)
{
    const QString json = QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    eval(QStringLiteral("Vorn._update(") + json + QStringLiteral(")"));
}

QStringList PageHarness::consoleErrors() const { return d->page->errors; }
QStringList PageHarness::consoleMessages() const { return d->page->messages; }

void PageHarness::resize(int width, int height)
{
    d->view->resize(width, height);
}

QImage PageHarness::grab()
{
    return d->view->grab().toImage();
}

QWebEnginePage *PageHarness::page() const { return d->page; }

} // namespace tavlora::test
