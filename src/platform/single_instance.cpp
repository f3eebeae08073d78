#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace pebbo {

namespace {

constexpr qint64 kMaximumMessageBytes = 4096;

} // namespace

SingleInstance::SingleInstance(const QString &identifier, QObject *parent)
    : QObject(parent)
{
    // The identifier comes from the bundle; hash it so that it cannot shape the socket's path.
    const QByteArray key = identifier.toUtf8() + '/' + QByteArray::number(uint(::getuid()));
    m_socketName = QStringLiteral("pebbo-")
                   + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::sendToRunning(const QByteArray &message, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message.left(kMaximumMessageBytes) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running copy answers once it has taken the message.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

bool SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketName)) {
        // A socket file left by a copy that crashed: nobody answers on it, so take it over.
        if (sendToRunning({}, 300))
            return false;
        QLocalServer::removeServer(m_socketName);
        if (!m_server->listen(m_socketName))
            return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaximumMessageBytes + 1)
                        socket->abort();
                    return;
                }
                const QByteArray message = socket->readLine(kMaximumMessageBytes + 1).trimmed();
                socket->write("ok\n");
                socket->flush();
                emit messageReceived(message);
            });
        }
    });
    return true;
}

} // namespace pebbo
