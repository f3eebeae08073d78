/*
 * Runs one HTTP request through a private QNetworkAccessManager and collects the body in memory
 * under a byte ceiling for a suspended coroutine. run() calls start(), which wires the reply's
 * head, data and finished signals and three timers, then waits on Suspension until finish() sets
 * m_finished. Every exit (refused status, a chunk over the ceiling, time-out, cancellation,
 * network error or normal end) goes through finish(), which keeps only the first call, drops the
 * partial body on failure, releases reply and session, and queues the resume. onHead, onData and
 * onFinished can each see the status first, so m_headSeen makes headAccepted() run once.
 */
#include "nest_bounded_download.h"

#include "nest-service/nest_http_error.h"
#include "store/transfer_error.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace pebbo {

namespace {

// Bounds both the reply's read buffer and each read(), so the ceiling check in onData grows the
// body in steps of at most this size.
constexpr qint64 readChunk = 65536;
// The cancel token is polled on this interval, so a cancellation is noticed within about 20 ms
// even while no data arrives.
constexpr std::chrono::milliseconds cancelPollInterval{20};

} // namespace

// Does not suspend when finish() already ran, as with a token cancelled before start; otherwise it
// stores the handle that finish() resumes.
struct NestBoundedDownload::Suspension {
    NestBoundedDownload *self;
    bool await_ready() const noexcept { return self->m_finished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { self->m_waiting = handle; }
    void await_resume() const noexcept {}
};

NestBoundedDownload::NestBoundedDownload(qint64 maximum, NestExchange exchange)
    : m_maximum(maximum)
    , m_exchange(std::move(exchange))
{
    // Head and resource timers fire once and fail the run with a time-out; the cancel timer
    // repeats until release() stops it.
    m_headTimer.setSingleShot(true);
    m_resourceTimer.setSingleShot(true);
    m_cancelTimer.setInterval(cancelPollInterval);
    connect(&m_headTimer, &QTimer::timeout, this, [this] {
        finish(std::make_exception_ptr(
            NetworkFailure(QNetworkReply::TimeoutError, QStringLiteral("no response in time"))));
    });
    connect(&m_resourceTimer, &QTimer::timeout, this, [this] {
        finish(std::make_exception_ptr(
            NetworkFailure(QNetworkReply::TimeoutError, QStringLiteral("transfer took too long"))));
    });
    connect(&m_cancelTimer, &QTimer::timeout, this, &NestBoundedDownload::pollCancellation);
}

NestBoundedDownload::~NestBoundedDownload()
{
    release();
}

Task<QByteArray> NestBoundedDownload::run(QNetworkRequest request, NestSessionSetup setup, CancelToken cancel)
{
    // One object serves one run: a second call would find m_session or m_finished already set.
    Q_ASSERT(!m_session && !m_finished);
    m_cancel = cancel;
    // A caller cancelled before the transfer starts makes no session at all.
    if (m_cancel.isCancelled())
        finish(std::make_exception_ptr(CancelledError()));
    else
        start(std::move(request), setup);
    co_await Suspension{this};
    // m_failure holds only the first failure; when it is null, m_received holds the whole body.
    if (m_failure)
        std::rethrow_exception(m_failure);
    co_return std::move(m_received);
}

void NestBoundedDownload::start(QNetworkRequest request, const NestSessionSetup &setup)
{
    // A fresh manager per call, so no cookie, cached reply or transport-security entry is shared
    // with another call.
    m_session = std::make_unique<QNetworkAccessManager>();
    // Replies are deleted by release(), not by the manager.
    m_session->setAutoDeleteReplies(false);
    m_session->setCache(nullptr);
    m_session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_session->setStrictTransportSecurityEnabled(false);

    // With redirects manual, a 3xx reaches headAccepted() as an ordinary status and is refused as
    // denied.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Byte ceilings count the bytes on the wire: no transparent decompression.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    // Qt aborts the reply after this long without progress; the head and resource timers cover the
    // other two limits.
    request.setTransferTimeout(int(setup.idleTimeout.count()));

    QNetworkReply *reply = nullptr;
    if (m_exchange.body)
        reply = m_session->sendCustomRequest(request, m_exchange.method, *m_exchange.body);
    else
        reply = m_session->sendCustomRequest(request, m_exchange.method);
    m_reply = reply;
    reply->setReadBufferSize(readChunk);
    connect(reply, &QNetworkReply::metaDataChanged, this, &NestBoundedDownload::onHead);
    connect(reply, &QNetworkReply::readyRead, this, &NestBoundedDownload::onData);
    connect(reply, &QNetworkReply::finished, this, &NestBoundedDownload::onFinished);
    // headAccepted() stops the head timer; the resource timer runs until release().
    m_headTimer.start(setup.requestTimeout);
    m_resourceTimer.start(setup.resourceTimeout);
    m_cancelTimer.start();
}

// Decides on the status before any body byte is accepted.
bool NestBoundedDownload::headAccepted()
{
    m_headSeen = true;
    m_headTimer.stop();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<NestHTTPError::Kind> refusal;
    if (!status.isValid()) {
        refusal = NestHTTPError::Kind::invalid;
    } else if (status.toInt() == 401) {
        refusal = NestHTTPError::Kind::login;
    } else if (status.toInt() == 200 || (status.toInt() == 201 && m_exchange.acceptsCreated)) {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // With a maximum of 1000, a declared 400 reserves 400, a missing length (-1) reserves 0,
        // and a declared 2000 is refused before any body byte is read.
        const qint64 declared = length.isValid() ? length.toLongLong() : -1;
        if (declared > m_maximum)
            refusal = NestHTTPError::Kind::invalid;
        else
            m_received.reserve(std::max<qint64>(0, std::min(declared, m_maximum)));
    } else {
        refusal = NestHTTPError::Kind::denied;
    }
    if (refusal) {
        finish(std::make_exception_ptr(NestHTTPError(*refusal)));
        return false;
    }
    return true;
}

void NestBoundedDownload::onHead()
{
    if (m_finished || m_headSeen || !m_reply)
        return;
    // An error reply announces its head too; its status decides, not the network error.
    if (!m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    headAccepted();
}

void NestBoundedDownload::onData()
{
    if (m_finished || !m_reply)
        return;
    // Data can arrive before metaDataChanged, so the status is decided here first.
    if (!m_headSeen && !headAccepted())
        return;
    // m_finished is tested first because finish() clears m_reply through release().
    while (!m_finished && m_reply->bytesAvailable() > 0) {
        if (m_cancel.isCancelled()) {
            finish(std::make_exception_ptr(CancelledError()));
            return;
        }
        const QByteArray chunk = m_reply->read(readChunk);
        // Compares the remaining room instead of adding sizes. Maximum 100 with 90 received: a
        // 20-byte chunk is refused (10 < 20), a 10-byte chunk is kept and fills the ceiling
        // exactly.
        if (m_received.size() > m_maximum || m_maximum - m_received.size() < chunk.size()) {
            finish(std::make_exception_ptr(NestHTTPError(NestHTTPError::Kind::invalid)));
            return;
        }
        m_received.append(chunk);
    }
}

void NestBoundedDownload::onFinished()
{
    if (m_finished || !m_reply)
        return;
    const bool isHTTP = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // A refused status takes precedence over the network error Qt reports with it.
    if (!m_headSeen && isHTTP && !headAccepted())
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        finish(std::make_exception_ptr(NetworkFailure(m_reply->error(), m_reply->errorString())));
        return;
    }
    // A reply that ends with no error but has no HTTP status is invalid.
    if (!isHTTP) {
        finish(std::make_exception_ptr(NestHTTPError(NestHTTPError::Kind::invalid)));
        return;
    }
    // Drains bytes still buffered; this may itself fail on the ceiling, hence the check before
    // succeeding.
    onData();
    if (!m_finished)
        finishWith(std::move(m_received));
}

void NestBoundedDownload::pollCancellation()
{
    if (!m_finished && m_cancel.isCancelled())
        finish(std::make_exception_ptr(CancelledError()));
}

void NestBoundedDownload::finishWith(QByteArray bytes)
{
    m_received = std::move(bytes);
    finish(nullptr);
}

void NestBoundedDownload::finish(std::exception_ptr failure)
{
    if (m_finished)
        return;
    m_finished = true;
    m_failure = std::move(failure);
    // A failed run never hands back partial bytes.
    if (m_failure)
        m_received.clear();
    // Timers and reply are stopped before the caller is resumed, so nothing fires afterwards.
    release();
    // Resumed from the event loop, never from inside a reply's signal, so that the caller may drop
    // this object as soon as it runs again. Dropped with this object if the caller is gone.
    if (std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
        QMetaObject::invokeMethod(this, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

// Stops the network task and lets the session go once control is back in the event loop.
void NestBoundedDownload::release()
{
    m_headTimer.stop();
    m_resourceTimer.stop();
    m_cancelTimer.stop();
    if (QNetworkReply *reply = m_reply.data()) {
        // Cut first, so that abort() and the later deletion emit nothing into this object's slots.
        disconnect(reply, nullptr, this, nullptr);
        // Qt has already failed a reply with an error status; aborting it as well only complains, and
        // deleting it stops it all the same.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->isRunning() && status < 400)
            reply->abort();
        reply->deleteLater();
        m_reply.clear();
    }
    // Ownership is given up before deleteLater, so the destructor's own call to release() finds
    // m_session empty.
    if (m_session)
        m_session.release()->deleteLater();
}

} // namespace pebbo
