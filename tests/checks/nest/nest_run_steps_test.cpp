/*
 * Tests NestRunSteps::post and request against EchoService, a small local HTTP server whose reply
 * the test sets and which records the method and body it received. The cases pin how a body maps
 * to GET or POST, how a non-object reply becomes an empty object, and the reply size limits.
 * Broken JSON has its own error. A last test runs request against the development service, with a
 * token it issued and with one it did not.
 */
#include "checks/nest/nest_run_steps.h"
#include "core/json_coding.h"
#include "nest-service/nest_http_error.h"

#include "nest-service-dev/dev_test_service.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QJsonArray>

#include <chrono>
#include <mutex>
#include <thread>

namespace pebbo::testing {
namespace {

// A development configuration whose origin is the loopback address on the given port.
NestConfiguration configurationFor(int port)
{
    NestConfiguration config;
    config.origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    config.development = true;
    return config;
}

// A service that answers "/api/nest/echo" with the reply the test sets and remembers what it got.
class EchoService {
public:
    // Registers the same handler for GET and POST, binds a free loopback port, and serves on its
    // own thread. It waits until the server runs, so that no request comes before it listens.
    EchoService()
    {
        // The handler takes the lock, records the request and answers 200 with the reply as it
        // stands.
        const auto answer = [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard guard(lock);
            method = request.method;
            body = request.body;
            response.status = 200;
            response.set_content(reply, "application/json");
        };
        server.Get("/api/nest/echo", answer);
        server.Post("/api/nest/echo", answer);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop must come before join, since listen_after_bind blocks until the server is stopped.
    ~EchoService()
    {
        server.stop();
        thread.join();
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards reply, method and body, which the server thread and the test both touch.
    std::mutex lock;
    std::string reply = "{}";
    std::string method;
    std::string body;
};

// A fixed token that the development service in the last test never issued.
const QString token = QStringLiteral("quietmoss-quietmoss-quietmoss-quietmoss");

TEST(NestRunSteps, PostAndRequestSendWhatTheirCallersMean)
{
    EchoService echo;
    const NestConfiguration config = configurationFor(echo.port);
    struct Case {
        const char *name;
        std::function<Task<QJsonObject>()> call;
        std::string reply;
        const char *method;
        const char *body;
        QJsonObject result;
    };
    // post always sends its object as the body. request sends GET without one and POST with one,
    // even an empty object. An array reply comes back as an empty object.
    const Case cases[] = {
        {"post of an array reply", [&] { return NestRunSteps::post(config, "/echo", QJsonObject(), token); },
         "[]", "POST", "{}", QJsonObject()},
        {"post of an object reply",
         [&] {
             return NestRunSteps::post(config, "/echo", QJsonObject{{"a", 1}}, token);
         },
         R"({"ok":true})", "POST", R"({"a":1})", QJsonObject{{"ok", true}}},
        {"request without a body",
         [&] { return NestRunSteps::request(config, "/echo", std::nullopt, token); }, R"({"pets":[]})", "GET",
         "", QJsonObject{{"pets", QJsonArray()}}},
        {"request with an empty body",
         [&] { return NestRunSteps::request(config, "/echo", QJsonObject(), token); }, "{}", "POST", "{}",
         QJsonObject()},
        {"request of an array reply",
         [&] { return NestRunSteps::request(config, "/echo", std::nullopt, token); }, "[1]", "GET", "",
         QJsonObject()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        echo.reply = c.reply;
        EXPECT_EQ(pebbo::waitFor(c.call()), c.result);
        // The lock is taken only after waitFor, so the server's records of the request are
        // complete.
        std::lock_guard guard(echo.lock);
        EXPECT_EQ(echo.method, c.method);
        EXPECT_EQ(echo.body, c.body);
    }
}

TEST(NestRunSteps, RepliesOverTheLimitAndBrokenJsonFail)
{
    EchoService echo;
    const NestConfiguration config = configurationFor(echo.port);
    // Objects of one text a byte over each limit.
    const auto over = [](qint64 limit) { return "{\"a\":\"" + std::string(limit - 7, 'x') + "\"}"; };
    // For a limit of 10 over makes three x's between six leading and two trailing characters, 11
    // bytes in all.
    const std::string over64 = over(NestRunSteps::postReplyLimit);
    echo.reply = over64;
    EXPECT_THROW(pebbo::waitFor(NestRunSteps::post(config, "/echo", QJsonObject(), token)), NestHTTPError);
    // The test relies on requestReplyLimit being larger than postReplyLimit, so one reply can pass
    // one call and fail the other.
    EXPECT_EQ(pebbo::waitFor(NestRunSteps::request(config, "/echo", std::nullopt, token)).size(), 1)
        << "the same reply is within the request's limit";
    echo.reply = over(NestRunSteps::requestReplyLimit);
    EXPECT_THROW(pebbo::waitFor(NestRunSteps::request(config, "/echo", std::nullopt, token)), NestHTTPError);
    // A truncated object fails in decoding with JsonDecodingError, not as an HTTP error.
    echo.reply = "{\"a\":";
    EXPECT_THROW(pebbo::waitFor(NestRunSteps::post(config, "/echo", QJsonObject(), token)),
                 JsonDecodingError);
}

TEST(NestRunSteps, TheDevelopmentServiceAnswersWithTheAccountsToken)
{
    DevTestService service;
    const QString account =
        service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString valid = service.world->issueToken(account);
    const NestConfiguration config = configurationFor(service.port);

    const QJsonObject state = pebbo::waitFor(NestRunSteps::request(config, "/state", std::nullopt, valid));
    EXPECT_EQ(state.value("account").toObject().value("nickname"), QJsonValue(QStringLiteral("小满")));
    // try and catch are used rather than EXPECT_THROW so that the error's kind can be checked as
    // well.
    try {
        pebbo::waitFor(NestRunSteps::request(config, "/state", std::nullopt, token));
        ADD_FAILURE() << "an unknown token was taken";
    } catch (const NestHTTPError &error) {
        EXPECT_EQ(error.kind(), NestHTTPError::Kind::login);
    }
}

} // namespace
} // namespace pebbo::testing
