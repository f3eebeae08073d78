#include "platform/task.h"

#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>

using namespace std::chrono_literals;
using pebbo::CancelToken;
using pebbo::CancelledError;
using pebbo::Task;

namespace {

// A loopback port with nobody listening on it.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

struct Trace {
    bool timerDone = false;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
};

Task<Trace> timerThenRequest(quint16 port)
{
    Trace trace;
    co_await pebbo::sleepFor(20ms, CancelToken());
    trace.timerDone = true;
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        co_await manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    trace.networkError = reply->error();
    co_return trace;
}

Task<int> countWaits(CancelToken token, int *waits)
{
    for (;;) {
        co_await pebbo::sleepFor(5ms, token);
        ++*waits;
        if (*waits == 3)
            token.cancel();
    }
}

} // namespace

TEST(TaskLayer, AwaitsATimerThenAFailingRequest)
{
    QElapsedTimer clock;
    clock.start();
    const Trace trace = pebbo::waitFor(timerThenRequest(closedPort()));
    EXPECT_TRUE(trace.timerDone);
    EXPECT_GE(clock.elapsed(), 20);
    EXPECT_EQ(trace.networkError, QNetworkReply::ConnectionRefusedError);
}

TEST(TaskLayer, CancelledTaskStopsAtItsNextWait)
{
    CancelToken token;
    int waits = 0;
    EXPECT_THROW(pebbo::waitFor(countWaits(token, &waits)), CancelledError);
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(token.isCancelled());
}

TEST(TaskLayer, DetachedWorkRunsOffTheMainThreadAndResumesOnIt)
{
    QThread *const mainThread = QThread::currentThread();
    auto task = [mainThread]() -> Task<bool> {
        QThread *worker = co_await pebbo::runDetached([] { return QThread::currentThread(); });
        co_return worker != mainThread && QThread::currentThread() == mainThread;
    };
    EXPECT_TRUE(pebbo::waitFor(task()));

    auto failing = []() -> Task<int> { co_return co_await pebbo::runDetached([]() -> int { throw std::runtime_error("x"); }); };
    EXPECT_THROW(pebbo::waitFor(failing()), std::runtime_error);
}
