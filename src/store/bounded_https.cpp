#include "store/bounded_https.h"

#include "core/secure_endpoint.h"
#include "store/same_origin_redirect.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace pebbo {

namespace {

using namespace std::chrono_literals;

// As many redirects as a browser would follow before giving up.
constexpr int maximumRedirects = 16;
// What Qt may hold unread for us; keeps a transfer that we are about to refuse from pulling megabytes.
constexpr qint64 readBufferLimit = 65536;
constexpr std::chrono::milliseconds cancelPollInterval = 50ms;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One bounded request and the redirects it follows, driven by the reply's signals so that no event
// can slip by between two waits. Ends exactly once, with a body or an error, and then resumes the
// coroutine waiting for it (from the event loop, never from inside a reply's signal).
class BoundedTransfer : public QObject {
public:
    BoundedTransfer(BoundedHTTPS::Request request, qint64 maximum, CancelToken token)
        : m_request(std::move(request))
        , m_maximum(std::max<qint64>(maximum, 0))
        , m_token(std::move(token))
        , m_redirectRule(m_request.url)
        , m_manager(new QNetworkAccessManager(this))
        , m_idle(new QTimer(this))
        , m_whole(new QTimer(this))
        , m_cancelPoll(new QTimer(this))
    {
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_idle->setSingleShot(true);
        m_idle->setInterval(std::clamp(m_request.timeout, 1ms, BoundedHTTPS::idleTimeout));
        m_whole->setSingleShot(true);
        m_whole->setInterval(BoundedHTTPS::wholeTimeout);
        m_cancelPoll->setInterval(cancelPollInterval);
        connect(m_idle, &QTimer::timeout, this, [this] { failNetwork(QNetworkReply::TimeoutError); });
        connect(m_whole, &QTimer::timeout, this, [this] { failNetwork(QNetworkReply::TimeoutError); });
        connect(m_cancelPoll, &QTimer::timeout, this, [this] {
            if (m_token.isCancelled())
                fail(std::make_exception_ptr(CancelledError()));
        });
    }

    ~BoundedTransfer() override { closeReply(); }

    void start()
    {
        m_whole->start();
        m_cancelPoll->start();
        send(m_request.url, m_request.method, m_request.body);
    }

    bool isDone() const { return m_done; }

    // co_await-able: suspends until the transfer has ended.
    struct Completion {
        BoundedTransfer *transfer;
        bool await_ready() const noexcept { return transfer->m_done; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { transfer->m_waiting = waiting; }
        void await_resume() const noexcept {}
    };
    Completion completion() { return Completion{this}; }

    QByteArray result()
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        return std::move(m_body);
    }

private:
    void send(const QUrl &url, const QByteArray &method, const QByteArray &body)
    {
        QNetworkRequest request(url);
        for (const auto &[name, value] : m_request.headers)
            request.setRawHeader(name, value);
        // The ceiling counts the bytes on the wire only when nothing is compressed.
        request.setRawHeader("Accept-Encoding", "identity");
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

        m_reply = m_manager->sendCustomRequest(request, method, body);
        m_reply->setReadBufferSize(readBufferLimit);
        m_headersChecked = false;
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &BoundedTransfer::onMetaData);
        connect(m_reply, &QNetworkReply::readyRead, this, &BoundedTransfer::onReadyRead);
        connect(m_reply, &QNetworkReply::finished, this, &BoundedTransfer::onFinished);
        connect(m_reply, &QNetworkReply::uploadProgress, this, [this] { m_idle->start(); });
        m_idle->start();
    }

    // Decides on the response as soon as its status line and headers are known. Returns false when
    // the transfer has ended or moved on to a redirect.
    bool checkHeaders()
    {
        if (m_headersChecked)
            return true;
        const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid())
            return true; // not known yet; finished() decides
        m_headersChecked = true;
        const int status = statusAttribute.toInt();
        if (isRedirectStatus(status) && m_reply->hasRawHeader("Location")) {
            follow(status);
            return false;
        }
        if (status < 200 || status > 299) {
            fail(std::make_exception_ptr(TransferError(TransferError::Kind::rejected)));
            return false;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maximum) {
            fail(std::make_exception_ptr(TransferError(TransferError::Kind::tooLarge)));
            return false;
        }
        return true;
    }

    void follow(int status)
    {
        const QUrl target = m_reply->url().resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
        if (!m_redirectRule.allows(target)) {
            // Refused: the redirect response itself is the answer, and it is no success.
            fail(std::make_exception_ptr(TransferError(TransferError::Kind::rejected)));
            return;
        }
        if (++m_redirects > maximumRedirects) {
            failNetwork(QNetworkReply::TooManyRedirectsError);
            return;
        }
        // As browsers do: 303 always, and 301 or 302 after a POST, continue as a GET without a body.
        QByteArray method = m_currentMethod;
        QByteArray body = m_currentBody;
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
        }
        closeReply();
        m_currentMethod = method;
        m_currentBody = body;
        send(target, method, body);
    }

    void onMetaData()
    {
        m_idle->start();
        checkHeaders();
    }

    void onReadyRead()
    {
        m_idle->start();
        if (!checkHeaders())
            return;
        readAvailable();
    }

    // Takes what has arrived, never more than one byte past the ceiling.
    bool readAvailable()
    {
        while (m_reply->bytesAvailable() > 0) {
            const qint64 room = m_maximum - m_body.size();
            const QByteArray chunk = m_reply->read(std::min(m_reply->bytesAvailable(), room + 1));
            if (chunk.size() > room) {
                fail(std::make_exception_ptr(TransferError(TransferError::Kind::tooLarge)));
                return false;
            }
            m_body.append(chunk);
        }
        return true;
    }

    void onFinished()
    {
        if (!checkHeaders())
            return;
        if (m_reply->error() != QNetworkReply::NoError ||
            !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            if (m_reply->error() == QNetworkReply::NoError)
                fail(std::make_exception_ptr(TransferError(TransferError::Kind::rejected)));
            else
                failNetwork(m_reply->error(), m_reply->errorString());
            return;
        }
        if (!readAvailable())
            return;
        end(nullptr);
    }

    void failNetwork(QNetworkReply::NetworkError code, const QString &description = QString())
    {
        fail(std::make_exception_ptr(NetworkFailure(
            code, description.isEmpty() ? QStringLiteral("network transfer failed") : description)));
    }

    void fail(std::exception_ptr failure)
    {
        m_body.clear();
        end(std::move(failure));
    }

    void end(std::exception_ptr failure)
    {
        if (m_done)
            return;
        m_done = true;
        m_failure = std::move(failure);
        m_idle->stop();
        m_whole->stop();
        m_cancelPoll->stop();
        closeReply();
        if (m_waiting) {
            QMetaObject::invokeMethod(
                this, [waiting = std::exchange(m_waiting, {})] { waiting.resume(); }, Qt::QueuedConnection);
        }
    }

    // Aborts the current reply (closing its connection) without hearing from it again.
    void closeReply()
    {
        if (!m_reply)
            return;
        m_reply->disconnect(this);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    BoundedHTTPS::Request m_request;
    qint64 m_maximum = 0;
    CancelToken m_token;
    SameOriginRedirect m_redirectRule;
    QNetworkAccessManager *m_manager = nullptr;
    QTimer *m_idle = nullptr;
    QTimer *m_whole = nullptr;
    QTimer *m_cancelPoll = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_currentMethod = m_request.method;
    QByteArray m_currentBody = m_request.body;
    bool m_headersChecked = false;
    int m_redirects = 0;
    bool m_done = false;
    QByteArray m_body;
    std::exception_ptr m_failure;
    std::coroutine_handle<> m_waiting;
};

} // namespace

Task<QByteArray> BoundedHTTPS::request(Request request, qint64 maximum, CancelToken token)
{
    if (!SecureEndpoint::valid(request.url))
        throw TransferError(TransferError::Kind::invalid);
    token.throwIfCancelled();

    // The transfer's QObject children (manager, reply) go with it when the call ends, whichever way.
    auto transfer = std::make_unique<BoundedTransfer>(std::move(request), maximum, token);
    transfer->start();
    co_await transfer->completion();
    co_return transfer->result();
}

} // namespace pebbo
