#include "platform/SvgBudget.h"

#include <QHash>
#include <QList>
#include <QXmlStreamReader>

#include <optional>

#include <utility>

namespace tavlora {

namespace {

// The renderer draws nested groups recursively, on a thread's stack.
constexpr int depthLimit = 200;

struct SvgTree {
    // Per element: its children, and the element a <use> draws again.
    QList<QList<int>> successors;
    QHash<QString, int> ids;
    QList<std::pair<int, QString>> uses;   // the <use> element and the id it names
};

QStringView referenceOf(const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.name() == u"href")   // href and xlink:href alike
            return attribute.value();
    }
    return {};
}

// Inside the picture, or a picture carried inline; a link's target is
// never opened while drawing.
bool staysInside(QStringView element, QStringView reference)
{
    if (reference.isEmpty() || reference.startsWith(u'#') || element == u"a")
        return true;
    return element == u"image" && reference.startsWith(u"data:", Qt::CaseInsensitive);
}

// The element tree, or none when the document is not one we draw.
std::optional<SvgTree> readTree(const QByteArray &svg, int elementLimit)
{
    SvgTree tree;
    QList<int> open;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (open.size() >= depthLimit || tree.successors.size() >= elementLimit)
            return std::nullopt;
        const int index = int(tree.successors.size());
        tree.successors.append(QList<int>());
        if (!open.isEmpty())
            tree.successors[open.last()] << index;
        open << index;
        const QXmlStreamAttributes attributes = xml.attributes();
        const QStringView reference = referenceOf(attributes);
        if (!staysInside(xml.name(), reference))
            return std::nullopt;
        if (xml.name() == u"use" && reference.startsWith(u'#'))
            tree.uses.append({index, reference.mid(1).toString()});
        const QString id = attributes.value(QStringLiteral("id")).toString();
        if (!id.isEmpty() && !tree.ids.contains(id))
            tree.ids.insert(id, index);
    }
    if (xml.hasError() || tree.successors.isEmpty())
        return std::nullopt;
    for (const auto &[use, id] : std::as_const(tree.uses)) {
        if (const auto target = tree.ids.constFind(id); target != tree.ids.constEnd())
            tree.successors[use] << *target;
    }
    return tree;
}

// The elements drawn from the root, each <use> expanded; counting stops
// past `limit`. None for a <use> that draws one of its own ancestors.
std::optional<qint64> drawnElements(const SvgTree &tree, qint64 limit)
{
    enum class State : char { unseen, open, counted };
    QList<State> state(tree.successors.size(), State::unseen);
    QList<qint64> drawn(tree.successors.size(), 0);
    QList<std::pair<int, qsizetype>> path{{0, 0}};   // element, next successor
    state[0] = State::open;
    while (!path.isEmpty()) {
        const int element = path.last().first;
        const QList<int> &next = tree.successors[element];
        if (path.last().second < next.size()) {
            const int successor = next[path.last().second++];
            if (state[successor] == State::open)
                return std::nullopt;
            if (state[successor] == State::unseen) {
                state[successor] = State::open;
                path.append({successor, 0});
            }
            continue;
        }
        qint64 count = 1;
        for (const int successor : next)
            count = qMin(limit + 1, count + drawn[successor]);
        drawn[element] = count;
        state[element] = State::counted;
        path.removeLast();
    }
    return drawn[0];
}

} // namespace

bool isBoundedSvg(const QByteArray &svg, int elementLimit)
{
    const std::optional<SvgTree> tree = readTree(svg, elementLimit);
    if (!tree)
        return false;
    const std::optional<qint64> drawn = drawnElements(*tree, elementLimit);
    return drawn && *drawn <= elementLimit;
}

} // namespace tavlora
