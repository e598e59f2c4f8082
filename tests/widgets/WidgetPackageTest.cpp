/*
 * Tests reading and validating widget package folders. It covers manifest rules and their exact
 * messages, size and count limits at their edges, refusal of symbolic links inside a package or as
 * the package, error kinds for file system and decoding failures, and resolution of resource paths
 * against a package root. Most cases start from validManifest, change one field or file through a
 * small function, and write the package into a fresh TempDir with writePackage. They then compare
 * the result of WidgetPackage::read or WidgetPackage::resource with an expected Error built from
 * the shared messages.
 */
#include "widgets/WidgetPackage.h"

#include "support/PackageFixture.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Messages are compared whole through Error equality, so any wording change in the reader must be
// matched here.
const QString invalidPath = QStringLiteral("Invalid resource path");
const QString outside = QStringLiteral("Resource is outside package");
const QString noLinks = QStringLiteral("Symbolic links are not allowed");
const QString tooBig = QStringLiteral("Package exceeds 10 MB or 250 files");
const QString badOrigin =
    QStringLiteral("Network origins must be explicit HTTPS origins with the network permission");
const QString badWidth = QStringLiteral("Widget widths must be between 220 and 1100");
const QString badEntry = QStringLiteral("Entry must be an existing HTML file");
const QString badIdentity = QStringLiteral("Invalid widget identity");
const QString badCategory = QStringLiteral("Category must contain 1–40 characters");

// change edits a copy of the valid manifest before it is written; an empty expected means the
// package must be read without error.
struct ManifestCase {
    const char *label;
    std::function<void(QJsonObject &)> change;
    QString expected;   // empty: the package is valid
};

QJsonArray strings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// The key pointer is captured by value, so the text it points to must outlive the returned
// function, as string literals do.
std::function<void(QJsonObject &)> set(const char *key, const QJsonValue &value)
{
    return [key, value](QJsonObject &m) { m.insert(QLatin1String(key), value); };
}

// Sets origins and permissions together so a case can try origins with and without the network
// permission; the permissions list is replaced, not extended.
std::function<void(QJsonObject &)> origins(const QStringList &list, bool network = true)
{
    return [list, network](QJsonObject &m) {
        m.insert(QStringLiteral("networkOrigins"), strings(list));
        m.insert(QStringLiteral("permissions"),
                 strings(network ? QStringList{QStringLiteral("network")} : QStringList{}));
    };
}

QString repeated(const QString &piece, int count)
{
    return piece.repeated(count);
}

} // namespace

TEST(WidgetPackage, ValidationRulesAndMessages)
{
    const QString decomposedE = QStringLiteral("e\u0301");   // one character, two code units
    // Edges traced: an id of a plus 79 b is 80 long and passes, and one more fails. decomposedE
    // repeated 80 times is 160 code units yet passes the name limit. The 41-character category
    // fails although trimming would leave 38, blanks fail because trimming leaves none, and a null
    // category counts as absent. ./index.html passes, while . reports outside rather than
    // invalidPath.
    const std::vector<ManifestCase> cases = {
        {"valid", [](QJsonObject &) {}, {}},
        {"api 2", set("apiVersion", 2), QStringLiteral("Unsupported widget API 2")},
        {"api 0", set("apiVersion", 0), QStringLiteral("Unsupported widget API 0")},
        {"id a", set("id", "a"), {}},
        {"id my.widget-2", set("id", "my.widget-2"), {}},
        {"id 80", set("id", QString("a" + repeated("b", 79))), {}},
        {"id 81", set("id", QString("a" + repeated("b", 80))), badIdentity},
        {"id digit first", set("id", "2clock"), badIdentity},
        {"id upper case", set("id", "Clock"), badIdentity},
        {"id underscore", set("id", "_clock"), badIdentity},
        {"id trailing newline", set("id", "clock\n"), badIdentity},
        {"id empty", set("id", ""), badIdentity},
        {"name empty", set("name", ""), badIdentity},
        {"name 80 characters", set("name", repeated(decomposedE, 80)), {}},
        {"name 81 characters", set("name", repeated(QStringLiteral("n"), 81)), badIdentity},
        {"version empty", set("version", ""), badIdentity},
        {"author empty", set("author", ""), {}},
        {"category 40", set("category", repeated("c", 40)), {}},
        {"category blanks", set("category", "   "), badCategory},
        {"category empty", set("category", ""), badCategory},
        {"category 41 as written", set("category", QString(" " + repeated("c", 38) + "  ")), badCategory},
        {"category null is absent", set("category", QJsonValue::Null), {}},
        {"no permissions", set("permissions", QJsonArray()), {}},
        {"doubled permission", set("permissions", strings({"network", "network"})), {}},
        {"all permissions", set("permissions", strings(WidgetManifest::supportedPermissions())), {}},
        {"unknown permission", set("permissions", strings({"metrics", "camera"})), QStringLiteral("Unsupported widget permission")},
        {"origin without network", origins({"https://api.example.com"}, false), badOrigin},
        {"origin", origins({"https://api.example.com"}), {}},
        {"origin with port", origins({"https://api.example.com:8443"}), {}},
        {"origin with highest port", origins({"https://localhost:65535"}), {}},
        {"empty origins without network", origins({}, false), {}},
        {"origin trailing slash", origins({"https://api.example.com/"}), badOrigin},
        {"origin http", origins({"http://api.example.com"}), badOrigin},
        {"origin upper-case scheme", origins({"HTTPS://api.example.com"}), badOrigin},
        {"origin user", origins({"https://me@api.example.com"}), badOrigin},
        {"origin query", origins({"https://api.example.com?q=1"}), badOrigin},
        {"origin fragment", origins({"https://api.example.com#x"}), badOrigin},
        {"origin port leading zero", origins({"https://api.example.com:0443"}), badOrigin},
        {"origin port zero", origins({"https://api.example.com:0"}), badOrigin},
        {"origin port too high", origins({"https://api.example.com:65536"}), badOrigin},
        {"origin wildcard", origins({"https://*.example.com"}), badOrigin},
        {"origin adding a directive", origins({"https://a.example.com; script-src *"}), badOrigin},
        {"origin quote", origins({"https://a.example.com\"><script>"}), badOrigin},
        {"origin trailing newline", origins({"https://api.example.com\n"}), badOrigin},
        {"second origin bad", origins({"https://a.example.com", "https://b.example.com/x"}), badOrigin},
        {"width 220", set("preferredWidth", 220), {}},
        {"width 1100", set("preferredWidth", 1100), {}},
        {"width 219.9", set("preferredWidth", 219.9), badWidth},
        {"width 1100.5", set("preferredWidth", 1100.5), badWidth},
        {"board width 1100", set("boardWidths", QJsonObject{{"Focus", 1100}, {"System", 220}}), {}},
        {"board width 219.9", set("boardWidths", QJsonObject{{"Focus", 400}, {"Page 4", 219.9}}), badWidth},
        {"board width 1100.5", set("boardWidths", QJsonObject{{"Overview", 1100.5}}), badWidth},
        {"entry upper-case HTML", set("entry", "Page.HTML"), {}},
        {"entry with dot component", set("entry", "./index.html"), {}},
        {"entry htm", set("entry", "page.htm"), badEntry},
        {"entry missing", set("entry", "missing.html"), badEntry},
        {"entry folder", set("entry", "assets"), badEntry},
        {"entry absolute", set("entry", "/index.html"), invalidPath},
        {"entry dot-dot", set("entry", "../index.html"), invalidPath},
        {"entry backslash", set("entry", "assets\\index.html"), invalidPath},
        {"entry is the folder", set("entry", "."), outside},
    };

    // Each case gets its own folder, so files or failures from one case cannot reach the next.
    for (const ManifestCase &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        QJsonObject manifest = validManifest();
        c.change(manifest);
        // The package holds index.html, Page.HTML, page.htm and a file under assets. Entry cases
        // can then name an upper-case .HTML file that passes, a .htm file that must fail, and a
        // folder.
        const QString folder = writePackage(dir, QStringLiteral("clock.vornwidget"), manifest,
                                            {{QStringLiteral("index.html"), "<p>x</p>"},
                                             {QStringLiteral("Page.HTML"), "<p>x</p>"},
                                             {QStringLiteral("page.htm"), "<p>x</p>"},
                                             {QStringLiteral("assets/style.css"), "p{}"}});
        const Result<WidgetPackage> read = WidgetPackage::read(folder, false);
        if (c.expected.isEmpty()) {
            ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
        } else {
            ASSERT_FALSE(read.ok());
            // Comparing whole Error values also checks the fields that Error{message} leaves at
            // their defaults.
            EXPECT_EQ(read.error(), Error{c.expected});
        }
    }
}

// read keeps root exactly as passed, with the ./ segment and trailing slash, rather than a cleaned
// or canonical path.
TEST(WidgetPackage, KeepsTheFolderAsGivenAndTheBundledFlag)
{
    TempDir dir;
    writePackage(dir, QStringLiteral("clock.vornwidget"), validManifest());
    const QString given = dir.path() + QStringLiteral("/./clock.vornwidget/");
    const Result<WidgetPackage> read = WidgetPackage::read(given, true);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->root, given);
    EXPECT_TRUE(read->bundled);
    EXPECT_EQ(read->id(), "clock");
    EXPECT_EQ(read->manifest.entry, "index.html");
}

// Each limit: a package exactly at it is read, one unit past it fails.
TEST(WidgetPackage, LimitsAtAndPastTheirEdge)
{
    // fill adds files after the valid package is written; over is 0 for the edge itself and 1 for
    // one unit beyond it.
    struct Limit {
        const char *label;
        std::function<void(const TempDir &, int over)> fill;   // below the package "p.vornwidget"
        QString message;
    };
    const std::vector<Limit> limits = {
        {"items: manifest, entry, a folder and 247 files in it",
         [](const TempDir &dir, int over) {
             // With manifest.json, index.html and the folder deep itself, 247 files make 250
             // items, and over 1 makes 251. The names start with a dot, so hidden files count too.
             for (int i = 0; i < 247 + over; ++i)
                 dir.write(QStringLiteral("p.vornwidget/deep/.f%1").arg(i), QByteArray());
         },
         tooBig},
        {"bytes summed over every file",
         [](const TempDir &dir, int over) {
             // used is what the two written files already take, so 6,000,000 plus 4,000,000 minus
             // used, plus used, totals exactly 10,000,000 bytes at over 0. Folders add nothing to
             // the sum.
             const qint64 used = dir.read(QStringLiteral("p.vornwidget/manifest.json")).size()
                                 + dir.read(QStringLiteral("p.vornwidget/index.html")).size();
             dir.write(QStringLiteral("p.vornwidget/a/big.bin"), QByteArray(6'000'000, 'a'));
             dir.write(QStringLiteral("p.vornwidget/b.bin"), QByteArray(4'000'000 - used + over, 'b'));
         },
         tooBig},
        {"manifest bytes, even when its JSON is valid",
         [](const TempDir &dir, int over) {
             // Pads valid JSON with trailing spaces to 16384 bytes, so the limit applies to the
             // file's size while its content still parses. One byte more must give the manifest
             // message, not tooBig.
             QByteArray json = QJsonDocument(validManifest()).toJson(QJsonDocument::Compact);
             json.append(QByteArray(16384 + over - json.size(), ' '));
             dir.write(QStringLiteral("p.vornwidget/manifest.json"), json);
         },
         QStringLiteral("Manifest is too large")},
    };
    for (const Limit &limit : limits) {
        for (const int over : {0, 1}) {
            SCOPED_TRACE(std::string(limit.label) + (over ? " past" : " at"));
            TempDir dir;
            const QString folder = writePackage(dir, QStringLiteral("p.vornwidget"), validManifest());
            limit.fill(dir, over);
            const Result<WidgetPackage> read = WidgetPackage::read(folder, false);
            if (over == 0) {
                EXPECT_TRUE(read.ok()) << read.error().message.toStdString();
            } else {
                ASSERT_FALSE(read.ok());
                EXPECT_EQ(read.error(), Error{limit.message});
            }
        }
    }
}

// The manifest is written as not json, so getting the links error instead of a decoding error
// shows that links are checked first.
TEST(WidgetPackage, SymbolicLinksAreRefusedBeforeTheManifestIsRead)
{
    TempDir dir;
    dir.write(QStringLiteral("elsewhere.txt"), "secret");
    struct Case {
        const char *label;
        QString linkInside;   // relative to the package; empty: the package itself is a link
        QString target;
    };
    const std::vector<Case> cases = {
        {"file link", QStringLiteral("data.txt"), dir.file(QStringLiteral("elsewhere.txt"))},
        {"broken link deep down", QStringLiteral("a/b/gone"), dir.file(QStringLiteral("nothing"))},
        {"folder link", QStringLiteral("up"), dir.path()},
        {"package is a link", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir work;
        const QString folder = work.file(QStringLiteral("real.vornwidget"));
        work.write(QStringLiteral("real.vornwidget/manifest.json"), "not json");
        work.write(QStringLiteral("real.vornwidget/index.html"), "<p/>");
        QString given = folder;
        if (c.linkInside.isEmpty()) {
            given = work.file(QStringLiteral("link.vornwidget"));
            // The package path itself becomes a link to the real folder.
            ASSERT_TRUE(QFile::link(folder, given));
        } else {
            // mkpath creates the parent folders so a link can sit several levels down.
            QDir().mkpath(QFileInfo(folder + u'/' + c.linkInside).absolutePath());
            ASSERT_TRUE(QFile::link(c.target, folder + u'/' + c.linkInside));
        }
        EXPECT_EQ(WidgetPackage::read(given, false).error(), Error{noLinks});
    }
    // A package that is a link to a file or to nothing is a link all the same.
    for (const QString &target : {dir.file(QStringLiteral("elsewhere.txt")), dir.file(QStringLiteral("gone"))}) {
        SCOPED_TRACE(target.toStdString());
        TempDir work;
        const QString given = work.file(QStringLiteral("link.vornwidget"));
        ASSERT_TRUE(QFile::link(target, given));
        EXPECT_EQ(WidgetPackage::read(given, false).error(), Error{noLinks});
    }
}

// A plain file and a missing path both give Cannot read package; a folder without a manifest fails
// with kind fileSystem, while bad manifest content fails with kind decoding.
TEST(WidgetPackage, FolderFileAndDecodingFailuresKeepTheirKind)
{
    TempDir dir;
    dir.write(QStringLiteral("file.vornwidget"), "plain file");
    EXPECT_EQ(WidgetPackage::read(dir.file(QStringLiteral("file.vornwidget")), false).error(),
              Error{QStringLiteral("Cannot read package")});
    EXPECT_EQ(WidgetPackage::read(dir.file(QStringLiteral("missing.vornwidget")), false).error(),
              Error{QStringLiteral("Cannot read package")});

    dir.write(QStringLiteral("nomanifest.vornwidget/index.html"), "<p/>");
    EXPECT_EQ(WidgetPackage::read(dir.file(QStringLiteral("nomanifest.vornwidget")), false).error().kind,
              Error::Kind::fileSystem);

    QJsonObject noApi = validManifest();
    noApi.remove(QStringLiteral("apiVersion"));
    // Each manifest body here must fail with kind decoding and a non-empty message, whatever its
    // wording.
    for (const auto &[label, bytes] : std::vector<std::pair<const char *, QByteArray>>{
             {"malformed", "{\"apiVersion\": 1,"},
             {"array", "[]"},
             {"missing api", QJsonDocument(noApi).toJson()},
             {"mistyped name", QJsonDocument(QJsonObject(validManifest()).insert("name", 3)->toObject()).toJson()}}) {
        SCOPED_TRACE(label);
        TempDir work;
        const QString folder = writePackage(work, QStringLiteral("p.vornwidget"), validManifest());
        work.write(QStringLiteral("p.vornwidget/manifest.json"), bytes);
        const Result<WidgetPackage> read = WidgetPackage::read(folder, false);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind, Error::Kind::decoding);
        EXPECT_FALSE(read.error().message.isEmpty());
    }
}

// Opening a named pipe for reading blocks until a writer appears, so read must detect it and fail
// with a file system error instead of waiting.
TEST(WidgetPackage, ManifestThatIsAFifoFailsWithoutBlocking)
{
    TempDir dir;
    const QString folder = writePackage(dir, QStringLiteral("p.vornwidget"), validManifest());
    QFile::remove(folder + QStringLiteral("/manifest.json"));
    // 0600 lets only the owner read and write the pipe; the assert stops the test if the system
    // cannot make one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/manifest.json")).constData(), 0600), 0);
    const Result<WidgetPackage> read = WidgetPackage::read(folder, false);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, Error::Kind::fileSystem);
}

TEST(WidgetPackage, ResourceResolution)
{
    TempDir dir;
    const QString root = writePackage(dir, QStringLiteral("p.vornwidget"), validManifest(),
                                      {{QStringLiteral("index.html"), "<p/>"},
                                       {QStringLiteral("sub/file.txt"), "x"}});
    dir.write(QStringLiteral("outside.txt"), "x");
    // up links out of the package to a folder, and sub/out.txt links to a file outside; both must
    // be refused with noLinks.
    ASSERT_TRUE(QFile::link(dir.path(), root + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside.txt")), root + QStringLiteral("/sub/out.txt")));
    // canonicalFilePath resolves any links above the root, and resolved paths are compared against
    // it.
    const QString base = QFileInfo(root).canonicalFilePath();

    struct Case {
        QString path;
        QString expected;   // a message, or the path below the root
        bool fails;
    };
    // Empty, absolute, dot-dot escapes, backslashes and an embedded NUL give invalidPath, and
    // paths naming the root itself give outside. A missing file still resolves, so resource does
    // not require the file to exist, and ./ and doubled slashes are collapsed.
    const std::vector<Case> cases = {
        {QString(), invalidPath, true},
        {QStringLiteral("/index.html"), invalidPath, true},
        {QStringLiteral("/"), invalidPath, true},
        {QStringLiteral(".."), invalidPath, true},
        {QStringLiteral("sub/../../outside.txt"), invalidPath, true},
        {QStringLiteral("sub\\file.txt"), invalidPath, true},
        {QStringLiteral("sub/file.txt") + QChar(0) + QStringLiteral(".html"), invalidPath, true},
        {QStringLiteral("."), outside, true},
        {QStringLiteral("./"), outside, true},
        {QStringLiteral("up/outside.txt"), noLinks, true},
        {QStringLiteral("sub/out.txt"), noLinks, true},
        {QStringLiteral("sub/./file.txt"), QStringLiteral("sub/file.txt"), false},
        {QStringLiteral("sub//file.txt"), QStringLiteral("sub/file.txt"), false},
        {QStringLiteral("missing/nothing.js"), QStringLiteral("missing/nothing.js"), false},
        {QStringLiteral("index.html"), QStringLiteral("index.html"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Result<QString> resolved = WidgetPackage::resource(c.path, root);
        if (c.fails) {
            // On an unexpected success, the resolved path is printed.
            ASSERT_FALSE(resolved.ok()) << resolved.value().toStdString();
            EXPECT_EQ(resolved.error(), Error{c.expected});
        } else {
            ASSERT_TRUE(resolved.ok()) << resolved.error().message.toStdString();
            EXPECT_EQ(*resolved, base + u'/' + c.expected);
        }
    }
}

// Only links inside the package are refused: a link in a folder above the root still lets resource
// resolve to the canonical path and read succeed.
TEST(WidgetPackage, LinksAboveTheRootAreAllowed)
{
    TempDir dir;
    writePackage(dir, QStringLiteral("real/p.vornwidget"), validManifest());
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("real")), dir.file(QStringLiteral("alias"))));
    const QString throughLink = dir.file(QStringLiteral("alias/p.vornwidget"));
    const Result<QString> resolved = WidgetPackage::resource(QStringLiteral("index.html"), throughLink);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message.toStdString();
    EXPECT_EQ(*resolved, QFileInfo(dir.file(QStringLiteral("real/p.vornwidget/index.html"))).canonicalFilePath());
    EXPECT_TRUE(WidgetPackage::read(throughLink, false).ok());
}
