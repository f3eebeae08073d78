#pragma once

#include "platform/task.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace pebbo {

// The per-call session of a service request: nothing outlives the call, no cookie is sent or kept,
// nothing is cached and no redirect is followed.
struct NestSessionSetup {
    // Longest wait for the response head.
    std::chrono::milliseconds requestTimeout{60000};
    // Longest silence while a request runs.
    std::chrono::milliseconds idleTimeout{30000};
    // Longest whole transfer.
    std::chrono::milliseconds resourceTimeout{900000};
};

// How a bounded request is sent and which statuses succeed. Pack files use the defaults: "GET", no
// body, only 200.
struct NestExchange {
    QByteArray method = QByteArrayLiteral("GET");
    std::optional<QByteArray> body;
    // 201 succeeds as well (the answer to a "POST").
    bool acceptsCreated = false;
};

// One request whose body is collected in memory under a byte ceiling. The caller is resumed exactly
// once, by the first of: a refused response, a chunk that would cross the ceiling, the end of the
// transfer, a time-out, or its cancel token. Everything runs on the thread that calls run(), so the
// callbacks, the timers and the cancellation check never race one another.
class NestBoundedDownload : public QObject {
    Q_OBJECT
public:
    explicit NestBoundedDownload(qint64 maximum, NestExchange exchange = NestExchange());
    ~NestBoundedDownload() override;

    NestBoundedDownload(const NestBoundedDownload &) = delete;
    NestBoundedDownload &operator=(const NestBoundedDownload &) = delete;

    // Sends the request and returns the body. Throws NestHTTPError login (401), denied (any other
    // refused status, a redirect included) or invalid (not HTTP, body beyond the ceiling),
    // CancelledError, or NetworkFailure. One object serves one run.
    Task<QByteArray> run(QNetworkRequest request, NestSessionSetup setup, CancelToken cancel);

private:
    struct Suspension;

    void start(QNetworkRequest request, const NestSessionSetup &setup);
    void onHead();
    void onData();
    void onFinished();
    void pollCancellation();
    bool headAccepted();
    void finish(std::exception_ptr failure);
    void finishWith(QByteArray bytes);
    void release();

    const qint64 m_maximum;
    const NestExchange m_exchange;
    CancelToken m_cancel;
    std::unique_ptr<QNetworkAccessManager> m_session;
    QPointer<QNetworkReply> m_reply;
    QTimer m_headTimer;
    QTimer m_resourceTimer;
    QTimer m_cancelTimer;
    bool m_headSeen = false;
    bool m_finished = false;
    QByteArray m_received;
    std::exception_ptr m_failure;
    std::coroutine_handle<> m_waiting;
};

} // namespace pebbo
