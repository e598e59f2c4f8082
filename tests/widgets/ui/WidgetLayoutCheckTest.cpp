/*
 * Writes a small widget package (page, stylesheet, manifest) into a temporary folder, loads it
 * through the harness under the widget scheme, adds the UI helper script and checks what its
 * overflowing() reports. Each element of kPage sets up one case. The test compares the set of
 * elements named in the fault lines with the five expected faults, then checks the wording of
 * three lines. #name, #below, #dropped and #reading must stay unnamed.
 */
#include "PageHarness.h"
#include "support/TempDir.h"

#include <QSet>

#include <gtest/gtest.h>

using tavlora::test::PageHarness;
using tavlora::test::TempDir;

namespace {

// One element for each thing the layout check must judge: faults it names,
// and what a widget does on purpose (a name that ends in an ellipsis, rows
// below a list's fold or left out of a list that drops them, a reading on a
// dial) that it must let be.
const char *kPage = R"(<!doctype html>
<html><head><link rel="stylesheet" href="_vorn/vorn.css"><link rel="stylesheet" href="page.css"></head>
<body>
<div class="card" style="left: 0; top: 0; width: 100px; height: 40px"><div id="spill" style="white-space: nowrap">1234567890 MB/s</div></div>
<div id="tiny" style="left: 0; top: 60px; font-size: 9px">small print</div>
<div id="name" class="ellipsis" style="left: 0; top: 80px; width: 60px">A very long volume name</div>
<div id="cut" class="num ellipsis" style="left: 0; top: 110px; width: 60px">1234567890 GB</div>
<div class="scroll" style="left: 200px; top: 0; width: 120px; height: 60px"><div style="position: static; height: 200px"></div><div id="below" style="position: static">Row below</div></div>
<ol class="fit" style="left: 200px; top: 100px; width: 120px; height: 50px; margin: 0; padding: 0"><li style="height: 40px">Shown</li><li id="dropped" style="height: 40px">Left out</li></ol>
<div id="over-a" style="left: 350px; top: 0">First text</div>
<div id="over-b" style="left: 360px; top: 4px">Second text</div>
<svg style="left: 350px; top: 100px; width: 100px; height: 100px" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4"></circle></svg>
<div id="reading" style="left: 380px; top: 140px">25</div>
<div id="across" style="left: 440px; top: 150px">Across</div>
</body></html>)";

// Every direct child of body is absolutely placed, so the inline left and top values set where it
// sits; the 14px default is what #tiny overrides with 9px.
const char *kStyle = "body > * { position: absolute; font-size: 14px; }\n"
                     ".card { background: #222; }\n";

const char *kManifest = R"({"apiVersion": 1, "id": "layout-check", "name": "Layout check", "version": "1",
"author": "", "entry": "index.html", "permissions": []})";

// Keeps the text before the first space, then before any colon: "#spill \"1234567890 MB/s\":
// outside div.card" gives "#spill". An element named twice counts once.
QSet<QString> namedElements(const QStringList &faults)
{
    QSet<QString> ids;
    for (const QString &fault : faults)
        ids.insert(fault.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0));
    return ids;
}

TEST(WidgetLayoutCheck, NamesWhatIsNotWholeAndLetsDeliberateShorteningBe)
{
    TempDir dir;
    dir.write(QStringLiteral("index.html"), kPage);
    dir.write(QStringLiteral("page.css"), kStyle);
    dir.write(QStringLiteral("manifest.json"), kManifest);
    PageHarness::Options options;
    options.packageFolder = dir.path();
    // Wide and tall enough that every element, the rightmost starting at 440px, lies inside the
    // page.
    options.width = 600;
    options.height = 300;
    PageHarness page(options);
    ASSERT_TRUE(page.load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
    // The helpers load as a widget's own script would.
    page.eval(QStringLiteral("var s = document.createElement('script'); s.src = '_vorn/vorn-ui.js';"
                             " document.head.appendChild(s); true"));
    // The appended script loads asynchronously, so this polls until VornUI exists before calling
    // it.
    ASSERT_TRUE(page.waitFor([&] { return page.eval(QStringLiteral("typeof VornUI === 'object'")).toBool(); }));

    // Skipping empty parts makes an empty report an empty list rather than one empty string.
    const QStringList faults = page.eval(QStringLiteral("VornUI.overflowing().join('\\n')")).toString().split('\n', Qt::SkipEmptyParts);
    const QString all = faults.join('\n');
    EXPECT_EQ(namedElements(faults), (QSet<QString>{"#spill", "#tiny", "#cut", "#over-b", "#across"})) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("#spill \"1234567890 MB/s\": outside div.card"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("#tiny \"small print\": text of 9.0 px, below the floor of 11 px"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("#over-b \"Second text\": runs into the text #over-a"))) << all.toStdString();
    // The floor named in the #tiny message matches the helper's own constant.
    EXPECT_EQ(page.eval(QStringLiteral("VornUI.TEXT_FLOOR")).toInt(), 11);
}

} // namespace
