#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QSslSocket;

namespace pebbo::testing {

// One request as the test server received it; header names are lower case.
struct TestRequest {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// What the test server answers. The connection closes after the answer unless `holdOpen` is set.
struct TestResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Send "Content-Length" (the body's size unless `declaredLength` says otherwise); without it the
    // body ends when the connection closes.
    bool declareLength = true;
    std::optional<qint64> declaredLength;
    // Filler bytes sent after `body`, handed to the socket only as fast as the peer takes them.
    qint64 streamedBytes = 0;
    bool holdOpen = false;
};

// A loopback HTTPS/1.1 server on 127.0.0.1 with a certificate made for the test run. It records every
// connection and request, and how many bytes of each answer actually left through its sockets, so a
// test can show that a client never contacted it or stopped reading early.
class HttpsTestServer : public QSslServer {
public:
    using Handler = std::function<TestResponse(const TestRequest &)>;

    explicit HttpsTestServer(Handler handler, QObject *parent = nullptr);
    ~HttpsTestServer() override;

    // Listens on a free loopback port; false when the certificate or the port is not available.
    bool start();
    QUrl url(const QString &path = QStringLiteral("/"),
             const QString &host = QStringLiteral("127.0.0.1")) const;

    // TCP connections whose TLS handshake began, and complete requests received.
    int connections() const { return m_connections; }
    const QList<TestRequest> &requests() const { return m_requests; }
    // Bytes of answer bodies (filler included) written to the network so far.
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }
    // Connections that have not yet closed.
    int openConnections() const { return m_open; }

    // Makes every client of this process trust the test certificate (through the default TLS
    // configuration). Returns false when the certificate could not be made.
    static bool trustTestCertificate();

private:
    struct Connection;
    void accept();
    void receive(QSslSocket *socket);
    void answer(QSslSocket *socket, const TestResponse &response);
    void topUp(QSslSocket *socket);

    Handler m_handler;
    int m_connections = 0;
    int m_open = 0;
    QList<TestRequest> m_requests;
    qint64 m_bodyBytesSent = 0;
    QMap<QSslSocket *, Connection *> m_state;
};

// Runs the event loop until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace pebbo::testing
