#pragma once

#include "platform/task.h"
#include "store/transfer_error.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>

namespace pebbo {

// The local edition's only way onto the network: one HTTPS request to the configured service with a
// hard ceiling on the bytes it accepts, short time-outs, no cookies, no cache and no redirect that
// leaves the requested host and port.
class BoundedHTTPS {
public:
    BoundedHTTPS() = delete;

    // A prepared request. `timeout` is the longest wait for the next piece of the transfer; it is
    // never allowed above 10 s, and the whole transfer never takes longer than 20 s.
    struct Request {
        QUrl url;
        QByteArray method = "GET";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        std::chrono::milliseconds timeout{60000};
    };

    // A replaceable transfer function of the same shape, for services that let tests inject a fake.
    using Transfer = std::function<Task<QByteArray>(Request request, qint64 maximum)>;

    static constexpr std::chrono::milliseconds idleTimeout{10000};
    static constexpr std::chrono::milliseconds wholeTimeout{20000};

    // Sends the request and returns the body. Throws TransferError::invalid before any network activity
    // when the address is not a secure endpoint, TransferError::rejected for a status outside 200 to
    // 299 (a refused redirect included), TransferError::tooLarge as soon as the declared length or the
    // bytes received pass `maximum` (a body of exactly `maximum` bytes is accepted), NetworkFailure for
    // errors of the transfer itself and CancelledError when the token is cancelled. Every connection
    // of the call is closed when it returns.
    static Task<QByteArray> request(Request request, qint64 maximum, CancelToken token = CancelToken());
};

} // namespace pebbo
