#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace tavlora {

// Keeps Tavlora to one process per user: the first process holds a lock file
// and listens on a local socket beside it; a later one asks the first to
// bring its dashboard forward and then ends, so two processes never write
// the same files or open the touch device together.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, failed };

    static inline const QString lockName = QStringLiteral("tavlora.lock");
    static inline const QString socketName = QStringLiteral("tavlora.socket");
    static inline const QByteArray showMessage = QByteArrayLiteral("show\n");

    // `folder`: the per-user runtime folder (created when missing).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening (primary), or hands the request to
    // the running process (secondary). Failed: the folder cannot be used, or
    // another process holds the lock but cannot be reached.
    Role claim();

    // The runtime folder of this session; QStandardPaths' runtime location.
    static QString defaultFolder();

Q_SIGNALS:
    // Another launch asked this process to show its dashboard.
    void activationRequested();

private:
    void acceptConnections();
    bool askPrimaryToShow() const;

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace tavlora
