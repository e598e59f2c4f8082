/*
 * Maps the eight boards to their stored names and back, and builds and splits widget instance keys
 * of the form package id, "@", upper-case UUID.
 */
#include "app/Models.h"

#include <QUuid>

namespace tavlora {

QList<Board> allBoards()
{
    return {Board::overview, Board::focus, Board::system, Board::page4,
            Board::page5, Board::page6, Board::page7, Board::page8};
}

QString rawValue(Board board)
{
    switch (board) {
    case Board::overview: return QStringLiteral("Overview");
    case Board::focus: return QStringLiteral("Focus");
    case Board::system: return QStringLiteral("System");
    case Board::page4: return QStringLiteral("Page 4");
    case Board::page5: return QStringLiteral("Page 5");
    case Board::page6: return QStringLiteral("Page 6");
    case Board::page7: return QStringLiteral("Page 7");
    case Board::page8: return QStringLiteral("Page 8");
    }
    // Only a value outside the enum gets here; its empty name matches no board.
    return {};
}

std::optional<Board> boardFromRawValue(const QString &raw)
{
    for (Board b : allBoards()) {
        if (rawValue(b) == raw)
            return b;
    }
    return std::nullopt;
}

int pageNumber(Board board)
{
    // Follows declaration order: overview is 0, so page 1; page8 gives 8.
    return int(board) + 1;
}

std::optional<WidgetKind> WidgetKind::fromRawValue(const QString &raw)
{
    if (raw.isEmpty())
        return std::nullopt;
    return WidgetKind{raw};
}

WidgetKind WidgetKind::instance(const QString &packageID)
{
    return WidgetKind{packageID + u'@' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
}

QString WidgetKind::packageID() const
{
    const qsizetype at = rawValue.indexOf(u'@');
    // Only the first "@" splits; a key without one, such as a bare package id, is returned whole.
    return at < 0 ? rawValue : rawValue.left(at);
}

} // namespace tavlora
