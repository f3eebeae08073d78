#include "store/https_test_server_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace pebbo::testing {

namespace {

// Filler goes out in 64 KiB writes while less than 256 KiB is queued, so the queue stays below 256
// KiB plus one chunk.
constexpr qint64 fillerChunk = 65536;
constexpr qint64 fillerQueue = 262144;

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    bool isUsable() const { return !certificate.isNull() && !key.isNull(); }
};

// A throw-away self-signed certificate for 127.0.0.1 (and localhost), made once per test process.
const TestCertificate &testCertificate()
{
    // The certificate is built once on first use and then reused. If generation fails, the empty
    // result is kept, so every later start and trustTestCertificate returns false.
    static const TestCertificate made = [] {
        TestCertificate result;
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        const QString certificatePath = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"),
                       keyPath, QStringLiteral("-out"), certificatePath});
        // Waits up to 30 seconds. A timeout, a failed start or a non-zero exit leaves the result
        // empty.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return result;
        QFile keyFile(keyPath);
        QFile certificateFile(certificatePath);
        if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
            return result;
        // Both files are read as PEM, and the key is parsed as an EC key to match the one
        // requested.
        result.key = QSslKey(keyFile.readAll(), QSsl::Ec);
        result.certificate = QSslCertificate(certificateFile.readAll());
        return result;
    }();
    return made;
}

// Returns nothing until the blank line ending the head and Content-Length bytes of body have
// arrived, then removes exactly that request from the buffer. For example, if the \r\n\r\n starts
// at offset 36 and Content-Length is 3, then 36 + 4 + 3 = 43 bytes must be buffered.
std::optional<TestRequest> parseRequest(QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    TestRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon, or starting with one, are skipped. Names are lowercased, so
        // lookups ignore case.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing or unparsable length counts as 0, so the request ends at the blank line.
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    return request;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

// Holds the state of each accepted socket. received buffers incoming bytes, answered limits a
// connection to one request, headerBytesUnsent lets bytesWritten tell head bytes from body bytes,
// fillerLeft is the filler still to queue, and holdOpen keeps the socket open afterwards.
struct HttpsTestServer::Connection {
    QByteArray received;
    bool answered = false;
    qint64 headerBytesUnsent = 0;
    qint64 fillerLeft = 0;
    bool holdOpen = false;
};

HttpsTestServer::HttpsTestServer(Handler handler, QObject *parent)
    : QSslServer(parent)
    , m_handler(std::move(handler))
{
    connect(this, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_connections; });
    connect(this, &QTcpServer::pendingConnectionAvailable, this, &HttpsTestServer::accept);
}

HttpsTestServer::~HttpsTestServer()
{
    // Connection states are plain heap objects and must be freed here, while the sockets are
    // children of the server.
    qDeleteAll(m_state);
}

bool HttpsTestServer::start()
{
    const TestCertificate &certificate = testCertificate();
    if (!certificate.isUsable())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate.certificate);
    configuration.setPrivateKey(certificate.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    setSslConfiguration(configuration);
    // Port 0 lets the system pick a free port, and url() reads it back with serverPort().
    return listen(QHostAddress::LocalHost, 0);
}

QUrl HttpsTestServer::url(const QString &path, const QString &host) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(serverPort());
    url.setPath(path);
    return url;
}

// Adds the test certificate to the process-wide default configuration once, so sockets configured
// from the default afterwards accept this server.
bool HttpsTestServer::trustTestCertificate()
{
    const TestCertificate &certificate = testCertificate();
    if (!certificate.isUsable())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!configuration.caCertificates().contains(certificate.certificate)) {
        configuration.addCaCertificate(certificate.certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    return true;
}

void HttpsTestServer::accept()
{
    while (hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(this);
        ++m_open;
        m_state.insert(socket, new Connection);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QSslSocket::bytesWritten, this, [this, socket](qint64 written) {
            Connection *state = m_state.value(socket);
            if (!state)
                return;
            // The first bytes written belong to the head. With a 120-byte head and 200 bytes
            // reported, 120 go to the head and 80 to m_bodyBytesSent, and later reports count
            // wholly as body.
            const qint64 header = std::min(written, state->headerBytesUnsent);
            state->headerBytesUnsent -= header;
            m_bodyBytesSent += written - header;
            // Queued, so that a fast reader in this same thread is not starved by the write loop.
            QMetaObject::invokeMethod(
                this,
                [this, socket = QPointer<QSslSocket>(socket)] {
                    if (socket)
                        topUp(socket);
                },
                Qt::QueuedConnection);
        });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            // take removes the state, so m_open drops only once and later signals for this socket
            // find nothing.
            if (Connection *state = m_state.take(socket)) {
                delete state;
                --m_open;
            }
            socket->deleteLater();
        });
        // Reads at once, since data may already be waiting before readyRead was connected.
        receive(socket);
    }
}

void HttpsTestServer::receive(QSslSocket *socket)
{
    Connection *state = m_state.value(socket);
    if (!state)
        return;
    state->received += socket->readAll();
    if (state->answered)
        return;
    if (std::optional<TestRequest> request = parseRequest(state->received)) {
        state->answered = true;
        m_requests.append(*request);
        answer(socket, m_handler(*request));
    }
}

void HttpsTestServer::answer(QSslSocket *socket, const TestResponse &response)
{
    Connection *state = m_state.value(socket);
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // declaredLength overrides the count. Otherwise the count is the body plus the filler to come,
    // so a 10-byte body with 1000 streamed bytes declares 1010.
    if (response.declareLength)
        head += "Content-Length: " +
                QByteArray::number(
                    response.declaredLength.value_or(response.body.size() + response.streamedBytes)) +
                "\r\n";
    head += "Connection: close\r\n\r\n";
    state->headerBytesUnsent = head.size();
    state->fillerLeft = response.streamedBytes;
    state->holdOpen = response.holdOpen;
    socket->write(head + response.body);
    // Starts the filler at once, and each later bytesWritten queues another top-up.
    topUp(socket);
}

void HttpsTestServer::topUp(QSslSocket *socket)
{
    Connection *state = m_state.value(socket);
    if (!state || !state->answered)
        return;
    while (state->fillerLeft > 0 && socket->bytesToWrite() < fillerQueue) {
        const qint64 size = std::min(fillerChunk, state->fillerLeft);
        state->fillerLeft -= size;
        socket->write(QByteArray(size, 'f'));
    }
    // Closes only once all filler is queued and holdOpen is off. disconnectFromHost still lets the
    // queued bytes go out first.
    if (state->fillerLeft == 0 && !state->holdOpen && socket->state() == QAbstractSocket::ConnectedState)
        socket->disconnectFromHost();
}

// Checks the condition before every wait and returns true as soon as it holds, or false once the
// time limit has passed.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    // Wakes the waiting event loop now and then so the deadline is seen without any event arriving.
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace pebbo::testing
