#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tavlora::test {

// A temporary folder for one test, with small helpers to lay out fixtures.
class TempDir {
public:
    TempDir() = default;
    // A folder below `parent` rather than the system's temporary folder.
    explicit TempDir(const QString &parent)
        : m_dir(parent + QStringLiteral("/tavlora-XXXXXX"))
    {
    }

    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes bytes to a path below the folder, creating parent folders.
    QString write(const QString &relative, const QByteArray &bytes) const
    {
        const QString full = file(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        return full;
    }

    QByteArray read(const QString &relative) const
    {
        QFile f(file(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace tavlora::test
