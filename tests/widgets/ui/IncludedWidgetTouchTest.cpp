/*
 * Loads bundled widget packages in a web view, drives them as direct touch would, and checks the
 * commands they post to the host. WidgetPage wraps one PageHarness: it loads the package at a
 * given size, pushes states with a fixed time, theme and touch mode, and taps an element by
 * finding the control the page declared with the same bounds and activating it by id. Commands are
 * read back in posted order from messages whose type is "command", and answers go back through the
 * page's reply hook. The tests cover one tap per control, the timer's running lock, note saving
 * with crossing pushes and failed replies, and the artwork origin check.
 */
#include "PageHarness.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

using tavlora::test::PageHarness;

namespace {

// Returns the "state" of the first fixture entry whose "label" matches; an unreadable file or an
// unknown label gives an empty object, so the push then carries only the keys WidgetPage::push
// adds.
QJsonObject fixtureState(const QString &id, const QString &label)
{
    QFile f(QStringLiteral(TAVLORA_TEST_FIXTURES "/widget-states/") + id + ".json");
    f.open(QIODevice::ReadOnly);
    const QJsonArray states = QJsonDocument::fromJson(f.readAll()).object().value("states").toArray();
    for (const QJsonValue &s : states)
        if (s.toObject().value("label").toString() == label)
            return s.toObject().value("state").toObject();
    return {};
}

class WidgetPage {
public:
    // A failed load is a non-fatal expectation, so the test goes on and fails later; the result of
    // waiting for "ready" is not checked here.
    WidgetPage(const QString &id, int width, int height)
    {
        PageHarness::Options options;
        options.packageFolder = QStringLiteral(TAVLORA_RESOURCES_DIR "/Widgets/") + id + ".vornwidget";
        options.width = width;
        options.height = height;
        harness = std::make_unique<PageHarness>(options);
        EXPECT_TRUE(harness->load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
        harness->waitForPosted(QStringLiteral("ready"));
    }

    // Overwrites any "now", "theme" or "touchMode" in the given state so every case sees the same
    // clock and colours; unlike the fixture helper, it adds no apiVersion or instanceID.
    void push(QJsonObject state)
    {
        state.insert("now", 1781524800000.0);
        state.insert("theme", QJsonObject{{"accent", "#ffc26e"}, {"primary", "#edf0e6"}, {"mode", "dark"}});
        state.insert("touchMode", true);
        harness->update(state);
    }

    // Taps the element the selector names the way direct touch does: through
    // the control the page declared for it.
    bool tap(const QString &selector)
    {
        // Stays at -1 when waitFor gives up before any control matches, and tap then reports
        // false.
        int id = -1;
        harness->waitFor([&] {
            // Yields [left, top, width, height] in page pixels, or null while the selector matches
            // nothing, which makes this poll return false and try again.
            const QJsonValue rect = harness->evalJson(
                QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return null;"
                               "var r=e.getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()")
                    .arg(jsString(selector)));
            if (!rect.isArray())
                return false;
            // Each poll waits for a fresh "controls" message. A control matches when x, y and
            // width are each within half a pixel of the element's box; height is not compared. For
            // example, an element at left 12.3 matches a control at x 12.6.
            for (const QJsonValue &v : harness->waitForPosted(QStringLiteral("controls"))["items"].toArray()) {
                const QJsonObject c = v.toObject();
                if (qAbs(c["x"].toDouble() - rect[0].toDouble()) < 0.5 && qAbs(c["y"].toDouble() - rect[1].toDouble()) < 0.5
                    && qAbs(c["width"].toDouble() - rect[2].toDouble()) < 0.5) {
                    id = c["id"].toInt();
                    return true;
                }
            }
            return false;
        });
        if (id < 0)
            return false;
        // Activation goes through the declared control's id, the same path direct touch takes, not
        // through synthesized pointer events.
        harness->eval(QStringLiteral("Vorn._activate(%1)").arg(id));
        return true;
    }

    QList<QJsonObject> commands()
    {
        QList<QJsonObject> out;
        for (const QJsonObject &m : harness->posted())
            if (m["type"].toString() == QLatin1String("command"))
                out << m;
        return out;
    }

    // count is 1-based and counts every command posted so far; if fewer have arrived when waitFor
    // gives up, an empty object comes back.
    QJsonObject waitForCommand(int count)
    {
        harness->waitFor([&] { return commands().size() >= count; });
        const auto all = commands();
        return all.size() >= count ? all.at(count - 1) : QJsonObject();
    }

    void reply(const QJsonObject &command, bool ok, const QString &error = {})
    {
        // The reply echoes the command's id, so the page can tie this answer to the request it
        // sent.
        harness->eval(QStringLiteral("Vorn._reply({id: %1, ok: %2, error: %3})")
                          .arg(command["id"].toInteger())
                          .arg(ok ? "true" : "false", jsString(error)));
    }

    static QString jsString(const QString &text)
    {
        // Serializes a one-element array and strips its brackets, which leaves a quoted, escaped
        // JavaScript string literal: the text a"b becomes ["a\"b"] and then "a\"b".
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    std::unique_ptr<PageHarness> harness;
};

// The fixture label picks the state to push; method and arguments are what the first posted
// command must carry after the selector's element is tapped.
struct TapCase {
    const char *package;
    const char *fixtureLabel;
    const char *selector;
    const char *method;
    const char *arguments; // JSON
};

class WidgetTap : public ::testing::TestWithParam<TapCase> {};

TEST_P(WidgetTap, SendsItsCommand)
{
    const TapCase c = GetParam();
    WidgetPage page(QString::fromLatin1(c.package), 560, 526);
    page.push(fixtureState(QString::fromLatin1(c.package), QString::fromLatin1(c.fixtureLabel)));
    ASSERT_TRUE(page.tap(QString::fromLatin1(c.selector))) << c.selector;
    const QJsonObject command = page.waitForCommand(1);
    EXPECT_EQ(command["method"].toString().toStdString(), c.method);
    // The arguments are compared as whole objects, so a missing key or an extra key both fail the
    // case.
    EXPECT_EQ(command["arguments"].toObject(), QJsonDocument::fromJson(c.arguments).object())
        << QJsonDocument(command).toJson().toStdString();
    EXPECT_TRUE(page.harness->consoleErrors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Controls, WidgetTap,
    ::testing::Values(TapCase{"timer", "ready", "#toggle", "focus.toggle", "{}"},
                      TapCase{"timer", "ready", "#more", "focus.setMinutes", R"({"minutes": 30})"},
                      TapCase{"timer", "ready", "#less", "focus.setMinutes", R"({"minutes": 20})"},
                      TapCase{"timer", "done", "#reset", "focus.reset", "{}"},
                      TapCase{"network", "probe-off", "#latency", "activity.latency", "{}"},
                      TapCase{"shortcuts", "grid", "#launcher", "launcher.launch", "{}"},
                      TapCase{"shortcuts", "grid", ".tile:nth-child(5)", "shortcuts.launch",
                              R"({"id": "AF9619FF-8B86-D011-B42D-00C04FC964FF"})"},
                      TapCase{"agenda", "busy", ".event .btn", "calendar.join", R"({"id": "E1-1781521200.0"})"},
                      TapCase{"agenda", "busy", ".check", "reminders.complete", R"({"id": "R1"})"},
                      TapCase{"agenda", "not-connected", "#calendar .btn", "calendar.connect", "{}"},
                      TapCase{"spotify-controls", "playing", "#toggle", "spotify.control", R"({"action": "toggle"})"},
                      TapCase{"spotify-controls", "playing", "#louder", "spotify.control",
                              R"({"action": "volume", "value": 70})"},
                      TapCase{"spotify-controls", "playing", "#seek-zones button:nth-child(10)", "spotify.control",
                              R"({"action": "seek", "value": 116})"},
                      TapCase{"spotify-controls", "closed", "#connect", "spotify.connect", "{}"},
                      TapCase{"spotify-artwork", "not-connected", "#connect", "spotify.connect", "{}"}),
    [](const ::testing::TestParamInfo<TapCase> &info) {
        // Test names may hold only letters, digits and underscores, so hyphens become underscores:
        // the eleventh case, "spotify-controls" at index 10, is named spotify_controls_10.
        std::string name = std::string(info.param.package) + "_" + std::to_string(info.index);
        for (char &ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(WidgetTouch, TimerDisablesLengthChangesWhileRunning)
{
    WidgetPage page(QStringLiteral("timer"), 420, 526);
    page.push(fixtureState("timer", "running"));
    // Tapping only starts once some posted control reports enabled false, which shows the running
    // state has reached the page.
    ASSERT_TRUE(page.harness->waitFor([&] {
        for (const QJsonValue &v : page.harness->waitForPosted("controls")["items"].toArray())
            if (!v.toObject()["enabled"].toBool())
                return true;
        return false;
    }));
    // A tap on a disabled control does nothing.
    page.tap(QStringLiteral("#more"));
    page.tap(QStringLiteral("#toggle"));
    const QJsonObject command = page.waitForCommand(1);
    EXPECT_EQ(command["method"].toString(), QStringLiteral("focus.toggle"));
    // Exactly one command means the tap on "#more" sent nothing, and the only command is the
    // toggle's.
    EXPECT_EQ(page.commands().size(), 1);
}

TEST(WidgetTouch, NotesSaveAfterTypingAndKeepTheEditAgainstCrossingPushes)
{
    WidgetPage page(QStringLiteral("notes"), 600, 526);
    page.push(QJsonObject{{"note", "first"}});
    ASSERT_TRUE(page.harness->waitFor(
        [&] { return page.harness->eval("document.getElementById('note').value").toString() == "first"; }));
    // The tap must move focus to the note field, which is checked next; the typed text below goes
    // to that element.
    ASSERT_TRUE(page.tap(QStringLiteral("#note")));
    EXPECT_EQ(page.harness->eval("document.activeElement.id").toString(), QStringLiteral("note"));
    page.harness->eval("var a = document.getElementById('note'); a.value = 'first and more';"
                       "a.dispatchEvent(new Event('input'));");
    // A push made before the edit reached the host does not undo it.
    page.push(QJsonObject{{"note", "first"}});
    EXPECT_EQ(page.harness->eval("document.getElementById('note').value").toString(), QStringLiteral("first and more"));
    // The first command comes from the input event alone; no blur or explicit save is needed.
    const QJsonObject save = page.waitForCommand(1);
    EXPECT_EQ(save["method"].toString(), QStringLiteral("notes.set"));
    EXPECT_EQ(save["arguments"].toObject()["text"].toString(), QStringLiteral("first and more"));
    // A failed reply's error text is expected verbatim in the status line.
    page.reply(save, false, QStringLiteral("Note is too large"));
    EXPECT_TRUE(page.harness->waitFor(
        [&] { return page.harness->eval("document.getElementById('status').textContent").toString() == "Note is too large"; }));

    // No retry on its own; the next edit saves again.
    page.harness->eval("a.value = 'second'; a.dispatchEvent(new Event('input'));");
    // Command number two: the failed save was not retried, so the next command is the one this
    // edit caused.
    const QJsonObject again = page.waitForCommand(2);
    EXPECT_EQ(again["arguments"].toObject()["text"].toString(), QStringLiteral("second"));
    page.reply(again, true);
    EXPECT_TRUE(page.harness->waitFor(
        [&] { return page.harness->eval("document.getElementById('status').textContent").toString() == "Saved"; }));

    // Text over the limit is refused on the page and never sent.
    page.harness->eval("a.value = 'x'.repeat(100001); a.dispatchEvent(new Event('input')); a.blur();");
    // At 100001 characters, the status shows the limit error even though no host reply was given
    // for this text.
    EXPECT_TRUE(page.harness->waitFor(
        [&] { return page.harness->eval("document.getElementById('status').textContent").toString() == "Note is too large"; }));
    // The count stays at two, so the oversized text never left the page.
    EXPECT_EQ(page.commands().size(), 2);
}

TEST(WidgetTouch, ArtworkLoadsOnlyFromTheListedOrigin)
{
    WidgetPage page(QStringLiteral("spotify-artwork"), 614, 526);
    QJsonObject spotify = fixtureState("spotify-artwork", "playing")["spotify"].toObject();
    spotify["artwork"] = QStringLiteral("https://evil.example/cover.jpg");
    // An artwork URL from an origin other than the listed one must leave the image hidden and give
    // it no src attribute at all.
    page.push(QJsonObject{{"spotify", spotify}});
    EXPECT_TRUE(page.harness->eval("document.getElementById('art').hidden").toBool());
    EXPECT_FALSE(page.harness->eval("document.getElementById('art').hasAttribute('src')").toBool());
    spotify["artwork"] = QStringLiteral("https://i.scdn.co/image/abc");
    // The same state with an address on the listed origin is expected to set src to exactly that
    // address.
    page.push(QJsonObject{{"spotify", spotify}});
    EXPECT_EQ(page.harness->eval("document.getElementById('art').getAttribute('src')").toString(),
              QStringLiteral("https://i.scdn.co/image/abc"));
    EXPECT_TRUE(page.harness->consoleErrors().isEmpty()) << page.harness->consoleErrors().join('\n').toStdString();
}

} // namespace
