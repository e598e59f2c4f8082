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
    // Per element: its children, and the id a <use> draws again. After the
    // elements come the ids named by a <use>, each leading to every element
    // given that id.
    QList<QList<int>> successors;
    qsizetype elements = 0;
    QHash<QString, QList<int>> definitions;   // an id may be given to several elements
    QList<std::pair<int, QString>> uses;      // the <use> element and the id it names
};

// The renderer reads attributes by their written name ("xlink:href"
// whatever the prefix is bound to, "href" on a <use>); every prefix counts
// here, so nothing it reads goes unchecked.
bool hasName(const QXmlStreamAttribute &attribute, QStringView name)
{
    const QStringView written = attribute.qualifiedName();
    return written == name || (written.endsWith(name) && written.at(written.size() - name.size() - 1) == u':');
}

// Picture formats that draw from their own bytes alone. An inline SVG
// would be drawn without this check, and could name any file.
bool isRasterPicture(const QByteArray &bytes)
{
    for (const char *signature : {"\x89PNG\r\n\x1a\n", "\xff\xd8\xff", "GIF87a", "GIF89a", "BM"}) {
        if (bytes.startsWith(signature))
            return true;
    }
    return false;
}

// A picture carried in the reference itself, decoded as the renderer does;
// anything else it takes for a file name (relative ones too, and "DATA:").
bool isInlinePicture(QStringView reference)
{
    const QStringView value = reference.trimmed();
    const qsizetype payload = value.lastIndexOf(u"base64,");
    return value.startsWith(u"data:") && payload >= 0
        && isRasterPicture(QByteArray::fromBase64(value.mid(payload + 7).toLatin1()));
}

// Inside the picture, or a picture carried inline; a link's target is
// never opened while drawing.
bool staysInside(QStringView element, QStringView reference)
{
    if (reference.trimmed().isEmpty() || element == u"a")
        return true;
    if (element == u"image")
        return isInlinePicture(reference);
    return reference.startsWith(u'#');
}

// Adds the element's references and ids to the tree; false for a reference
// that leaves the picture.
bool readReferences(SvgTree &tree, int element, QStringView name, const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringView value = attribute.value();
        if (hasName(attribute, u"href")) {
            if (!staysInside(name, value))
                return false;
            if (name == u"use" && value.startsWith(u'#'))
                tree.uses.append({element, value.mid(1).toString()});
        } else if (hasName(attribute, u"id") && !value.isEmpty()) {   // id and xml:id alike
            tree.definitions[value.toString()] << element;
        }
    }
    return true;
}

// The renderer reads a linked style sheet from any file it names.
bool linksStyleSheet(const QXmlStreamReader &xml)
{
    return xml.tokenType() == QXmlStreamReader::ProcessingInstruction
        && xml.processingInstructionTarget().compare(u"xml-stylesheet", Qt::CaseInsensitive) == 0;
}

// Which of several elements with one id a <use> draws depends on the order
// the renderer meets them: each use leads to all of them, through one node
// per id so that many uses of a much repeated id stay few links.
void linkUses(SvgTree &tree)
{
    tree.elements = tree.successors.size();
    QHash<QString, int> idNodes;
    for (const auto &[use, id] : std::as_const(tree.uses)) {
        auto node = idNodes.constFind(id);
        if (node == idNodes.constEnd()) {
            node = idNodes.insert(id, int(tree.successors.size()));
            tree.successors.append(tree.definitions.value(id));
        }
        tree.successors[use] << *node;
    }
}

// The element tree, or none when the document is not one we draw. Read as
// the renderer reads it, by written names, so a prefix bound to no
// namespace is no error.
std::optional<SvgTree> readTree(const QByteArray &svg, int elementLimit)
{
    SvgTree tree;
    QList<int> open;
    QXmlStreamReader xml(svg);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (linksStyleSheet(xml))
            return std::nullopt;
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
        if (!readReferences(tree, index, xml.name(), xml.attributes()))
            return std::nullopt;
    }
    if (xml.hasError() || tree.successors.isEmpty())
        return std::nullopt;
    linkUses(tree);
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
        qint64 count = element < tree.elements ? 1 : 0;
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
