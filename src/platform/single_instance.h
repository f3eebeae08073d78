#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace pebbo {

// One running copy per user and bundle identifier: a later launch hands its message (a URL, or an
// empty "reopen") to the running copy over a local socket and then quits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &identifier, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Delivers the message to a running copy; false when none answers.
    bool sendToRunning(const QByteArray &message, int timeoutMs = 1500) const;
    // Starts answering later launches; false when the socket cannot be taken.
    bool listen();

    QString socketName() const { return m_socketName; }

signals:
    void messageReceived(const QByteArray &message);

private:
    QString m_socketName;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace pebbo
