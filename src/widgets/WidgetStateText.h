#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <vector>

namespace tavlora {

// One member of a state object as a push sends it: its key and its value as
// compact JSON, or, for an object kept member by member, its members (then
// `json` is empty). Parts written once are shared by the states that hold
// them, so comparing two states mostly compares pointers.
struct WidgetStateMember {
    QString key;
    QByteArray json;
    std::vector<WidgetStateMember> members;

    bool inParts() const { return json.isEmpty(); }
};

// A state object's members in the serialiser's key order.
using WidgetStateText = std::vector<WidgetStateMember>;

// `value` under `key`, kept member by member when it is an object with
// members; a member whose value equals its value in `before` keeps the
// bytes `beforeParts` wrote for it.
WidgetStateMember widgetStateMember(const QString &key, const QJsonValue &value, const QJsonObject &before = {},
                                    const WidgetStateMember *beforeParts = nullptr);

// A state object with every top-level object kept member by member.
WidgetStateText widgetStateText(const QJsonObject &state);

// The object's bytes: keys sorted at every level, no whitespace, equal to
// what the serialiser writes for the same object.
QByteArray widgetStateJson(const WidgetStateText &state);

bool sameWidgetState(const WidgetStateText &a, const WidgetStateText &b);

// What a page holding `before` (none: nothing) needs to hold `after`:
// {"keys": [...], "values": [[key, change], ...]}, "keys" only when the
// keys differ from `before`'s, "values" only for members that changed. A
// change is the member's JSON text, or, for a member kept in parts on both
// sides, the changes of its own members in the same form.
QJsonObject widgetStateChanges(const WidgetStateText *before, const WidgetStateText &after);

} // namespace tavlora
