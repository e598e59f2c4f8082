#include "integrations/AIActivityScan.h"

#include "platform/RegularFileOpen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tavlora {

namespace {

struct Found {
    QString path;
    QDateTime modified;
};

void collect(const QString &folder, QList<Found> &found)
{
    // Without QDir::Hidden, names starting with a dot are left out.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String("subagents") || entry.isSymLink())
            continue;
        if (entry.isDir()) {
            collect(entry.filePath(), found);
            continue;
        }
        if (entry.suffix() != QLatin1String("jsonl") || !entry.isFile())
            continue;
        const QDateTime modified = entry.lastModified();
        found.append({entry.filePath(), modified.isValid() ? modified : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)});
    }
}

double seconds(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

QString AIActivityScan::sessionId(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QList<TranscriptFile> AIActivityScan::walk(const QString &home)
{
    static const std::pair<const char *, const char *> roots[] = {{"codex", ".codex/sessions"},
                                                                  {"claude", ".claude/projects"}};
    QList<TranscriptFile> files;
    for (const auto &[provider, folder] : roots) {
        QList<Found> found;
        collect(QDir(home).filePath(QLatin1String(folder)), found);
        std::stable_sort(found.begin(), found.end(),
                         [](const Found &a, const Found &b) { return a.modified > b.modified; });
        for (qsizetype i = 0; i < std::min<qsizetype>(found.size(), newestPerRoot); ++i)
            files.append({found[i].path, QString::fromLatin1(provider)});
    }
    return files;
}

void AIActivityScan::read(QIODevice &transcript, AISession &session)
{
    // Reads ask for no more than the file holds: a read reserves all it
    // asks for, and most transcripts are far below the tail's size.
    const qint64 length = transcript.size();
    const QByteArray head = transcript.read(length < 0 ? headBytes : std::min(headBytes, length));
    if (!head.isEmpty())
        AISession::parse(head, session);

    if (length < 0)
        return;
    // The tracker sees only the stretch read below, in file order.
    session.activity = CodexActivity();
    qint64 start = 0;
    if (length > tailBytes) {
        start = length - tailBytes;
        session.status = QStringLiteral("Unknown");
    }
    // Reading from wherever the device happens to stand would replay the
    // wrong records.
    if (!transcript.seek(start))
        return;
    const QByteArray tail = transcript.read(length - start);
    if (!tail.isEmpty())
        AISession::parse(tail, session);
}

AIActivityScan::Output AIActivityScan::run(const Input &input)
{
    Output output;
    output.files = input.walk ? walk(input.home) : input.files;
    const QHash<QString, QJsonObject> statuses = input.bridge.statuses(input.now);

    for (const TranscriptFile &file : std::as_const(output.files)) {
        const QFileInfo info(file.path);
        const QDateTime modified = info.lastModified();
        if (!modified.isValid())
            continue;
        const double updated = seconds(modified);
        std::optional<QJsonObject> status;
        if (file.provider == QLatin1String("claude")) {
            const auto found = statuses.constFind(QDir::cleanPath(file.path));
            if (found != statuses.constEnd())
                status = *found;
        }
        const double statusTime = status ? status->value(QStringLiteral("updated")).toDouble(0) : 0;

        const auto cached = input.cache.constFind(file.path);
        if (cached != input.cache.constEnd() && cached->updated == updated && cached->statusAt == statusTime) {
            output.cache.insert(file.path, *cached);
            continue;
        }

        // A transcript swapped for a FIFO, a device or a link since the walk
        // is left out: reading it could block the scan or never end.
        const Result<std::unique_ptr<QFile>> transcript = openRegularFile(file.path);
        if (!transcript)
            continue;
        AISession session = AISession::fresh(sessionId(file.path), file.provider, file.path, updated);
        read(**transcript, session);
        if (status)
            session.apply(*status);
        output.cache.insert(file.path, session);
    }

    output.configured = input.bridge.configured();
    return output;
}

} // namespace tavlora
