/*
 * Turns a widget's state object into member-by-member bytes that can be compared cheaply and
 * joined into one compact JSON object. Each top-level member holds either its compact JSON or, for
 * a non-empty object, its own members stored whole. widgetStateMember can copy an earlier member's
 * bytes for unchanged sub-members, so equal parts share one QByteArray. widgetStateJson joins
 * members back into one object's bytes. widgetStateChanges compares a previous text with a new one
 * and reports only the keys and values that differ, going into members kept in parts.
 */
#include "widgets/WidgetStateText.h"

#include "widgets/WidgetMessage.h"

#include <QJsonArray>

namespace tavlora {

namespace {

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // The pointer check answers at once for bytes copied from one another, as reused parts are;
    // other bytes fall back to a full comparison.
    return a.isSharedWith(b) || a == b;
}

bool sameMember(const WidgetStateMember &a, const WidgetStateMember &b)
{
    // A member stored whole never equals one kept in parts, because the empty json of the latter
    // differs from the non-empty json of the former.
    return a.key == b.key && sameBytes(a.json, b.json) && sameWidgetState(a.members, b.members);
}

const WidgetStateMember *find(const WidgetStateText &members, const QString &key)
{
    // Linear search; with duplicate keys the first one wins.
    for (const WidgetStateMember &member : members) {
        if (member.key == key)
            return &member;
    }
    return nullptr;
}

// Keys without characters the serialiser escapes are written as they are.
void appendKey(QByteArray &bytes, const QString &key)
{
    for (const QChar c : key) {
        // Any control character, non-ASCII character, quote or backslash sends the whole key
        // through compactJson for quoting; a key such as temp is written directly as "temp".
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'"' || c == u'\\') {
            bytes += compactJson(key);
            return;
        }
    }
    bytes += '"';
    // Exact here: every character was just checked to be printable ASCII.
    bytes += key.toLatin1();
    bytes += '"';
}

qsizetype jsonSize(const WidgetStateText &state)
{
    // The 2 counts the braces, and the 4 covers two quotes, a colon and a comma per member. For
    // {"a":1} that is 2 + (1 + 4 + 1) = 8, one more than the 7 bytes written, since the last
    // member has no comma.
    qsizetype size = 2;
    for (const WidgetStateMember &member : state)
        size += member.key.size() + 4 + (member.inParts() ? jsonSize(member.members) : member.json.size());
    return size;
}

void appendJson(QByteArray &bytes, const WidgetStateText &state)
{
    bytes += '{';
    for (std::size_t i = 0; i < state.size(); ++i) {
        // A comma goes before every member but the first.
        if (i > 0)
            bytes += ',';
        appendKey(bytes, state[i].key);
        bytes += ':';
        if (state[i].inParts())
            appendJson(bytes, state[i].members);
        else
            bytes += state[i].json;
    }
    bytes += '}';
}

} // namespace

WidgetStateMember widgetStateMember(const QString &key, const QJsonValue &value, const QJsonObject &before,
                                    const WidgetStateMember *beforeParts)
{
    WidgetStateMember member{key, {}, {}};
    const QJsonObject object = value.toObject();
    // An empty object is stored whole as its JSON text, so its non-empty json keeps inParts false;
    // kept in parts, it would have no members and an empty json.
    if (!value.isObject() || object.isEmpty()) {
        member.json = compactJson(value);
        return member;
    }
    member.members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // There is something to reuse only when the earlier member was itself kept in parts.
        const WidgetStateMember *kept = beforeParts && beforeParts->inParts() ? find(beforeParts->members, it.key())
                                                                              : nullptr;
        // A child is reused only when it was stored whole and its value in `before` equals the new
        // one. The copy then shares the old bytes, so sameBytes answers from the pointer check.
        if (kept && !kept->inParts() && before.contains(it.key()) && before.value(it.key()) == it.value())
            member.members.push_back(*kept);
        else
            member.members.push_back({it.key(), compactJson(it.value()), {}});
    }
    return member;
}

WidgetStateText widgetStateText(const QJsonObject &state)
{
    WidgetStateText text;
    text.reserve(state.size());
    // QJsonObject iterates its keys in sorted order, which is the order widgetStateJson writes
    // them in.
    for (auto it = state.begin(); it != state.end(); ++it)
        text.push_back(widgetStateMember(it.key(), it.value()));
    return text;
}

QByteArray widgetStateJson(const WidgetStateText &state)
{
    QByteArray bytes;
    bytes.reserve(jsonSize(state));
    appendJson(bytes, state);
    return bytes;
}

bool sameWidgetState(const WidgetStateText &a, const WidgetStateText &b)
{
    // Members are compared by position, so the same members in another order do not count as the
    // same.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameMember(a[i], b[i]))
            return false;
    }
    return true;
}

QJsonObject widgetStateChanges(const WidgetStateText *before, const WidgetStateText &after)
{
    // sameKeys holds only when `before` exists and has the same keys in the same order; members
    // are then paired by index.
    bool sameKeys = before && before->size() == after.size();
    for (std::size_t i = 0; sameKeys && i < after.size(); ++i)
        sameKeys = (*before)[i].key == after[i].key;

    QJsonObject changes;
    // With no `before`, "keys" is always sent, even as an empty array when `after` has no members.
    if (!sameKeys) {
        QJsonArray keys;
        for (const WidgetStateMember &member : after)
            keys.append(member.key);
        changes.insert(QStringLiteral("keys"), keys);
    }
    QJsonArray values;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const WidgetStateMember &member = after[i];
        // With the same keys, members pair by index. Otherwise they are looked up by key, and a
        // key new in `after` has no held member, so it is sent in full.
        const WidgetStateMember *held = !before ? nullptr : sameKeys ? &(*before)[i] : find(*before, member.key);
        if (held && sameMember(*held, member))
            continue;
        QJsonValue change;
        // A whole member's change is its JSON text as a string, not a parsed value: a count of 5
        // goes as ["count","5"].
        if (!member.inParts())
            change = QString::fromUtf8(member.json);
        else
            change = widgetStateChanges(held && held->inParts() ? &held->members : nullptr, member.members);
        values.append(QJsonArray{member.key, change});
    }
    // With the same keys and nothing changed, the result is an empty object.
    if (!values.isEmpty())
        changes.insert(QStringLiteral("values"), values);
    return changes;
}

} // namespace tavlora
