#include "touch/TouchLog.h"

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

namespace tavlora {

TouchLog::TouchLog(QString folder, const Clock &clock)
    : m_folder(std::move(folder))
    , m_clock(clock)
{
}

QString TouchLog::path() const
{
    return m_folder + QStringLiteral("/touch.log");
}

void TouchLog::append(const QString &message) const
{
    // The support folder holds private data: never create it open to others.
    if (!ensurePrivateFolder(m_folder))
        return;
    QFile file(path());
    const QFileInfo info(file);
    if (info.exists() && info.size() >= sizeLimit)
        file.resize(0);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString stamp = m_clock.now().toUTC().toString(Qt::ISODate);
    file.write((stamp + u' ' + message + u'\n').toUtf8());
}

} // namespace tavlora
