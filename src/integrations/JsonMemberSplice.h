#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tavlora {

// Rewrites one member of a JSON object file that belongs to another program
// and leaves every other byte as it stands: numbers Qt would round or
// reformat, the spacing, the order of keys. The text must be one valid JSON
// object (check it with a JSON reader first).
class JsonMemberSplice {
public:
    // Scans `text`; none when it is not an object this scanner can follow.
    static std::optional<JsonMemberSplice> scan(const QByteArray &text);

    // The raw text of the top-level member `key` (the last one when the key
    // repeats, as JSON readers keep the last), or none.
    std::optional<QByteArray> member(const QString &key) const;

    // The text with the value of top-level member `key` set to `value`: the
    // old value's bytes replaced where the member exists, else a new member
    // added after the last one, indented like the first.
    QByteArray withMember(const QString &key, const QJsonObject &value) const;
    // The same with the value's JSON text as given, byte for byte (it must
    // be one valid JSON value), such as a member() kept from before.
    QByteArray withMemberText(const QString &key, const QByteArray &value) const;
    // The text without the top-level member `key` (the last one when it
    // repeats) and the comma that ties it to its neighbour; the text as it
    // stands when there is none. Removing what withMember added gives the
    // text back as it was (an empty object as "{}").
    QByteArray withoutMember(const QString &key) const;

private:
    struct Member {
        QString key;
        qsizetype keyStart = 0;
        qsizetype keyEnd = 0;
        qsizetype valueStart = 0;
        qsizetype valueEnd = 0;
    };

    explicit JsonMemberSplice(QByteArray text) : m_text(std::move(text)) {}
    const Member *find(const QString &key) const;
    QByteArray valueText(const QJsonObject &value, const std::optional<QByteArray> &indent) const;

    QByteArray m_text;
    qsizetype m_open = 0;    // the object's opening brace
    qsizetype m_close = 0;   // its closing brace
    QList<Member> m_members;
};

} // namespace tavlora
