/*
 * Helpers for transcript tests: they load a fixture's bytes from the folder named by
 * TAVLORA_TEST_FIXTURES and set a file's modification time.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace tavlora::test {

// The bytes of a transcript in tests/fixtures/transcripts.
inline QByteArray transcriptFixture(const char *name)
{
    QFile file(QStringLiteral(TAVLORA_TEST_FIXTURES "/transcripts/") + QLatin1String(name));
    // A fixture that cannot be opened yields empty bytes rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace tavlora::test
