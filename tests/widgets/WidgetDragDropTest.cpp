/*
 * Tests the text carried by a widget drag and what a drop does with it. A payload is either a
 * placed widget or an installed package, written as a case-sensitive prefix plus a nonempty rest
 * kept verbatim. handleDroppedText reads that text and, through the callbacks of a
 * WidgetDropTarget, either places a new instance of an installed package in the section of the
 * widget dropped on or swaps two widgets; drops that cannot apply change nothing. moveTarget and
 * the placeholder and identity helpers are checked on small fixed inputs.
 */
#include "dashboard/WidgetContainerLogic.h"
#include "widgets/WidgetDragPayload.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(WidgetDragPayload, ParsesBothFormsAndRejectsTheRest)
{
    using Kind = WidgetDragPayload::Kind;
    const struct {
        QString text;
        std::optional<WidgetDragPayload> expected;
    } cases[] = {
        {"vorn-widget:cpu@example-v2-1-0", WidgetDragPayload{Kind::widget, "cpu@example-v2-1-0"}},
        {"vorn-package:clock", WidgetDragPayload{Kind::package, "clock"}},
        {"vorn-package: spaced ", WidgetDragPayload{Kind::package, " spaced "}},   // verbatim
        {"vorn-widget:a%20b", WidgetDragPayload{Kind::widget, "a%20b"}},           // not unescaped
        {"vorn-widget:", std::nullopt},
        {"vorn-package:", std::nullopt},
        {"", std::nullopt},
        {"VORN-WIDGET:cpu", std::nullopt},
        {" vorn-widget:cpu", std::nullopt},
        {"hello", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WidgetDragPayload::parse(c.text), c.expected) << c.text.toStdString();
}

TEST(WidgetDragPayload, FormatsAndRoundTrips)
{
    EXPECT_EQ(WidgetDragPayload::forWidget(WidgetKind{"cpu"}), "vorn-widget:cpu");
    // No widget gives empty text, which parse rejects, so such a drag carries nothing usable.
    EXPECT_EQ(WidgetDragPayload::forWidget(std::nullopt), "");
    EXPECT_EQ(WidgetDragPayload::forPackage("notes"), "vorn-package:notes");
    const auto parsed = WidgetDragPayload::parse(WidgetDragPayload::forPackage("notes"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), "vorn-package:notes");
}

namespace {

// A current page of three sections, the middle one empty; installed: "clock".
struct FakePage {
    // Indices 0 to 2; a placement into section 2 replaces "gpu@X".
    QList<std::optional<WidgetKind>> sections = {WidgetKind{"cpu"}, std::nullopt, WidgetKind{"gpu@X"}};
    QStringList calls;

    WidgetDropTarget target()
    {
        WidgetDropTarget t;
        // Installed is judged by the package id, so "clock@old" counts as installed.
        t.packageInstalled = [](const WidgetKind &kind) { return kind.packageID() == "clock"; };
        t.currentSections = [this] { return sections; };
        t.placeInSection = [this](int index, const WidgetKind &kind) {
            // The write makes a later currentSections call see the placement.
            sections[index] = kind;
            calls << QStringLiteral("place %1 %2").arg(index).arg(kind.rawValue);
        };
        t.swapWidgets = [this](const WidgetKind &a, const WidgetKind &b) {
            calls << "swap " + a.rawValue + " " + b.rawValue;
        };
        // The "@NEW" suffix shows in the calls which id the instance was made from.
        t.newInstance = [](const QString &id) { return WidgetKind{id + "@NEW"}; };
        return t;
    }
};

} // namespace

TEST(WidgetDrop, PackageReplacesTheTargetWidget)
{
    FakePage page;
    // The target "gpu@X" sits in section 2, so the new instance goes there.
    handleDroppedText("vorn-package:clock", WidgetKind{"gpu@X"}, page.target());
    EXPECT_EQ(page.calls, QStringList({"place 2 clock@NEW"}));

    // A rest with an at sign: looked up by its package id, instance made of the whole rest.
    FakePage page2;
    handleDroppedText("vorn-package:clock@old", WidgetKind{"cpu"}, page2.target());
    EXPECT_EQ(page2.calls, QStringList({"place 0 clock@old@NEW"}));
}

TEST(WidgetDrop, WidgetSwapsWithTheTarget)
{
    FakePage page;
    handleDroppedText("vorn-widget:gpu@X", WidgetKind{"cpu"}, page.target());
    // A widget dropped on itself still calls swap; the target decides what that means.
    handleDroppedText("vorn-widget:cpu", WidgetKind{"cpu"}, page.target());   // itself: passed on unchanged
    EXPECT_EQ(page.calls, QStringList({"swap gpu@X cpu", "swap cpu cpu"}));
}

TEST(WidgetDrop, IgnoredDrops)
{
    const struct {
        const char *what;
        QString text;
        WidgetKind container;
    } cases[] = {
        {"empty widget rest", "vorn-widget:", WidgetKind{"cpu"}},
        {"empty package rest", "vorn-package:", WidgetKind{"cpu"}},
        {"package not installed", "vorn-package:weather", WidgetKind{"cpu"}},
        {"target no longer on the page", "vorn-package:clock", WidgetKind{"disk"}},
        {"no prefix", "cpu", WidgetKind{"cpu"}},
        {"empty tile", "", WidgetKind{"cpu"}},
    };
    for (const auto &c : cases) {
        // A fresh page per case makes an empty call list that case's own result.
        FakePage page;
        handleDroppedText(c.text, c.container, page.target());
        EXPECT_TRUE(page.calls.isEmpty()) << c.what;
    }
}

TEST(WidgetContainer, MoveTargetStaysInsideTheOrder)
{
    const QList<WidgetKind> order = {WidgetKind{"a"}, WidgetKind{"b"}, WidgetKind{"c"}};
    // A step of -1 or 1 names the neighbour to swap with; no neighbour gives nothing.
    EXPECT_EQ(moveTarget(order, WidgetKind{"b"}, -1), WidgetKind{"a"});
    EXPECT_EQ(moveTarget(order, WidgetKind{"b"}, 1), WidgetKind{"c"});
    EXPECT_EQ(moveTarget(order, WidgetKind{"a"}, -1), std::nullopt);   // first, left
    EXPECT_EQ(moveTarget(order, WidgetKind{"c"}, 1), std::nullopt);    // last, right
    EXPECT_EQ(moveTarget(order, WidgetKind{"z"}, 1), std::nullopt);    // not on the page
}

TEST(WidgetContainer, PlaceholderAndViewIdentity)
{
    const WidgetKind missing{"weather@0F8FAD5B-D9CB-469F-A165-70867728950E"};
    // The detail is the part before the at sign, or the whole value when there is none.
    EXPECT_EQ(WidgetPlaceholder::detail(missing), "weather");
    EXPECT_EQ(WidgetPlaceholder::detail(WidgetKind{"notes"}), "notes");
    EXPECT_EQ(WidgetPlaceholder::title, "Widget unavailable");
    EXPECT_EQ(WidgetPlaceholder::hint, "Install the package or replace it in Widgets.");
    // The number keeps two views of one kind apart: "cpu-7" and "cpu-8" differ.
    EXPECT_EQ(webWidgetIdentity(WidgetKind{"cpu"}, 7), "cpu-7");
    EXPECT_NE(webWidgetIdentity(WidgetKind{"cpu"}, 7), webWidgetIdentity(WidgetKind{"cpu"}, 8));
}
