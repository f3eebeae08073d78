#include "store/bounded_https.h"

#include "store/https_test_server_fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

using namespace std::chrono_literals;
using pebbo::BoundedHTTPS;
using pebbo::CancelToken;
using pebbo::NetworkFailure;
using pebbo::TransferError;
using pebbo::testing::HttpsTestServer;
using pebbo::testing::TestRequest;
using pebbo::testing::TestResponse;
using pebbo::testing::waitUntil;

namespace {

// The outcome of one call: the body, or which error ended it.
struct Outcome {
    std::optional<QByteArray> body;
    std::optional<TransferError::Kind> refusal;
    std::optional<QNetworkReply::NetworkError> failure;
    bool cancelled = false;
};

Outcome fetch(BoundedHTTPS::Request request, qint64 maximum, CancelToken token = CancelToken())
{
    Outcome outcome;
    try {
        outcome.body = pebbo::waitFor(BoundedHTTPS::request(std::move(request), maximum, token));
    } catch (const TransferError &error) {
        outcome.refusal = error.kind();
    } catch (const NetworkFailure &error) {
        outcome.failure = error.code();
    } catch (const pebbo::CancelledError &) {
        outcome.cancelled = true;
    }
    return outcome;
}

Outcome fetch(const QUrl &url, qint64 maximum)
{
    BoundedHTTPS::Request request;
    request.url = url;
    return fetch(request, maximum);
}

TestResponse respond(int status, QByteArray body = {})
{
    TestResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

TestResponse redirect(int status, const QByteArray &location)
{
    TestResponse response = respond(status);
    response.headers.append(std::pair<QByteArray, QByteArray>("Location", location));
    return response;
}

class BoundedHTTPSTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HttpsTestServer::trustTestCertificate()) << "openssl could not make a certificate";
    }
};

} // namespace

TEST_F(BoundedHTTPSTest, ReturnsBodyOfExactlyTheCeiling)
{
    for (const bool declared : {true, false}) {
        TestResponse shape = respond(200, QByteArray(4096, 'a'));
        shape.declareLength = declared;
        HttpsTestServer shaped([shape](const TestRequest &) { return shape; });
        ASSERT_TRUE(shaped.start());

        const Outcome outcome = fetch(shaped.url(QStringLiteral("/v1/events")), 4096);
        ASSERT_TRUE(outcome.body) << "declared length: " << declared;
        EXPECT_EQ(*outcome.body, QByteArray(4096, 'a'));
    }
}

TEST_F(BoundedHTTPSTest, OneByteOverTheCeilingIsRefusedWithoutWaitingForTheRest)
{
    // The server sends 4097 bytes without a length and then keeps the connection open: a client that
    // read on to the end would hang here until its time-out instead of refusing at byte 4097.
    TestResponse shape = respond(200, QByteArray(4097, 'b'));
    shape.declareLength = false;
    shape.holdOpen = true;
    HttpsTestServer server([shape](const TestRequest &) { return shape; });
    ASSERT_TRUE(server.start());

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = fetch(server.url(), 4096);
    EXPECT_EQ(outcome.refusal, TransferError::Kind::tooLarge);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }))
        << "the client closed its connection";
}

TEST_F(BoundedHTTPSTest, StopsReadingALongBodyAtTheCeiling)
{
    constexpr qint64 offered = 256LL * 1024 * 1024;
    TestResponse shape = respond(200);
    shape.declareLength = false;
    shape.streamedBytes = offered;
    HttpsTestServer server([shape](const TestRequest &) { return shape; });
    ASSERT_TRUE(server.start());

    const Outcome outcome = fetch(server.url(), 65536);
    EXPECT_EQ(outcome.refusal, TransferError::Kind::tooLarge);
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    // What left the server is bounded by the ceiling plus socket buffers, far below what it offered.
    EXPECT_LT(server.bodyBytesSent(), 16LL * 1024 * 1024);
}

TEST_F(BoundedHTTPSTest, DeclaredLengthOverTheCeilingIsRefusedBeforeTheBody)
{
    TestResponse shape = respond(200, QByteArray(10, 'c'));
    shape.declaredLength = 70000;
    shape.holdOpen = true;
    HttpsTestServer server([shape](const TestRequest &) { return shape; });
    ASSERT_TRUE(server.start());

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(fetch(server.url(), 65536).refusal, TransferError::Kind::tooLarge);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(BoundedHTTPSTest, ZeroCeilingAcceptsOnlyAnEmptyBody)
{
    HttpsTestServer empty([](const TestRequest &) { return respond(204); });
    HttpsTestServer oneByte([](const TestRequest &) { return respond(200, "x"); });
    ASSERT_TRUE(empty.start());
    ASSERT_TRUE(oneByte.start());
    EXPECT_EQ(fetch(empty.url(), 0).body, QByteArray());
    EXPECT_EQ(fetch(oneByte.url(), 0).refusal, TransferError::Kind::tooLarge);
}

TEST_F(BoundedHTTPSTest, StatusOutsideTwoHundredsIsRejected)
{
    const struct {
        int status;
        bool accepted;
    } cases[] = {{200, true},  {204, true},  {299, true}, {304, false},
                 {404, false}, {500, false}, {302, false}};
    for (const auto &c : cases) {
        HttpsTestServer server(
            [&](const TestRequest &) { return respond(c.status, c.status == 204 ? "" : "ok"); });
        ASSERT_TRUE(server.start());
        const Outcome outcome = fetch(server.url(), 100);
        if (c.accepted)
            EXPECT_TRUE(outcome.body) << c.status;
        else
            EXPECT_EQ(outcome.refusal, TransferError::Kind::rejected) << c.status;
    }
}

TEST_F(BoundedHTTPSTest, SendsMethodHeadersAndBodyWithoutCompressionOrCookies)
{
    HttpsTestServer server([](const TestRequest &) {
        TestResponse response = respond(200, "{}");
        response.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", "session=abc"));
        return response;
    });
    ASSERT_TRUE(server.start());
    BoundedHTTPS::Request request;
    request.url = server.url(QStringLiteral("/v1/events"));
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer token"}, {"Content-Type", "application/json"}};
    request.body = R"({"schema":1})";
    ASSERT_TRUE(fetch(request, 4096).body);
    ASSERT_TRUE(fetch(request, 4096).body);

    ASSERT_EQ(server.requests().size(), 2);
    const TestRequest &second = server.requests().at(1);
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.target, "/v1/events");
    EXPECT_EQ(second.headers.value("authorization"), "Bearer token");
    EXPECT_EQ(second.headers.value("content-type"), "application/json");
    EXPECT_EQ(second.headers.value("accept-encoding"), "identity");
    EXPECT_FALSE(second.headers.contains("cookie"));
    EXPECT_EQ(second.body, R"({"schema":1})");
}

TEST_F(BoundedHTTPSTest, InsecureAddressIsRefusedBeforeAnyConnection)
{
    // A plain listener on loopback: any connection attempt would show up as a pending connection.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(listener.serverPort());
    const QString addresses[] = {
        QStringLiteral("http://127.0.0.1:%1/v1/events").arg(port),
        QStringLiteral("https://127.0.0.1:%1/v1/events?x=1").arg(port),
        QStringLiteral("https://127.0.0.1:%1/v1/events#part").arg(port),
        QStringLiteral("https://user:secret@127.0.0.1:%1/").arg(port),
        QStringLiteral("https:///v1/events"),
        QString(),
    };
    for (const QString &address : addresses)
        EXPECT_EQ(fetch(QUrl(address), 100).refusal, TransferError::Kind::invalid) << address.toStdString();
    EXPECT_FALSE(waitUntil([&] { return listener.hasPendingConnections(); }, 100ms));
}

TEST_F(BoundedHTTPSTest, FollowsRedirectOnTheSameHostAndPort)
{
    HttpsTestServer server([](const TestRequest &request) {
        if (request.target == "/old")
            return redirect(302, "/new");
        return respond(200, "moved here");
    });
    ASSERT_TRUE(server.start());
    EXPECT_EQ(fetch(server.url(QStringLiteral("/old")), 100).body, QByteArray("moved here"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(1).target, "/new");
}

TEST_F(BoundedHTTPSTest, RedirectKeepsOrDropsThePostBodyAsBrowsersDo)
{
    const struct {
        int status;
        QByteArray method;
        QByteArray body;
    } cases[] = {{307, "POST", "payload"}, {308, "POST", "payload"}, {302, "GET", ""}, {303, "GET", ""}};
    for (const auto &c : cases) {
        HttpsTestServer server([&](const TestRequest &request) {
            return request.target == "/a" ? redirect(c.status, "/b") : respond(200, "done");
        });
        ASSERT_TRUE(server.start());
        BoundedHTTPS::Request request;
        request.url = server.url(QStringLiteral("/a"));
        request.method = "POST";
        request.body = "payload";
        ASSERT_TRUE(fetch(request, 100).body) << c.status;
        ASSERT_EQ(server.requests().size(), 2);
        EXPECT_EQ(server.requests().at(1).method, c.method) << c.status;
        EXPECT_EQ(server.requests().at(1).body, c.body) << c.status;
    }
}

TEST_F(BoundedHTTPSTest, RedirectAwayFromTheOriginIsRejectedAndNeverContacted)
{
    HttpsTestServer other([](const TestRequest &) { return respond(200, "elsewhere"); });
    ASSERT_TRUE(other.start());

    struct Case {
        const char *name;
        std::function<QByteArray(const HttpsTestServer &origin)> location;
    };
    const Case cases[] = {
        {"another port",
         [&](const HttpsTestServer &) { return other.url(QStringLiteral("/x")).toEncoded(); }},
        {"another host",
         [](const HttpsTestServer &origin) {
             return origin.url(QStringLiteral("/x"), QStringLiteral("localhost")).toEncoded();
         }},
        {"http on the same host and port",
         [](const HttpsTestServer &origin) {
             QUrl url = origin.url(QStringLiteral("/x"));
             url.setScheme(QStringLiteral("http"));
             return url.toEncoded();
         }},
        {"the same host without its port",
         [](const HttpsTestServer &) { return QByteArray("https://127.0.0.1/x"); }},
    };
    for (const Case &c : cases) {
        QByteArray location;
        HttpsTestServer origin([&](const TestRequest &) { return redirect(302, location); });
        ASSERT_TRUE(origin.start());
        location = c.location(origin);

        EXPECT_EQ(fetch(origin.url(QStringLiteral("/start")), 100).refusal, TransferError::Kind::rejected)
            << c.name;
        EXPECT_EQ(origin.connections(), 1) << c.name;
        EXPECT_EQ(origin.requests().size(), 1) << c.name;
    }
    EXPECT_EQ(other.connections(), 0);
}

TEST_F(BoundedHTTPSTest, EndlessRedirectsEndAsATransferFailure)
{
    HttpsTestServer server(
        [](const TestRequest &request) { return redirect(302, request.target == "/a" ? "/b" : "/a"); });
    ASSERT_TRUE(server.start());
    EXPECT_EQ(fetch(server.url(QStringLiteral("/a")), 100).failure, QNetworkReply::TooManyRedirectsError);
    EXPECT_EQ(server.requests().size(), 17);
}

TEST_F(BoundedHTTPSTest, TransferErrorsPassThrough)
{
    // Nobody listens on a port that was just released.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const Outcome refused = fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(closedPort)), 100);
    EXPECT_EQ(refused.failure, QNetworkReply::ConnectionRefusedError);

    // A server that answers nothing runs into the caller's time-out.
    HttpsTestServer stalled([](const TestRequest &) {
        TestResponse response = respond(200);
        response.declaredLength = 100;
        response.holdOpen = true;
        return response;
    });
    ASSERT_TRUE(stalled.start());
    BoundedHTTPS::Request request;
    request.url = stalled.url();
    request.timeout = 200ms;
    EXPECT_EQ(fetch(request, 100).failure, QNetworkReply::TimeoutError);
}

TEST_F(BoundedHTTPSTest, UntrustedCertificateIsATransferFailure)
{
    HttpsTestServer server([](const TestRequest &) { return respond(200, "x"); });
    ASSERT_TRUE(server.start());
    BoundedHTTPS::Request request;
    // The certificate names 127.0.0.1 and localhost only.
    request.url = server.url(QStringLiteral("/"), QStringLiteral("127.0.0.2"));
    const Outcome outcome = fetch(request, 100);
    EXPECT_TRUE(outcome.failure);
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(BoundedHTTPSTest, CancellingEndsTheTransferAtOnce)
{
    TestResponse shape = respond(200);
    shape.declaredLength = 100;
    shape.holdOpen = true;
    HttpsTestServer server([shape](const TestRequest &) { return shape; });
    ASSERT_TRUE(server.start());

    CancelToken token;
    QTimer::singleShot(100ms, &server, [token] { token.cancel(); });
    BoundedHTTPS::Request request;
    request.url = server.url();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(fetch(request, 100, token).cancelled);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}
