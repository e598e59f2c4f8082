/*
 * Builds a throwaway certificate authority and a server certificate with the openssl tool in a
 * temporary folder, then serves TLS on a free port of the given address. The constructor makes the
 * certificates and only then listens; ready() is true when both worked, and error() holds
 * openssl's stderr or the failure text otherwise. Each connection buffers bytes until the blank
 * line ending a request head, records that head, then picks the path's WebSocket greeting first,
 * else its set Answer, else a 404. Answers and greetings are looked up per request, so a test may
 * change them between requests. Clients trust the server by adding authority() to their CA list.
 */
#pragma once

#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>

#include <functional>

namespace tavlora::test {

// An HTTPS server on 127.0.0.1 (or another address of this machine) with a certificate authority of its own,
// made with openssl when the server is created. Answers each path with what
// the test set, or a WebSocket upgrade with a first message; records the
// requests it saw.
class LocalHttpsServer {
public:
    // respond always writes Content-Type application/json and Content-Length itself; headers are
    // appended after those two.
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    // The && means listen is not tried when the certificates fail, so port() is then 0.
    explicit LocalHttpsServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        m_ready = makeCertificates() && listen(address);
    }

    bool ready() const { return m_ready; }
    quint16 port() const { return m_server.serverPort(); }
    const QList<QSslCertificate> &authority() const { return m_authority; }
    QString error() const { return m_error; }

    void answer(const QByteArray &path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    // Accepts a WebSocket on `path` and sends it `text` (under 126 bytes).
    void greetWebSockets(const QByteArray &path, const QByteArray &text) { m_greetings.insert(path, text); }
    // The raw request heads, in order.
    QList<QByteArray> requests;

private:
    // Runs openssl inside m_dir so relative names such as ca.key land there; a 30 second timeout,
    // a crash or a nonzero exit all count as failure.
    bool run(const QStringList &arguments)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(m_dir.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(30'000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
            m_error = QString::fromUtf8(openssl.readAllStandardError());
            return false;
        }
        return true;
    }

    // Three openssl steps in order: a self-signed CA, a server key with its signing request, then
    // the CA signing that request with server.ext; each step reads files the earlier one wrote.
    bool makeCertificates()
    {
        // P-256 keys written without a passphrase (-nodes), so QSslKey can load server.key with no
        // password.
        const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        m_dir.write(QStringLiteral("server.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                                  "basicConstraints=critical,CA:FALSE\n");
        if (!run(QStringList{"req", "-x509"} + ecKey
                 + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tavlora Test CA",
                               "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                               "keyUsage=critical,keyCertSign,cRLSign"}))
            return false;
        if (!run(QStringList{"req"} + ecKey
                 + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}))
            return false;
        if (!run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                  "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}))
            return false;
        m_authority = QSslCertificate::fromPath(m_dir.file(QStringLiteral("ca.pem")));
        const QList<QSslCertificate> server = QSslCertificate::fromPath(m_dir.file(QStringLiteral("server.pem")));
        QFile keyFile(m_dir.file(QStringLiteral("server.key")));
        if (m_authority.isEmpty() || server.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("the certificates cannot be read");
            return false;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(server.first());
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
        // The server does not ask clients for certificates of their own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        return true;
    }

    bool listen(const QHostAddress &address)
    {
        // Each socket gets its own shared buffer, kept alive by the lambda that captures it.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (m_server.hasPendingConnections()) {
                auto *socket = static_cast<QSslSocket *>(m_server.nextPendingConnection());
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // A head split over several reads waits here; once found, the buffer is
                    // cleared, so any request body after the blank line is dropped.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    buffer->clear();
                    requests.append(head);
                    // The second space-separated token of the request line, e.g. "GET /a?x=1
                    // HTTP/1.1" gives "/a?x=1", so a query must match the key exactly; a malformed
                    // line gives an empty path.
                    const QByteArray path = head.split(' ').value(1);
                    if (m_greetings.contains(path))
                        return greet(socket, head, m_greetings.value(path));
                    respond(socket, m_answers.value(path, Answer{404, "missing", {}}));
                });
                // The socket is freed once either side closes it.
                QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port; port() reports it.
        if (!m_server.listen(address, 0)) {
            m_error = m_server.errorString();
            return false;
        }
        return true;
    }

    static void respond(QSslSocket *socket, const Answer &answer)
    {
        // The reason phrase is always "Answer" whatever the status.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
        out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        for (const auto &[name, value] : answer.headers)
            out += name + ": " + value + "\r\n";
        // Each connection serves one request, since the answer says close and the socket is then
        // closed.
        out += "Connection: close\r\n\r\n" + answer.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    // Performs the server half of the WebSocket handshake: the accept value is the base64 SHA-1 of
    // the client key plus the fixed GUID the protocol defines.
    static void greet(QSslSocket *socket, const QByteArray &head, const QByteArray &text)
    {
        QByteArray key;
        // Header names are compared without case; lines end in "\r", which trimmed() removes.
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        const QByteArray accept =
            QCryptographicHash::hash(QByteArray(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"), QCryptographicHash::Sha1).toBase64();
        socket->disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);   // frames from here on
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
        // 0x81 is the final-fragment bit plus the text opcode; the next byte holds the length with
        // the mask bit clear, which only works for 0 to 125 bytes.
        socket->write(QByteArray(1, char(0x81)) + char(text.size()) + text);   // one unmasked text frame
    }

    // Holds the CA and server files for the server's lifetime.
    TempDir m_dir;
    QSslServer m_server;
    QList<QSslCertificate> m_authority;
    QHash<QByteArray, Answer> m_answers;
    QHash<QByteArray, QByteArray> m_greetings;
    QString m_error;
    bool m_ready = false;
};

} // namespace tavlora::test
