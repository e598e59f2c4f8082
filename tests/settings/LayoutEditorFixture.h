/*
 * Helpers build page layouts, and a fixture installs five widget packages and opens a LayoutEditor
 * over a fresh store. makeLayout turns plain shapes into sections, and columns splits the page
 * into equal full-height columns. put, setPageCount and widgetsOn act on the store directly, so
 * tests can arrange and read pages without going through the editor. The packages are written
 * before the store is made; the editor is then built on that store and the fixture's fake alerts.
 */
#pragma once

#include "UpdateFakes.h"
#include "app/StoreFixture.h"
#include "settings/LayoutEditor.h"
#include "support/PackageFixture.h"

#include <QJsonArray>

#include <memory>

namespace tavlora::test {

// One section for a test layout: id, widget ("" for none) and its frame.
struct SectionShape {
    QString id;
    QString widget;
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
};

inline PageLayout makeLayout(const QList<SectionShape> &shapes)
{
    PageLayout layout;
    for (const SectionShape &s : shapes) {
        WidgetSection section{s.id, std::nullopt, s.x, s.y, s.width, s.height};
        // An empty widget name leaves the section without a widget (nullopt) rather than holding
        // an empty kind.
        if (!s.widget.isEmpty())
            section.widget = WidgetKind{s.widget};
        layout.sections.append(section);
    }
    return layout;
}

// n equal full-height columns "s1".."sn" holding the given widgets.
inline PageLayout columns(const QStringList &widgets)
{
    QList<SectionShape> shapes;
    // Each column is 1/n wide. For three widgets, x is 0, 1/3 and 2/3, each with width 1/3.
    const double w = 1.0 / double(widgets.size());
    for (qsizetype i = 0; i < widgets.size(); ++i)
        shapes.append({QStringLiteral("s") + QString::number(i + 1), widgets[i], double(i) * w, 0, w, 1});
    return makeLayout(shapes);
}

// A store with five included packages and an editor over it.
class LayoutEditorFixture : public StoreTest {
protected:
    void SetUp() override
    {
        addPackage(QStringLiteral("clock"), QStringLiteral("Clock"), QStringLiteral("Tavlora"), QStringLiteral("general"));
        // Only this package gets a symbol and an author other than the shared one, which the tile
        // and search tests rely on.
        addPackage(QStringLiteral("notes"), QStringLiteral("Sticky Notes"), QStringLiteral("Mara Lind"),
                   QStringLiteral("productivity"), QStringLiteral("note.text"));
        addPackage(QStringLiteral("machine"), QStringLiteral("Machine"), QStringLiteral("Tavlora"),
                   QStringLiteral("monitoring"));
        addPackage(QStringLiteral("shortcuts"), QStringLiteral("Launcher"), QStringLiteral("Tavlora"),
                   QStringLiteral("system"));
        addPackage(QStringLiteral("zebra"), QStringLiteral("Weather"), QStringLiteral("Tavlora"),
                   QStringLiteral("general"));
        store = makeStore();
        // The editor receives raw pointers. alerts and store are declared before editor, so both
        // outlive it.
        editor = std::make_unique<LayoutEditor>(LayoutEditor::Setup{store.get(), &alerts});
    }

    void addPackage(const QString &id, const QString &name, const QString &author, const QString &category,
                    const QString &symbol = {})
    {
        QJsonObject manifest = validManifest(id, name);
        manifest.insert(QStringLiteral("author"), author);
        manifest.insert(QStringLiteral("category"), category);
        if (!symbol.isEmpty())
            manifest.insert(QStringLiteral("symbol"), symbol);
        // Each package goes under Widgets/ in the fixture's resources, with the .vornwidget
        // extension.
        writePackage(resources, QStringLiteral("Widgets/") + id + QStringLiteral(".vornwidget"), manifest);
    }

public:
    // Puts a layout on a page without going through the editor.
    void put(Board board, const PageLayout &layout) { store->setLayout(layout, board); }

    void setPageCount(int count)
    {
        // Goes through updatePreferences, so anything listening to preference changes, such as the
        // editor, sees the new count.
        store->updatePreferences([count](Preferences &p) { p.pageCount = count; });
    }

    QStringList widgetsOn(Board board) const
    {
        QStringList list;
        for (const WidgetSection &s : store->layout(board).sections)
            list << (s.widget ? s.widget->rawValue : QString());
        return list;
    }

    FakeAlerts alerts;
    std::unique_ptr<VornStore> store;
    std::unique_ptr<LayoutEditor> editor;
};

} // namespace tavlora::test
