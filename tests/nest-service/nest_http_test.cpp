/*
 * Tests NestHTTP::get against loopback servers: which status codes count as success for GETs,
 * POSTs and file downloads, and which error kind each failure maps to. They also check that
 * redirects are never followed, that each request carries a bearer token and no cookie, and that
 * size ceilings are inclusive for declared and chunked bodies. Bad paths, ids, tokens and methods
 * must be refused before any connection is made. Transport failures and cancellation surface as
 * their own exception types, and each error kind has a fixed user text.
 */
#include "loopback_server.h"

#include "nest-service/nest_http.h"
#include "nest-service/nest_http_error.h"
#include "store/transfer_error.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <optional>

using namespace pebbo;
using pebbo::testing::LoopbackServer;

namespace {

// Joins the loopback origin with an optional path; the second and third fields are the same in
// every test.
NestConfiguration configFor(const LoopbackServer &server, const QString &path = QString())
{
    return NestConfiguration{QUrl(server.origin() + path), QByteArray(32, 'k'), true};
}

// The case a call failed with, or nothing when it returned bytes.
std::optional<NestHTTPError::Kind> failureOf(Task<QByteArray> task, QByteArray *bytes = nullptr)
{
    // Only NestHTTPError is turned into a kind; any other exception passes out to the test.
    try {
        QByteArray result = pebbo::waitFor(std::move(task));
        if (bytes)
            *bytes = result;
        return std::nullopt;
    } catch (const NestHTTPError &error) {
        return error.kind();
    }
}

std::string body(size_t size)
{
    // A repeating a–z pattern, so a reply that is cut short or shifted no longer matches
    // body(size).
    std::string text(size, 'a');
    for (size_t i = 0; i < size; ++i)
        text[i] = char('a' + i % 26);
    return text;
}

// Sends `size` bytes without a declared length, in chunks of `chunk`.
void sendChunked(httplib::Response &response, size_t size, size_t chunk)
{
    // Each call serves at most `chunk` bytes from `offset` and signals done once `offset` reaches
    // `size`, so the reply carries no Content-Length.
    response.set_chunked_content_provider("application/octet-stream",
                                          [size, chunk](size_t offset, httplib::DataSink &sink) {
                                              if (offset >= size) {
                                                  sink.done();
                                                  return true;
                                              }
                                              const std::string part = body(size).substr(offset, chunk);
                                              sink.write(part.data(), part.size());
                                              return true;
                                          });
}

} // namespace

TEST(NestHTTP, StatusRules)
{
    LoopbackServer server([](httplib::Server &s) {
        auto answer = [](const httplib::Request &request, httplib::Response &response) {
            // The status comes from the path, and a 302 also carries a Location so that it looks
            // like a real redirect.
            response.status = std::stoi(request.matches[1]);
            if (response.status == 302)
                response.set_header("Location", "/api/nest/elsewhere");
            response.set_content("reply", "application/json");
        };
        s.Get(R"(/api/nest/status/(\d+))", answer);
        // A 401 that asks for credentials is still the end of the call.
        s.Get(R"(/api/nest/challenge/(basic|bearer))", [](const httplib::Request &request, httplib::Response &response) {
            response.status = 401;
            response.set_header("WWW-Authenticate", request.matches[1] == "basic" ? "Basic realm=\"nest\"" : "Bearer");
            response.set_content("no", "text/plain");
        });
        s.Post(R"(/api/nest/status/(\d+))", answer);
        s.Get(R"(/api/nest/files/status/(\d+))", answer);
        s.Post(R"(/api/nest/files/status/(\d+))", answer);
    });
    using C = NestHTTPError::Kind;
    struct Case {
        const char *method;
        const char *path;
        std::optional<C> failure;
    };
    // A GET succeeds only on 200 and a POST on 200 or 201; a 401 means login whatever its
    // challenge, and every other code here, 204, 302, 403, 404 and 5xx included, means denied. A
    // GET under /api/nest/files/ follows the same codes.
    const Case cases[] = {
        {"GET", "/api/nest/status/200", std::nullopt},
        {"POST", "/api/nest/status/200", std::nullopt},
        {"POST", "/api/nest/status/201", std::nullopt},
        {"GET", "/api/nest/status/201", C::denied},
        {"GET", "/api/nest/status/204", C::denied},
        {"GET", "/api/nest/status/302", C::denied},
        {"GET", "/api/nest/status/401", C::login},
        {"POST", "/api/nest/status/401", C::login},
        {"GET", "/api/nest/challenge/basic", C::login},
        {"GET", "/api/nest/challenge/bearer", C::login},
        {"GET", "/api/nest/status/403", C::denied},
        {"GET", "/api/nest/status/404", C::denied},
        {"GET", "/api/nest/status/500", C::denied},
        {"GET", "/api/nest/files/status/200", std::nullopt},
        {"GET", "/api/nest/files/status/201", C::denied},
        {"GET", "/api/nest/files/status/302", C::denied},
        {"GET", "/api/nest/files/status/401", C::login},
        {"GET", "/api/nest/files/status/503", C::denied},
        // Only a "GET" takes the file road; a "POST" there is an ordinary request.
        {"POST", "/api/nest/files/status/201", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // POSTs send an empty JSON object as the body; GETs send no body.
        std::optional<QByteArray> sent;
        if (QByteArray(c.method) == "POST")
            sent = QByteArrayLiteral("{}");
        QByteArray reply;
        EXPECT_EQ(failureOf(NestHTTP::get(QString::fromLatin1(c.path), QStringLiteral("token"), configFor(server),
                                          4096, QString::fromLatin1(c.method), sent),
                            &reply),
                  c.failure);
        if (!c.failure) {
            // On success the reply body comes back unchanged.
            EXPECT_EQ(reply, QByteArrayLiteral("reply"));
        }
    }
}

TEST(NestHTTP, RedirectIsNeverFollowed)
{
    LoopbackServer target([](httplib::Server &s) {
        s.Get(".*", [](const httplib::Request &, httplib::Response &response) { response.set_content("x", "text/plain"); });
    });
    // The redirect points at a second live server, so following it would show up in that server's
    // request count.
    const std::string location = target.origin().toStdString() + "/api/nest/state";
    LoopbackServer server([location](httplib::Server &s) {
        s.Get(".*", [location](const httplib::Request &, httplib::Response &response) {
            response.status = 302;
            response.set_header("Location", location);
        });
    });
    for (const char *path : {"/api/nest/state", "/api/nest/files/0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureOf(NestHTTP::get(QString::fromLatin1(path), QStringLiteral("t"), configFor(server), 4096)),
                  NestHTTPError::Kind::denied);
    }
    // One request per path reached the first server and none reached the target.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(target.requestCount(), 0u);
}

TEST(NestHTTP, RequestCarriesTokenAndNoCookie)
{
    // The handler runs on the server's threads, so the bodies are collected under a lock.
    std::mutex mutex;
    std::vector<std::string> bodies;
    LoopbackServer server([&](httplib::Server &s) {
        auto answer = [&](const httplib::Request &request, httplib::Response &response) {
            {
                std::lock_guard lock(mutex);
                bodies.push_back(request.body);
            }
            // Every reply sets a cookie, and the later requests show that the client never sends
            // it back.
            response.set_header("Set-Cookie", "nest_session=secret; Path=/");
            response.set_content("{}", "application/json");
        };
        s.Get(".*", answer);
        s.Post(".*", answer);
    });
    const NestConfiguration config = configFor(server);
    EXPECT_FALSE(failureOf(NestHTTP::get(QStringLiteral("/api/nest/state"), QStringLiteral("tok-1"), config, 4096)));
    EXPECT_FALSE(failureOf(NestHTTP::get(QStringLiteral("/api/nest/usage"), QStringLiteral("tok-1"), config, 4096,
                                         QStringLiteral("POST"), QByteArrayLiteral("{\"a\":1}"))));
    EXPECT_FALSE(failureOf(NestHTTP::get(QStringLiteral("/api/nest/files/0123456789abcdef0123456789abcdef"),
                                         QStringLiteral("tok-1"), config, 4096)));
    EXPECT_FALSE(failureOf(NestHTTP::get(QStringLiteral("/api/nest/state"), QStringLiteral("tok-1"), config, 4096)));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto &request : seen) {
        SCOPED_TRACE(request.method + " " + request.path);
        EXPECT_FALSE(request.hasHeader("Cookie"));
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    }
    // Only the POST carries a Content-Type, and its JSON body arrives byte for byte.
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_FALSE(seen[0].hasHeader("Content-Type"));
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
    std::lock_guard lock(mutex);
    EXPECT_EQ(bodies[1], "{\"a\":1}");
}

TEST(NestHTTP, CeilingsAcceptExactlyTheMaximum)
{
    // /<size>/<chunk> answers with `size` bytes; chunk 0 declares the length.
    LoopbackServer server([](httplib::Server &s) {
        auto answer = [](const httplib::Request &request, httplib::Response &response) {
            const size_t size = std::stoul(request.matches[1]);
            const size_t chunk = std::stoul(request.matches[2]);
            if (chunk == 0)
                response.set_content(body(size), "application/octet-stream");
            else
                sendChunked(response, size, chunk);
        };
        s.Get(R"(/api/nest/sized/(\d+)/(\d+))", answer);
        s.Get(R"(/api/nest/files/sized/(\d+)/(\d+))", answer);
    });
    struct Case {
        qint64 maximum;
        int size;
        int chunk;
        bool accepted;
    };
    // The ceiling is inclusive: a body of exactly `maximum` bytes passes and one byte more is
    // invalid, whether its length is declared, sent in 1000-byte chunks or sent as one chunk. A
    // ceiling of 0 accepts only an empty body.
    const Case cases[] = {
        {4096, 4096, 0, true},    {4096, 4097, 0, false},  {4096, 4096, 1000, true},
        {4096, 4097, 1000, false}, {4096, 4097, 4097, false}, {4096, 4096, 4096, true},
        {0, 0, 0, true},           {0, 1, 0, false},        {0, 1, 1, false},
        {200000, 200000, 70000, true}, {200000, 200001, 70000, false},
    };
    // The ordinary route and the file route must apply the same ceilings.
    for (const char *prefix : {"/api/nest/sized/", "/api/nest/files/sized/"}) {
        for (const Case &c : cases) {
            const QString path = QStringLiteral("%1%2/%3").arg(QLatin1String(prefix)).arg(c.size).arg(c.chunk);
            SCOPED_TRACE(path.toStdString() + " ceiling " + std::to_string(c.maximum));
            QByteArray reply;
            const auto failure = failureOf(NestHTTP::get(path, QStringLiteral("t"), configFor(server), c.maximum), &reply);
            if (c.accepted) {
                EXPECT_EQ(failure, std::nullopt);
                EXPECT_EQ(reply, QByteArray::fromStdString(body(size_t(c.size))));
            } else {
                EXPECT_EQ(failure, NestHTTPError::Kind::invalid);
            }
        }
    }
}

TEST(NestHTTP, RefusesUnsafePathsAndTokensBeforeConnecting)
{
    LoopbackServer server([](httplib::Server &s) {
        s.Get(".*", [](const httplib::Request &, httplib::Response &response) { response.set_content("{}", "text/plain"); });
    });
    // Refused: anything not under "/api/nest/" exactly (case and the trailing slash matter),
    // relative or authority-style paths, dot segments plain or percent-encoded in any case, double
    // dots inside a segment, encoded '/', '?', '#' or '\', a raw backslash, '?' or '#', a space,
    // malformed escapes, empty segments, non-ASCII bytes and CR/LF.
    const char *paths[] = {
        "/api/nest",
        "/api/nestx/state",
        "/API/nest/state",
        "api/nest/state",
        "//evil.example/api/nest/state",
        "/api/nest/../secret",
        "/api/nest/pets/..",
        "/api/nest/pets/a..b/manifest",
        "/api/nest/pets/a?b/manifest",
        "/api/nest/pets/a#b/manifest",
        "/api/nest/pets/%2e%2e/manifest",
        "/api/nest/pets/%2E%2e/manifest",
        "/api/nest/pets/.%2e/manifest",
        "/api/nest/pets/%2e/manifest",
        "/api/nest/pets/a%2fb/manifest",
        "/api/nest/pets/a%3fb/manifest",
        "/api/nest/pets/a%23b/manifest",
        "/api/nest/pets/a%5cb/manifest",
        "/api/nest/pets/a\\b/manifest",
        "/api/nest/pets/a b/manifest",
        "/api/nest/pets/a%zzb/manifest",
        "/api/nest/pets//manifest",
        "/api/nest/pets/\xc3\xa9/manifest",
        "/api/nest/state\r\nX-Evil: 1",
    };
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(NestHTTP::acceptsPath(QString::fromUtf8(path)));
        EXPECT_EQ(failureOf(NestHTTP::get(QString::fromUtf8(path), QStringLiteral("t"), configFor(server), 4096)),
                  NestHTTPError::Kind::invalid);
    }
    // Tokens holding CR, LF or DEL, or starting with a tab, are refused, as is a method that
    // contains a space and a path.
    for (const char *token : {"tok\r\nX-Evil: 1", "tok\n", "tok\x7f", "\ttok"}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(failureOf(NestHTTP::get(QStringLiteral("/api/nest/state"), QString::fromLatin1(token),
                                          configFor(server), 4096)),
                  NestHTTPError::Kind::invalid);
    }
    EXPECT_EQ(failureOf(NestHTTP::get(QStringLiteral("/api/nest/state"), QStringLiteral("t"), configFor(server), 4096,
                                      QStringLiteral("GET /x"))),
              NestHTTPError::Kind::invalid);
    // None of these reached the server, so the checks run before connecting.
    EXPECT_EQ(server.requestCount(), 0u);

    // The same paths are fine when the id is a plain one.
    EXPECT_FALSE(failureOf(NestHTTP::get(QStringLiteral("/api/nest/pets/0123456789abcdef0123456789abcdef/manifest"),
                                         QStringLiteral("t"), configFor(server), 4096)));
    // The single acceptable path does connect, raising the count to one.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(NestHTTP, SegmentRefusesIdsThatWouldChangeThePath)
{
    // Ids made of letters, digits, '-', '_', '~' and a single inner dot come back unchanged.
    for (const char *id : {"0123456789abcdef0123456789abcdef", "visit-1_a~b", "a.b", "D2E1F0A4-0C4B-4E2A-9C1D-3A5E6F7A8B9C"})
        EXPECT_EQ(NestHTTP::segment(QString::fromLatin1(id)), QString::fromLatin1(id));
    // Empty and dot-only ids, and ids with separators, '%', a double dot, whitespace or a
    // backslash throw invalid; ADD_FAILURE flags any that returns.
    for (const char *id : {"", ".", "..", "a/b", "a?b", "a#b", "%2e%2e", "a..b", "a b", "a\\b", "a\nb"}) {
        SCOPED_TRACE(id);
        try {
            NestHTTP::segment(QString::fromLatin1(id));
            ADD_FAILURE() << "accepted";
        } catch (const NestHTTPError &error) {
            EXPECT_EQ(error.kind(), NestHTTPError::Kind::invalid);
        }
    }
}

TEST(NestHTTP, OriginPathDoesNotChangeTheRequestPath)
{
    LoopbackServer server([](httplib::Server &s) {
        s.Get(".*", [](const httplib::Request &, httplib::Response &response) { response.set_content("{}", "text/plain"); });
    });
    // The origin carries its own path, "/base/deeper/", but the request still goes to the API path
    // alone.
    EXPECT_FALSE(failureOf(NestHTTP::get(QStringLiteral("/api/nest/state"), QStringLiteral("t"),
                                         configFor(server, QStringLiteral("/base/deeper/")), 4096)));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/nest/state");
}

TEST(NestHTTP, TransportFailurePassesThrough)
{
    // The server is destroyed at the end of this block, leaving its port with nothing listening.
    int port = 0;
    {
        LoopbackServer closed([](httplib::Server &) {});
        port = closed.port();
    }
    const NestConfiguration config{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QByteArray(32, 'k'), true};
    for (const char *path : {"/api/nest/state", "/api/nest/files/0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(path);
        // A failed connection surfaces as NetworkFailure, not as a NestHTTPError kind, on both
        // routes.
        EXPECT_THROW(pebbo::waitFor(NestHTTP::get(QString::fromLatin1(path), QStringLiteral("t"), config, 4096)),
                     NetworkFailure);
    }
}

TEST(NestHTTP, CancellationEndsTheCall)
{
    std::atomic<bool> stop{false};
    // The server streams 1 KiB every 5 ms with no end until `stop` is set, so only cancellation
    // can finish the call; the 1 GiB ceiling keeps the size limit out of the way.
    LoopbackServer server([&stop](httplib::Server &s) {
        s.Get(".*", [&stop](const httplib::Request &, httplib::Response &response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [&stop](size_t, httplib::DataSink &sink) {
                                                      if (stop)
                                                          return false;
                                                      const std::string part(1024, 'x');
                                                      sink.write(part.data(), part.size());
                                                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                                      return true;
                                                  });
        });
    });
    for (const char *path : {"/api/nest/state", "/api/nest/files/0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(path);
        CancelToken cancel;
        // The timer cancels 150 ms in, while waitFor is waiting, and the call must then throw
        // CancelledError well within two seconds.
        QTimer::singleShot(150, [cancel] { cancel.cancel(); });
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(pebbo::waitFor(NestHTTP::get(QString::fromLatin1(path), QStringLiteral("t"), configFor(server),
                                                  qint64(1) << 30, QStringLiteral("GET"), std::nullopt, cancel)),
                     CancelledError);
        EXPECT_LT(clock.elapsed(), 2000);
    }
    const size_t before = server.requestCount();
    // A token cancelled before the call ends it without any request reaching the server.
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(pebbo::waitFor(NestHTTP::get(QStringLiteral("/api/nest/files/0123456789abcdef0123456789abcdef"),
                                              QStringLiteral("t"), configFor(server), 4096, QStringLiteral("GET"),
                                              std::nullopt, cancelled)),
                 CancelledError);
    EXPECT_EQ(server.requestCount(), before);
    // Makes the streaming provider return false, so the server stops feeding any response still
    // open.
    stop = true;
}

TEST(NestHTTPError, UserTexts)
{
    using C = NestHTTPError::Kind;
    // Each kind maps to a fixed user text, what() returns that same text, and errors compare equal
    // by kind.
    EXPECT_EQ(NestHTTPError(C::login).description(), QStringLiteral("登录已失效，请重新登录 Velko。"));
    EXPECT_EQ(NestHTTPError(C::denied).description(), QStringLiteral("宠物暂不可用，可能已结束串门。"));
    EXPECT_EQ(NestHTTPError(C::invalid).description(), QStringLiteral("宠物资源验证未通过，继续保留原来的素材。"));
    EXPECT_EQ(NestHTTPError(C::offline).description(),
              QStringLiteral("暂时连接不上 Velko，已下载的自家宠物可以继续陪伴。"));
    EXPECT_EQ(NestHTTPError(C::guestOutfit).description(), QStringLiteral("主人搭配的衣服暂未准备好，请稍后重试。"));
    EXPECT_STREQ(NestHTTPError(C::invalid).what(), "宠物资源验证未通过，继续保留原来的素材。");
    EXPECT_EQ(NestHTTPError(C::denied), NestHTTPError(C::denied));
    EXPECT_FALSE(NestHTTPError(C::denied) == NestHTTPError(C::login));
}
