#include "shell/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace tavlora {

namespace {
constexpr int connectTimeoutMs = 500;
constexpr int connectAttempts = 6;       // the primary may still be starting
constexpr int maximumMessageBytes = 64;  // anything longer is not ours
}

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Role SingleInstance::claim()
{
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return Role::failed;
    const QDir folder(m_folder);

    m_lock = std::make_unique<QLockFile>(folder.filePath(lockName));
    // Never stale by age; a lock of a process that died is taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (askPrimaryToShow()) {
            m_lock.reset();
            return Role::secondary;
        }
        // Nobody answers. A process killed between creating the lock file and
        // writing its details leaves one that is never stale by age: take it
        // over unless a live process still holds it (removal fails then).
        if (!m_lock->removeStaleLockFile() || !m_lock->tryLock(0)) {
            m_lock.reset();
            return Role::failed;
        }
    }

    const QString socketPath = folder.filePath(socketName);
    QLocalServer::removeServer(socketPath);   // left by a process that died
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        delete m_server;
        m_server = nullptr;
        // Still the only process: the lock is held; later launches cannot
        // reach us but will not start either.
        return Role::primary;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::primary;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maximumMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(maximumMessageBytes);
            socket->disconnectFromServer();
            if (line == showMessage)
                Q_EMIT activationRequested();
        });
    }
}

bool SingleInstance::askPrimaryToShow() const
{
    const QString socketPath = QDir(m_folder).filePath(socketName);
    for (int attempt = 0; attempt < connectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(connectTimeoutMs)) {
            socket.write(showMessage);
            const bool written = socket.waitForBytesWritten(connectTimeoutMs);
            socket.disconnectFromServer();
            return written;
        }
        QThread::msleep(connectTimeoutMs / 2);
    }
    return false;
}

} // namespace tavlora
