/*
 * Keeps one record of the starting environment for the whole process, behind a mutex, and carries
 * it across a restart as a compact JSON object in an environment variable. record() fills the
 * record once, preferring a handed-down object; forLaunchedPrograms() reads it, falling back to
 * the live environment; handDown() writes it back out just before exec.
 */
#include "platform/LaunchEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <optional>

namespace tavlora {

namespace {

// The optional stays empty until record() runs, which is what makes forLaunchedPrograms() fall
// back to the live environment.
struct Record {
    QMutex mutex;
    std::optional<QProcessEnvironment> environment;
};

Record &theRecord()
{
    static Record record;
    return record;
}

} // namespace

QProcessEnvironment LaunchEnvironment::recordedFrom(const QProcessEnvironment &environment)
{
    const QString handedDown = environment.value(QString::fromLatin1(handedDownVariable));
    const QJsonDocument document = QJsonDocument::fromJson(handedDown.toUtf8());
    // A missing or unparsable value, or any JSON that is not an object, means no earlier run
    // handed a record down: this process's own environment is kept, minus the variable.
    if (!document.isObject()) {
        QProcessEnvironment own = environment;
        own.remove(QString::fromLatin1(handedDownVariable));
        return own;
    }
    QProcessEnvironment recorded;
    const QJsonObject variables = document.object();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        recorded.insert(it.key(), it.value().toString());
    return recorded;
}

QByteArray LaunchEnvironment::encoded(const QProcessEnvironment &recorded)
{
    QJsonObject variables;
    for (const QString &name : recorded.keys())
        variables.insert(name, recorded.value(name));
    return QJsonDocument(variables).toJson(QJsonDocument::Compact);
}

void LaunchEnvironment::record()
{
    Record &record = theRecord();
    const QMutexLocker locker(&record.mutex);
    record.environment = recordedFrom(QProcessEnvironment::systemEnvironment());
    // Afterwards the process's own environment no longer carries the handed-down record, so it
    // cannot leak into later reads of the system environment.
    qunsetenv(handedDownVariable);
}

QProcessEnvironment LaunchEnvironment::forLaunchedPrograms()
{
    QProcessEnvironment environment;
    {
        Record &record = theRecord();
        const QMutexLocker locker(&record.mutex);
        environment = record.environment.value_or(QProcessEnvironment::systemEnvironment());
    }
    // These are taken from this run's own start and are already used, so no launched program may
    // inherit them.
    for (const char *spent : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", handedDownVariable})
        environment.remove(QString::fromLatin1(spent));
    return environment;
}

void LaunchEnvironment::handDown()
{
    Record &record = theRecord();
    const QMutexLocker locker(&record.mutex);
    // With nothing recorded, nothing is handed down and the new run records its own environment.
    if (record.environment)
        qputenv(handedDownVariable, encoded(*record.environment));
}

} // namespace tavlora
