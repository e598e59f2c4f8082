#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tavlora::test {

// True when the process is gone or only a zombie waiting for its parent.
inline bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace tavlora::test
