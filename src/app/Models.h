#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tavlora {

// The eight dashboard pages, in their fixed order.
enum class Board { overview, focus, system, page4, page5, page6, page7, page8 };

QList<Board> allBoards();
QString rawValue(Board board);
std::optional<Board> boardFromRawValue(const QString &raw);
int pageNumber(Board board);   // position in allBoards() plus one

// The identity of one widget instance on a page; the part before the first
// "@" is the id of the package it shows.
struct WidgetKind {
    QString rawValue;

    static std::optional<WidgetKind> fromRawValue(const QString &raw);
    static WidgetKind instance(const QString &packageID);   // "<id>@<UUID>"

    QString packageID() const;

    bool operator==(const WidgetKind &) const = default;
};

inline size_t qHash(const WidgetKind &kind, size_t seed = 0) { return qHash(kind.rawValue, seed); }

} // namespace tavlora
