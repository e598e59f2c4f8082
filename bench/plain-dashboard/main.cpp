// A plain QtWebEngine program showing widget pages in a grid and pushing each
// a state once a second, the way a page would be fed without Tavlora: one
// QWebEngineView per page in the default profile, a runJavaScript call of the
// SDK's update entry per push. The side-by-side benchmark runs it beside the
// dashboard.
//
// Usage: plain_dashboard PAGES.json [--unchanged] [--columns 6] [--size 1600x450] [--position 0,720] [--zoom 1]
// PAGES.json: {"widgets": [{"page": "/abs/index.html", "states": "/abs/states.jsonl"}, ...]}
// A states file holds one state (a JSON object) a line. Each tick pushes a
// page its next state (its first one again and again with --unchanged),
// read from the file then, so the states take no memory here. Prints
// "loaded N" once every page has loaded. --zoom sets each page's zoom factor,
// so pages lay out as they do at the dashboard's scale.
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Page {
    QWebEngineView *view = nullptr;
    std::unique_ptr<QFile> states;
    QList<qint64> lineStarts;
    qsizetype next = 0;
    bool loaded = false;

    bool open(const QString &path, bool firstOnly)
    {
        states = std::make_unique<QFile>(path);
        if (!states->open(QIODevice::ReadOnly))
            return false;
        while (!states->atEnd()) {
            const qint64 start = states->pos();
            if (states->readLine().trimmed().isEmpty())
                continue;
            lineStarts.append(start);
            if (firstOnly)
                break;
        }
        return !lineStarts.isEmpty();
    }

    QString nextScript()
    {
        states->seek(lineStarts.at(next));
        next = (next + 1) % lineStarts.size();
        return "Vorn._update(" + QString::fromUtf8(states->readLine().trimmed()) + ");";
    }
};

QString argumentAfter(const QStringList &arguments, const QString &name, const QString &fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: plain_dashboard PAGES.json [--unchanged] [--columns N] [--size WxH] "
                             "[--position X,Y] [--zoom Z]\n");
        return 1;
    }
    QFile file(arguments.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    const QJsonArray widgets = QJsonDocument::fromJson(file.readAll()).object().value("widgets").toArray();
    file.close();
    if (widgets.isEmpty()) {
        std::fprintf(stderr, "no widgets in %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    const bool unchanged = arguments.contains("--unchanged");
    const int columns = qMax(1, argumentAfter(arguments, "--columns", "6").toInt());
    const QStringList size = argumentAfter(arguments, "--size", "1600x450").split('x');
    const QStringList position = argumentAfter(arguments, "--position", "0,0").split(',');
    const double zoom = argumentAfter(arguments, "--zoom", "1").toDouble();

    QWidget window;
    window.setWindowTitle("Plain dashboard");
    auto *grid = new QGridLayout(&window);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    window.setStyleSheet("background: black");

    std::vector<Page> pages(widgets.size());
    int loaded = 0;
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        const QJsonObject widget = widgets.at(i).toObject();
        Page &page = pages[i];
        if (!page.open(widget.value("states").toString(), unchanged)) {
            std::fprintf(stderr, "no states in %s\n", qPrintable(widget.value("states").toString()));
            return 1;
        }
        page.view = new QWebEngineView(&window);
        page.view->page()->setBackgroundColor(Qt::transparent);
        QObject::connect(page.view, &QWebEngineView::loadFinished, &app, [&page, &loaded, &pages, zoom](bool ok) {
            if (page.loaded || !ok)
                return;
            if (zoom > 0)
                page.view->setZoomFactor(zoom);   // a zoom set before the load would not outlive it
            page.loaded = true;
            if (++loaded == int(pages.size())) {
                std::printf("loaded %d\n", loaded);
                std::fflush(stdout);
            }
        });
        page.view->load(QUrl::fromLocalFile(widget.value("page").toString()));
        grid->addWidget(page.view, int(i) / columns, int(i) % columns);
    }

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&pages] {
        for (Page &page : pages) {
            if (page.loaded)
                page.view->page()->runJavaScript(page.nextScript());
        }
    });
    tick.start(1000);

    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.move(position.value(0).toInt(), position.value(1).toInt());
    window.show();
    return app.exec();
}
