#pragma once

#include "model/Models.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tavlora {

// One rectangle of a page, in fractions of the page, holding at most one
// widget.
struct WidgetSection {
    QString id;
    std::optional<WidgetKind> widget;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    QJsonObject toJson() const;
    static WidgetSection fromJson(const QJsonValue &value);   // throws JsonDecodeError

    bool operator==(const WidgetSection &) const = default;
};

// The division of one page into sections. Stored layouts are in the
// horizontal frame; oriented() turns them into the vertical one and back.
struct PageLayout {
    QList<WidgetSection> sections;

    enum class Preset { single, two, three, four, six, featured };
    enum class ResizeAxis { width, height };
    struct Range {
        double lower = 0;
        double upper = 0;
        bool operator==(const Range &) const = default;
    };

    // Edge tolerance and the minimum sizes of a valid layout.
    static constexpr double epsilon = 0.00001;
    static constexpr double minimumWidth = 0.099999;
    static constexpr double minimumHeight = 0.33333233333333334;
    static constexpr int maximumSections = 12;

    bool isValid() const;
    PageLayout oriented(LayoutOrientation orientation) const;
    QList<WidgetKind> widgets() const;   // in section order, empty sections skipped

    static PageLayout preset(Preset preset, const QList<WidgetKind> &widgets);
    static PageLayout example(Board board);
    static PageLayout row(const QList<WidgetKind> &widgets, const QList<double> &widths);

    // Editing; an operation whose preconditions fail changes nothing.
    void place(const WidgetKind &widget, const QString &id);
    void clear(const QString &id);
    std::optional<QString> emptyTarget(const std::optional<QString> &selected) const;
    QList<WidgetSection> alignedGroup(const QString &id, bool stacked) const;
    bool canStack(const QString &id, int count, LayoutOrientation orientation) const;
    void stack(const QString &id, int count, LayoutOrientation orientation);
    void split(const QString &id, bool stacked, int count, LayoutOrientation orientation);
    std::optional<Range> resizeRange(const QString &id, ResizeAxis axis, LayoutOrientation orientation) const;
    void resize(const QString &id, ResizeAxis axis, double target, LayoutOrientation orientation);

    QJsonObject toJson() const;
    static PageLayout fromJson(const QJsonValue &value);   // throws JsonDecodeError

    bool operator==(const PageLayout &) const = default;

private:
    struct ResizeBoundary {
        QList<int> leading;
        QList<int> trailing;
        bool selectedLeads = false;
        double minimumDelta = 0;
        double maximumDelta = 0;
    };

    int indexOf(const QString &id) const;   // first section with the id, or -1
    std::optional<ResizeBoundary> boundary(const QString &id, ResizeAxis axis) const;
};

QList<PageLayout::Preset> allPresets();
QString rawValue(PageLayout::Preset preset);   // the preset's label
std::optional<PageLayout::Preset> presetFromRawValue(const QString &raw);

} // namespace tavlora
