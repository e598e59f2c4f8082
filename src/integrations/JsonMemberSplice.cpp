/*
 * Scans one top-level JSON object at the byte level and records each member's key and value
 * offsets. Members can then be replaced, added or removed by splicing text around those offsets.
 * scan() makes one pass and checks only the structure: strings, bracket nesting and bare tokens up
 * to a delimiter. Scalar values are not validated. Each edit returns a new byte array and leaves
 * the scanned object unchanged. New values come from Qt's JSON writer and are re-indented to match
 * the lines of the neighbouring members.
 */
#include "integrations/JsonMemberSplice.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavlora {

namespace {

// Only JSON's four white-space characters count.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(const QByteArray &text, qsizetype i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// Just past the string that starts at `i`, or -1.
qsizetype stringEnd(const QByteArray &text, qsizetype i)
{
    // The byte after a backslash is skipped, so an escaped quote does not end the string. For the
    // bytes "a\"b" the end is just past the last quote; an unterminated string gives -1.
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return -1;
}

// Just past the value that starts at `i`, or -1.
qsizetype valueEnd(const QByteArray &text, qsizetype i)
{
    if (i >= text.size())
        return -1;
    const char first = text[i];
    if (first == '"')
        return stringEnd(text, i);
    // Strings are skipped whole, so brackets inside them do not count. Braces and brackets share
    // one depth: in {"a":[1,"]"]} the depth goes 1, 2, skips the string, then 1 and 0.
    if (first == '{' || first == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = stringEnd(text, i);
                if (i < 0)
                    return -1;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
            ++i;
        }
        return -1;
    }
    // A bare token such as a number, true or null runs to white space, a comma or a closing
    // bracket. An empty one, as when a comma follows the colon, gives -1.
    const qsizetype start = i;
    while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']')
        ++i;
    return i > start ? i : -1;
}

QString decodedString(const QByteArray &token)
{
    return QJsonDocument::fromJson('[' + token + ']').array().at(0).toString();
}

QByteArray encodedString(const QString &text)
{
    // Qt writes ["text"] compactly, and dropping the first and last bytes leaves the quoted,
    // escaped string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The white space that starts the line holding `at`, or none when something
// else stands before `at` on its line (or the line is the object's first).
std::optional<QByteArray> lineIndent(const QByteArray &text, qsizetype from, qsizetype at)
{
    // In "{\n  \"a\": 1\n}" the key's line holds "  " before it. A key on the brace's own line
    // finds no newline at or after `from` and gives none.
    const qsizetype newline = text.lastIndexOf('\n', at - 1);
    if (newline < from)
        return std::nullopt;
    const QByteArray indent = text.mid(newline + 1, at - newline - 1);
    for (const char c : indent) {
        if (c != ' ' && c != '\t')
            return std::nullopt;
    }
    return indent;
}

} // namespace

std::optional<JsonMemberSplice> JsonMemberSplice::scan(const QByteArray &text)
{
    JsonMemberSplice splice(text);
    // A leading UTF-8 byte-order mark is skipped.
    qsizetype i = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    i = skipSpace(text, i);
    if (i >= text.size() || text[i] != '{')
        return std::nullopt;
    splice.m_open = i;
    i = skipSpace(text, i + 1);
    if (i < text.size() && text[i] == '}') {
        splice.m_close = i;
    } else {
        while (true) {
            if (i >= text.size() || text[i] != '"')
                return std::nullopt;
            Member member;
            member.keyStart = i;
            member.keyEnd = stringEnd(text, i);
            if (member.keyEnd < 0)
                return std::nullopt;
            // The decoded key is kept for find(); the offsets keep the raw bytes.
            member.key = decodedString(text.mid(i, member.keyEnd - i));
            i = skipSpace(text, member.keyEnd);
            if (i >= text.size() || text[i] != ':')
                return std::nullopt;
            member.valueStart = skipSpace(text, i + 1);
            member.valueEnd = valueEnd(text, member.valueStart);
            if (member.valueEnd < 0)
                return std::nullopt;
            splice.m_members.append(member);
            i = skipSpace(text, member.valueEnd);
            if (i < text.size() && text[i] == ',') {
                i = skipSpace(text, i + 1);
                continue;
            }
            if (i < text.size() && text[i] == '}') {
                splice.m_close = i;
                break;
            }
            return std::nullopt;
        }
    }
    // Anything but white space after the closing brace rejects the text.
    if (skipSpace(text, splice.m_close + 1) != text.size())
        return std::nullopt;
    return splice;
}

const JsonMemberSplice::Member *JsonMemberSplice::find(const QString &key) const
{
    // Searches from the end, so the last of repeated keys wins.
    for (auto member = m_members.crbegin(); member != m_members.crend(); ++member) {
        if (member->key == key)
            return &*member;
    }
    return nullptr;
}

std::optional<QByteArray> JsonMemberSplice::member(const QString &key) const
{
    const Member *found = find(key);
    if (!found)
        return std::nullopt;
    return m_text.mid(found->valueStart, found->valueEnd - found->valueStart);
}

// Written over several lines, nested one `indent` deeper than the member
// whose lines start with `indent`; on one line when `indent` is none.
QByteArray JsonMemberSplice::valueText(const QJsonObject &value, const std::optional<QByteArray> &indent) const
{
    if (!indent)
        return QJsonDocument(value).toJson(QJsonDocument::Compact);
    // Qt indents by four blanks a level, and no JSON string holds a raw line
    // break, so every line's level shows in its leading blanks.
    const QList<QByteArray> lines = QJsonDocument(value).toJson(QJsonDocument::Indented).trimmed().split('\n');
    QByteArray text = lines.first();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        qsizetype blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ')
            ++blanks;
        // With indent "  ", a Qt line with four blanks is at level 1 and gets the indent twice,
        // four spaces. The closing brace with no blanks gets it once, level with the member's key.
        // The first line follows the key and needs none.
        text += '\n' + indent->repeated(blanks / 4 + 1) + line.mid(blanks);
    }
    return text;
}

QByteArray JsonMemberSplice::withMember(const QString &key, const QJsonObject &value) const
{
    // An empty object takes four spaces, as withMemberText writes there; otherwise the existing
    // member's line is followed, or the first member's.
    std::optional<QByteArray> indent = QByteArray("    ");
    if (const Member *found = find(key))
        indent = lineIndent(m_text, m_open, found->keyStart);
    else if (!m_members.isEmpty())
        indent = lineIndent(m_text, m_open, m_members.first().keyStart);
    return withMemberText(key, valueText(value, indent));
}

QByteArray JsonMemberSplice::withMemberText(const QString &key, const QByteArray &value) const
{
    // Only the value's bytes change; the key and its separator stay.
    if (const Member *found = find(key))
        return m_text.left(found->valueStart) + value + m_text.mid(found->valueEnd);
    if (m_members.isEmpty())
        return m_text.left(m_open + 1) + "\n    " + encodedString(key) + ": " + value + '\n' + m_text.mid(m_close);
    const Member &first = m_members.first();
    const Member &last = m_members.last();
    const std::optional<QByteArray> indent = lineIndent(m_text, m_open, first.keyStart);
    // Copies the first member's bytes between key and value, such as ": " or " : ", so the new
    // member is spaced the same way.
    const QByteArray separator = m_text.mid(first.keyEnd, first.valueStart - first.keyEnd);
    const QByteArray start = indent ? '\n' + *indent : QByteArray(" ");
    // The new member goes straight after the last value, so the white space before the closing
    // brace stays after it.
    return m_text.left(last.valueEnd) + ',' + start + encodedString(key) + separator + value
        + m_text.mid(last.valueEnd);
}

QByteArray JsonMemberSplice::withoutMember(const QString &key) const
{
    const Member *found = find(key);
    if (!found)
        return m_text;
    const qsizetype at = found - m_members.constData();
    // The member goes with the comma and space that tie it to the one
    // before it, as withMember adds one after the last; the first goes
    // with those after it.
    if (at > 0)
        return m_text.left(m_members[at - 1].valueEnd) + m_text.mid(found->valueEnd);
    // The first of several members is cut from its key to the next key, which takes its place and
    // keeps its own indent.
    if (m_members.size() > 1)
        return m_text.left(found->keyStart) + m_text.mid(m_members[1].keyStart);
    // For the only member, everything between the braces goes, giving "{}".
    return m_text.left(m_open + 1) + m_text.mid(m_close);
}

} // namespace tavlora
