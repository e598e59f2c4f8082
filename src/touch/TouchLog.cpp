#include "touch/TouchLog.h"

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

namespace tavlora {

namespace {

// A line that a sudden end of the process cut short is dropped, so that the
// next line does not run on from its fragment.
void dropTornLine(QFile &file)
{
    qint64 end = file.size();
    if (end == 0 || !file.seek(end - 1) || file.read(1) == "\n")
        return;
    while (end > 0) {
        const qint64 start = qMax<qint64>(0, end - 4096);
        if (!file.seek(start))
            return;
        const QByteArray block = file.read(end - start);
        if (const qsizetype newline = block.lastIndexOf('\n'); newline >= 0) {
            file.resize(start + newline + 1);
            return;
        }
        end = start;
    }
    file.resize(0);
}

} // namespace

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
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return;
    dropTornLine(file);
    const QString stamp = m_clock.now().toUTC().toString(Qt::ISODate);
    file.write((stamp + u' ' + message + u'\n').toUtf8());
}

} // namespace tavlora
