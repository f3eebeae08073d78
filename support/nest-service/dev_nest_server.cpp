/*
 * Runs a development HTTP service over cpp-httplib that answers for a DevNestWorld. It serves a
 * bearer-token JSON API under /api/nest/, a cookie-signed hub page under /nest, and, when enabled,
 * synthetic download cases for testing the client. The constructor installs a pre-routing guard
 * that adds headers, applies configured refusals and rejects bad tokens before any route runs,
 * then an error handler, a JSON-lines request logger and the routes. Slow responses go through
 * sendPaced; its per-case byte and open-transfer counts are shared under statsLock and read back
 * by the stats case. After construction, bind picks the port, run blocks serving until stop is
 * called from another thread, and waitUntilReady lets that thread wait for the listener.
 */
#include "dev_nest_server.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pebbo {

namespace {

constexpr const char *apiPrefix = "/api/nest/";
constexpr const char *sessionCookie = "nest_session";
// Thirty days, the Max-Age of the hub's sign-in cookie.
constexpr int sessionCookieSeconds = 2592000;
// Request bodies above 1 MiB are rejected by httplib before any handler sees them.
constexpr size_t maximumRequestBody = 1024 * 1024;
constexpr time_t keepAliveSeconds = 30;
constexpr size_t keepAliveRequests = 1000;
constexpr size_t serverThreads = 64;
// Sizes of the synthetic bodies: 32 KiB for valid and 4 MiB for large and cancel; unknown also
// stops after 4 MiB.
constexpr size_t caseValidBytes = 32768;
constexpr size_t caseLargeBytes = 4 * 1024 * 1024;
constexpr size_t caseCancelBytes = 4 * 1024 * 1024;
// Bytes per paced piece for the cases, and the smallest piece for paced pack files.
constexpr size_t casePiece = 4096;
// How long "stats" waits for case transfers that are still being sent.
constexpr std::chrono::seconds statsPatience{1};

// Replaces a bare application/json so JSON replies state their charset.
const std::string jsonType = "application/json; charset=utf-8";

std::string text(const QString &value)
{
    return value.toStdString();
}

QString qtext(const std::string &value)
{
    return QString::fromStdString(value);
}

bool startsWith(const std::string &value, const char *prefix)
{
    return value.rfind(prefix, 0) == 0;
}

std::string bearerToken(const httplib::Request &request)
{
    const std::string header = request.get_header_value("Authorization");
    // Only the exact, case-sensitive "Bearer " prefix counts; the token is everything after its
    // seven characters, and a missing header gives an empty token.
    return startsWith(header, "Bearer ") ? header.substr(7) : std::string();
}

std::string cookieToken(const httplib::Request &request)
{
    const QString header = qtext(request.get_header_value("Cookie"));
    // The first nest_session pair wins, with spaces around each pair trimmed; a header without one
    // gives an empty token.
    for (const QString &part : header.split(QLatin1Char(';'))) {
        const QString item = part.trimmed();
        if (item.startsWith(QLatin1String(sessionCookie) + QLatin1Char('=')))
            return text(item.mid(int(qstrlen(sessionCookie)) + 1));
    }
    return {};
}

void send(httplib::Response &response, const DevReply &reply)
{
    response.status = reply.status;
    response.set_content(reply.body.constData(), size_t(reply.body.size()),
                         reply.contentType == QLatin1String("application/json") ? jsonType : text(reply.contentType));
}

std::optional<QJsonObject> jsonBody(const httplib::Request &request)
{
    // An empty body counts as {}; invalid JSON or a non-object such as an array gives nullopt.
    if (request.body.empty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A POST handler that gets the JSON object body (an empty body counts as {}); anything else is 400.
template<typename Operation>
auto withBody(Operation operation)
{
    return [operation](const QString &account, const httplib::Request &request) {
        const std::optional<QJsonObject> body = jsonBody(request);
        if (!body)
            return DevReply::error(400, QStringLiteral("请求格式不对。"));
        return operation(account, request, *body);
    };
}

void pause(double seconds)
{
    // Zero or negative waits return at once, so pacing that is turned off costs nothing.
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

std::optional<DevRefusal> DevRefusal::parse(const QString &text)
{
    // Splits method:path:status at the first and last colon, so the path may itself hold colons:
    // "POST:/api/nest/usage:503" refuses usage posts with 503.
    const qsizetype first = text.indexOf(QLatin1Char(':'));
    const qsizetype last = text.lastIndexOf(QLatin1Char(':'));
    // Rejects an empty method, an empty path and text with a single colon.
    if (first <= 0 || last <= first + 1)
        return std::nullopt;
    DevRefusal refusal;
    refusal.method = text.left(first);
    refusal.path = text.mid(first + 1, last - first - 1);
    bool ok = false;
    refusal.status = text.mid(last + 1).toInt(&ok);
    // The status must parse as a number in 100...599, and the path must be absolute.
    if (!ok || refusal.status < 100 || refusal.status > 599 || !refusal.path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return refusal;
}

bool DevRefusal::matches(const QString &requestMethod, const QString &requestPath) const
{
    if (requestMethod != method)
        return false;
    const QStringList wanted = path.split(QLatin1Char('/'));
    const QStringList given = requestPath.split(QLatin1Char('/'));
    if (wanted.size() != given.size())
        return false;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (wanted.at(i) == QLatin1String("*") ? given.at(i).isEmpty() : wanted.at(i) != given.at(i))
            return false;
    }
    return true;
}

struct DevNestServer::Private {
    // Held by reference: the world must outlive the server, and handlers on every pool thread call
    // into it.
    DevNestWorld &world;
    DevServerOptions options;
    httplib::Server server;
    // Serialises log lines written from the pool's threads.
    std::mutex logLock;
    QFile log;
    // What each download case sent, and its transfers still being sent with their whole bodies.
    struct CaseLog {
        // sent counts bytes actually written, open counts transfers not yet released, and body
        // holds the size of the latest opened transfer.
        qint64 sent = 0;
        int open = 0;
        qint64 body = 0;
    };
    std::mutex statsLock;
    // Signalled whenever a case transfer is released, which wakes statsReply.
    std::condition_variable transferClosed;
    std::map<std::string, CaseLog> stats;

    Private(DevNestWorld &world, DevServerOptions options)
        : world(world)
        , options(std::move(options))
    {
    }

    QString accountName(const httplib::Request &request) const;
    void writeLog(const httplib::Request &request, const httplib::Response &response);
    void count(const std::string &key, qint64 amount);
    // A case transfer of `body` bytes starts; the returned releaser ends it when the response goes.
    httplib::ContentProviderResourceReleaser opened(const std::string &key, qint64 body);
    std::string statsReply();
    void sendPaced(httplib::Response &response, const QByteArray &bytes, const std::string &type, size_t piece,
                   double wait, const std::string &statsKey);

    using ApiHandler = std::function<DevReply(const QString &account, const httplib::Request &)>;
    void api(const std::string &method, const std::string &pattern, ApiHandler handler);
    void routeApi();
    void routeSocial();
    void routeHubPage();
    void routeHubSession();
    using SignedIn = std::function<std::optional<QString>(const httplib::Request &, httplib::Response &)>;
    void routeHubSocial(const SignedIn &signedIn);
    httplib::Server::HandlerResponse guardApi(const httplib::Request &request, httplib::Response &response);
    void routeCases();
    bool serveCase(const std::string &name, const httplib::Request &request, httplib::Response &response);
};

QString DevNestServer::Private::accountName(const httplib::Request &request) const
{
    // API paths sign in by bearer token and hub paths by cookie, so log lines name the account the
    // same way the route does; no account logs an empty name.
    const std::string token = startsWith(request.path, apiPrefix) ? bearerToken(request) : cookieToken(request);
    const std::optional<QString> account = world.accountForToken(qtext(token));
    return account ? world.nickname(*account) : QString();
}

void DevNestServer::Private::writeLog(const httplib::Request &request, const httplib::Response &response)
{
    if (!log.isOpen())
        return;
    QJsonObject line{{QStringLiteral("method"), qtext(request.method)},
                     {QStringLiteral("path"), qtext(request.path)},
                     {QStringLiteral("account"), accountName(request)},
                     {QStringLiteral("status"), response.status}};
    // The plaza client id names a page's visit to the lawn, not a login: tests match leaves by it.
    if (request.path == "/api/nest/plaza/action") {
        const std::optional<QJsonObject> body = jsonBody(request);
        if (body && body->value(QStringLiteral("client")).isString())
            line.insert(QStringLiteral("client"), body->value(QStringLiteral("client")));
    }
    // Only the write is locked, and the line, including the account lookup, is built before it;
    // flushing each line lets readers follow the log while the server runs.
    std::lock_guard guard(logLock);
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    log.flush();
}

void DevNestServer::Private::count(const std::string &key, qint64 amount)
{
    std::lock_guard guard(statsLock);
    // operator[] creates the case's entry on its first count.
    stats[key].sent += amount;
}

httplib::ContentProviderResourceReleaser DevNestServer::Private::opened(const std::string &key, qint64 body)
{
    // From here the case is in the log, even when the client leaves before its first byte.
    {
        std::lock_guard guard(statsLock);
        CaseLog &log = stats[key];
        ++log.open;
        log.body = body;
    }
    // The releaser runs when httplib is done with the response, however it ended, and it notifies
    // only after unlocking so woken waiters can take the lock.
    return [this, key](bool) {
        {
            std::lock_guard guard(statsLock);
            --stats[key].open;
        }
        transferClosed.notify_all();
    };
}

std::string DevNestServer::Private::statsReply()
{
    // A client that gave a transfer up closes it, and the service notices at its next paced piece. One
    // still open after the wait counts as its whole body: a client that kept reading would get it all.
    std::unique_lock guard(statsLock);
    // Returns as soon as every transfer is released, or after statsPatience; the predicate also
    // guards against spurious wake-ups.
    transferClosed.wait_for(guard, statsPatience, [this] {
        return std::all_of(stats.cbegin(), stats.cend(),
                           [](const auto &entry) { return entry.second.open == 0; });
    });
    QJsonObject object;
    for (const auto &[key, log] : stats)
        object.insert(qtext(key), double(log.open > 0 ? std::max(log.sent, log.body) : log.sent));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

void DevNestServer::Private::sendPaced(httplib::Response &response, const QByteArray &bytes,
                                       const std::string &type, size_t piece, double wait, const std::string &statsKey)
{
    // Unlogged transfers pass an empty releaser and leave stats unchanged.
    httplib::ContentProviderResourceReleaser release;
    if (!statsKey.empty())
        release = opened(statsKey, qint64(bytes.size()));
    response.set_content_provider(
        size_t(bytes.size()), type,
        [this, bytes, piece, wait, statsKey](size_t offset, size_t, httplib::DataSink &sink) {
            // The pause comes first, so even the last piece arrives late; a client that gave up is
            // noticed at the next piece, so what was sent stays close to what it read.
            pause(wait);
            if (!sink.is_writable())
                return false;
            // httplib advances offset by what was written: 10000 bytes in pieces of 4096 go out as
            // 4096, 4096 and 1808.
            const size_t length = std::min(piece, size_t(bytes.size()) - offset);
            // Returning false ends the response; the stats then keep only the pieces already
            // written.
            if (!sink.write(bytes.constData() + offset, length))
                return false;
            if (!statsKey.empty())
                count(statsKey, qint64(length));
            return true;
        },
        std::move(release));
}

void DevNestServer::Private::api(const std::string &method, const std::string &pattern, ApiHandler handler)
{
    auto wrapped = [this, handler](const httplib::Request &request, httplib::Response &response) {
        // Reads the token again to hand the handler its account id; guardApi has already answered
        // 401 to most requests without one.
        const std::optional<QString> account = world.accountForToken(qtext(bearerToken(request)));
        if (!account) {
            send(response, DevReply::error(401, QStringLiteral("登录已失效，请重新登录。")));
            return;
        }
        send(response, handler(*account, request));
    };
    // Any method other than GET registers as POST.
    if (method == "GET")
        server.Get(pattern, wrapped);
    else
        server.Post(pattern, wrapped);
}

void DevNestServer::Private::routeApi()
{
    // A 32-character lowercase hex id, captured as match 1 of each pattern.
    const std::string id = "([0-9a-f]{32})";
    auto match = [](const httplib::Request &request, int index) { return qtext(request.matches[index]); };

    api("GET", "/api/nest/state", [this](const QString &account, const httplib::Request &) {
        return world.state(account);
    });
    api("GET", "/api/nest/pets/" + id + "/manifest", [this, match](const QString &account, const httplib::Request &r) {
        return world.manifest(account, match(r, 1));
    });
    // Files are routed by hand rather than through api so their bodies can be paced.
    server.Get("/api/nest/files/" + id, [this](const httplib::Request &request, httplib::Response &response) {
        const std::optional<QString> account = world.accountForToken(qtext(bearerToken(request)));
        if (!account)
            return send(response, DevReply::error(401, QStringLiteral("登录已失效，请重新登录。")));
        const DevReply reply = world.file(*account, qtext(request.matches[1]));
        // Errors, and setups with pacing off, reply in one piece.
        if (reply.status != 200 || options.filePaceSeconds <= 0)
            return send(response, reply);
        // Spread over about twenty pieces, so a slow pack still finishes in the time asked for.
        const size_t piece = std::max<size_t>(casePiece, size_t(reply.body.size()) / 20 + 1);
        // Pieces round up: a 1,000,000-byte file gets pieces of 50001 and 20 pieces, each waiting
        // a twentieth of filePaceSeconds; a 10000-byte file gets the 4096 minimum and 3 pieces.
        const double pieces = double((size_t(reply.body.size()) + piece - 1) / piece);
        response.status = 200;
        // An empty key keeps pack files out of the case stats.
        sendPaced(response, reply.body, text(reply.contentType), piece, options.filePaceSeconds / pieces, {});
    });
    api("POST", "/api/nest/pets/" + id + "/outfit",
        withBody([this, match](const QString &account, const httplib::Request &r, const QJsonObject &body) {
            return world.setOutfit(account, match(r, 1), body);
        }));
    api("POST", "/api/nest/usage", withBody([this](const QString &account, const httplib::Request &, const QJsonObject &body) {
        return world.usage(account, body);
    }));
    api("POST", "/api/nest/speech", withBody([this](const QString &account, const httplib::Request &, const QJsonObject &body) {
        return world.speech(account, body);
    }));
    api("POST", "/api/nest/letters/" + id + "/read",
        withBody([this, match](const QString &account, const httplib::Request &r, const QJsonObject &) {
            return world.readLetter(account, match(r, 1));
        }));
    api("POST", "/api/nest/plaza/action",
        withBody([this](const QString &account, const httplib::Request &, const QJsonObject &body) {
            return world.plazaAction(account, body);
        }));
}

void DevNestServer::Private::routeSocial()
{
    const std::string id = "([0-9a-f]{32})";
    auto match = [](const httplib::Request &request, int index) { return qtext(request.matches[index]); };
    api("POST", "/api/nest/friends/code", withBody([this](const QString &account, const httplib::Request &, const QJsonObject &) {
        return world.friendCode(account);
    }));
    api("POST", "/api/nest/friends/accept",
        withBody([this](const QString &account, const httplib::Request &, const QJsonObject &body) {
            return world.acceptFriend(account, body);
        }));
    api("POST", "/api/nest/visits", withBody([this](const QString &account, const httplib::Request &, const QJsonObject &body) {
        return world.createVisit(account, body);
    }));
    api("POST", "/api/nest/visits/" + id + "/(accept|cancel|return)",
        withBody([this, match](const QString &account, const httplib::Request &r, const QJsonObject &body) {
            // Match 2 is one of the three verbs; accept and return get the body, while cancel
            // ignores it.
            const QString visit = match(r, 1);
            const QString action = match(r, 2);
            if (action == QLatin1String("accept"))
                return world.acceptVisit(account, visit, body);
            if (action == QLatin1String("cancel"))
                return world.cancelVisit(account, visit);
            // Only return is left once accept and cancel are ruled out.
            return world.returnVisit(account, visit, body);
        }));
}

bool DevNestServer::Private::serveCase(const std::string &name, const httplib::Request &request,
                                       httplib::Response &response)
{
    // The download cases are synthetic files for testing the client's bounded download; any bearer
    // token opens them, since they hold nothing of any account.
    if (bearerToken(request).empty() || name == "unauthorized") {
        send(response, DevReply::error(401, QStringLiteral("登录已失效，请重新登录。")));
        return true;
    }
    // casePaceSeconds is the wait per piece for large and cancel; valid waits a tenth of it and
    // unknown half.
    const double pace = options.casePaceSeconds;
    if (name == "valid") {
        // 32 KiB in 4096-byte pieces is 8 pieces, and valid is not logged in stats.
        sendPaced(response, QByteArray(int(caseValidBytes), 'Z'), "application/octet-stream", casePiece, pace / 10,
                  {});
    } else if (name == "large") {
        // 4 MiB in 4096-byte pieces is 1024 pieces, each after a wait, so a client can give up
        // part-way.
        sendPaced(response, QByteArray(int(caseLargeBytes), 'L'), "application/octet-stream", casePiece, pace, "large");
    } else if (name == "cancel") {
        sendPaced(response, QByteArray(int(caseCancelBytes), 'C'), "application/octet-stream", casePiece, pace,
                  "cancel");
    } else if (name == "unknown") {
        // A chunked body with no Content-Length sends 8192 bytes per chunk until the offset
        // reaches 4 MiB, so the client cannot know the size in advance.
        response.set_chunked_content_provider(
            "application/octet-stream",
            [this, pace](size_t offset, httplib::DataSink &sink) {
                if (offset >= caseLargeBytes || !sink.is_writable())
                    return false;
                const std::string piece(casePiece * 2, 'U');
                if (!sink.write(piece.data(), piece.size()))
                    return false;
                count("unknown", qint64(piece.size()));
                // Here the wait comes after the write, unlike in sendPaced.
                pause(pace / 2);
                return true;
            },
            opened("unknown", qint64(caseLargeBytes)));
    } else if (name == "redirect") {
        response.status = 302;
        // A relative Location that points at the redirect-target case.
        response.set_header("Location", "/api/nest/files/redirect-target");
    } else if (name == "redirect-target") {
        // Counts hits, not bytes: each request adds one.
        count("redirect-target", 1);
        response.set_content("redirected", "text/plain");
    } else if (name == "stats") {
        response.set_content(statsReply(), jsonType);
    } else {
        // Any other name is left unanswered here.
        return false;
    }
    return true;
}

httplib::Server::HandlerResponse DevNestServer::Private::guardApi(const httplib::Request &request,
                                                                 httplib::Response &response)
{
    // Pre-routing runs for every request, so these headers go on hub pages as well.
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("X-Frame-Options", "SAMEORIGIN");
    // Configured refusals apply to any path, with the first match winning, before any token check.
    for (const DevRefusal &refusal : options.refusals) {
        if (refusal.matches(qtext(request.method), qtext(request.path))) {
            send(response, DevReply::error(refusal.status, QStringLiteral("服务暂时拒绝了这个请求。")));
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    // Everything under the API needs a bearer token; the download cases check theirs themselves.
    static const QRegularExpression cases(QStringLiteral(
        "^/api/nest/files/(valid|large|unknown|redirect|redirect-target|unauthorized|cancel|stats)$"));
    // Hub and other non-API paths go on to their routes without a token check.
    if (!startsWith(request.path, apiPrefix))
        return httplib::Server::HandlerResponse::Unhandled;
    // With cases turned off, these paths still need a valid token and then find no route, since
    // their names are not hex ids.
    if (options.downloadCases && cases.match(qtext(request.path)).hasMatch())
        return httplib::Server::HandlerResponse::Unhandled;
    // A missing or unknown token stops here, so no API route runs without an account.
    if (!world.accountForToken(qtext(bearerToken(request)))) {
        send(response, DevReply::error(401, QStringLiteral("登录已失效，请重新登录。")));
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void DevNestServer::Private::routeCases()
{
    server.Get("/api/nest/files/(valid|large|unknown|redirect|redirect-target|unauthorized|cancel|stats)",
               [this](const httplib::Request &request, httplib::Response &response) {
                   // Match 1 is the case name, always one that serveCase knows.
                   serveCase(request.matches[1], request, response);
               });
}

void DevNestServer::Private::routeHubPage()
{
    auto page = [this](const httplib::Request &, httplib::Response &response) {
        // Read on every request, so edits in the hub folder show without a restart; a missing page
        // is a 500, while a missing plaza or asset is a 404.
        QFile file(QDir(options.hubFolder).filePath(QStringLiteral("index.html")));
        if (!file.open(QIODevice::ReadOnly))
            return send(response, DevReply::error(500, QStringLiteral("小窝页面缺失。")));
        response.set_content(file.readAll().toStdString(), "text/html; charset=utf-8");
    };
    // Both addresses show the page itself: the hub never answers with a redirect.
    server.Get("/nest", page);
    server.Get("/nest/", page);
    // The online plaza's lawn, shown in a frame of the hub page.
    server.Get("/nest/online-plaza", [this](const httplib::Request &, httplib::Response &response) {
        QFile file(QDir(options.hubFolder).filePath(QStringLiteral("online-plaza.html")));
        if (!file.open(QIODevice::ReadOnly))
            return send(response, DevReply::error(404, QStringLiteral("没有这个文件。")));
        response.set_content(file.readAll().toStdString(), "text/html; charset=utf-8");
    });
    // Names hold only lowercase letters, digits and hyphens before the extension, so no slash or
    // extra dot reaches filePath and only files directly in the hub folder are served.
    server.Get(R"(/nest/([a-z0-9-]+\.(js|css|svg|png)))", [this](const httplib::Request &request,
                                                               httplib::Response &response) {
        QFile file(QDir(options.hubFolder).filePath(qtext(request.matches[1])));
        if (!file.open(QIODevice::ReadOnly))
            return send(response, DevReply::error(404, QStringLiteral("没有这个文件。")));
        static const std::map<std::string, std::string> types{{"js", "text/javascript; charset=utf-8"},
                                                              {"css", "text/css; charset=utf-8"},
                                                              {"svg", "image/svg+xml"},
                                                              {"png", "image/png"}};
        // at() always finds a type, since the pattern allows only these four extensions.
        response.set_content(file.readAll().toStdString(), types.at(request.matches[2]));
    });
}

void DevNestServer::Private::routeHubSession()
{
    server.Post("/nest/login", [this](const httplib::Request &request, httplib::Response &response) {
        const std::optional<QJsonObject> body = jsonBody(request);
        // Both a JSON object body and a JSON Content-Type are required; anything else gets 400.
        if (!body || !startsWith(request.get_header_value("Content-Type"), "application/json"))
            return send(response, DevReply::error(400, QStringLiteral("请求格式不对。")));
        const std::optional<QString> token = world.signIn(body->value(QStringLiteral("username")).toString(),
                                                          body->value(QStringLiteral("password")).toString());
        if (!token)
            return send(response, DevReply::error(401, QStringLiteral("用户名或密码不正确。")));
        // The token goes back both as an HttpOnly cookie for the page and in the JSON body.
        response.set_header("Set-Cookie", std::string(sessionCookie) + "=" + text(*token) + "; Path=/; Max-Age="
                                              + std::to_string(sessionCookieSeconds) + "; HttpOnly; SameSite=Strict");
        send(response, DevReply::json(200, QJsonObject{{QStringLiteral("token"), *token}}));
    });
    server.Post("/nest/logout", [this](const httplib::Request &request, httplib::Response &response) {
        if (!startsWith(request.get_header_value("Content-Type"), "application/json"))
            return send(response, DevReply::error(400, QStringLiteral("请求格式不对。")));
        // Revokes whatever token the cookie held, possibly an empty one, and expires the cookie
        // either way.
        world.revokeSessionToken(qtext(cookieToken(request)));
        response.set_header("Set-Cookie", std::string(sessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        send(response, DevReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}));
    });
    // Sends the 401 itself, so callers just return when it yields nothing.
    auto signedIn = [this](const httplib::Request &request, httplib::Response &response) -> std::optional<QString> {
        const std::optional<QString> account = world.accountForToken(qtext(cookieToken(request)));
        if (!account)
            send(response, DevReply::error(401, QStringLiteral("请先登录。")));
        return account;
    };
    server.Get("/nest/view", [this, signedIn](const httplib::Request &request, httplib::Response &response) {
        const std::optional<QString> account = signedIn(request, response);
        if (!account)
            return;
        DevReply reply = world.hubView(*account);
        // The notice is added only to successful views, by parsing the world's JSON body again.
        if (options.releaseNotice && reply.status == 200) {
            QJsonObject view = QJsonDocument::fromJson(reply.body).object();
            view.insert(QStringLiteral("releaseNotice"), *options.releaseNotice);
            reply = DevReply::json(200, view);
        }
        send(response, reply);
    });
    routeHubSocial(signedIn);
    // Match 1 is the pet id, and match 2 is a name of 1 to 40 lowercase characters that starts
    // with a letter.
    server.Get("/nest/thumb/([0-9a-f]{32})/([a-z][a-z0-9_-]{0,39})",
               [this, signedIn](const httplib::Request &request, httplib::Response &response) {
                   if (const std::optional<QString> account = signedIn(request, response))
                       send(response, world.thumbnail(*account, qtext(request.matches[1]), qtext(request.matches[2])));
               });
}

// What a host does by hand on the hub page: friend codes, invitations and sending a guest home. The
// page has only its cookie, so these read it here; like the sign-in they take JSON only, which a form
// on another site cannot send.
void DevNestServer::Private::routeHubSocial(const SignedIn &signedIn)
{
    using Operation = std::function<DevReply(const QString &, const httplib::Request &, const QJsonObject &)>;
    auto post = [this, signedIn](const std::string &pattern, Operation operation) {
        server.Post(pattern, [signedIn, operation](const httplib::Request &request, httplib::Response &response) {
            const std::optional<QJsonObject> body = jsonBody(request);
            // The body and content type are checked before the cookie, so a malformed request gets
            // 400 even when signed out.
            if (!body || !startsWith(request.get_header_value("Content-Type"), "application/json"))
                return send(response, DevReply::error(400, QStringLiteral("请求格式不对。")));
            if (const std::optional<QString> account = signedIn(request, response))
                send(response, operation(*account, request, *body));
        });
    };
    post("/nest/friends/code", [this](const QString &account, const httplib::Request &, const QJsonObject &) {
        return world.friendCode(account);
    });
    post("/nest/friends/accept", [this](const QString &account, const httplib::Request &, const QJsonObject &body) {
        return world.acceptFriend(account, body);
    });
    post("/nest/visits", [this](const QString &account, const httplib::Request &, const QJsonObject &body) {
        return world.createVisit(account, body);
    });
    // Only return is offered on the hub; accept and cancel exist only under /api/nest/.
    post("/nest/visits/([0-9a-f]{32})/return",
         [this](const QString &account, const httplib::Request &request, const QJsonObject &body) {
             return world.returnVisit(account, qtext(request.matches[1]), body);
         });
}

DevNestServer::DevNestServer(DevNestWorld &world, DevServerOptions options)
    : d(std::make_unique<Private>(world, std::move(options)))
{
    // An empty logPath turns the log off, and a failed open also leaves writeLog skipping every
    // request.
    if (!d->options.logPath.isEmpty()) {
        d->log.setFileName(d->options.logPath);
        d->log.open(QIODevice::WriteOnly | QIODevice::Append);
        // Restricts the log to reading and writing by its owner.
        d->log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    d->server.set_payload_max_length(maximumRequestBody);
    // The application polls every 5 s and the hub page keeps its own connections: connections stay open
    // well past one poll, and there are threads enough for every open connection and slow download.
    d->server.set_keep_alive_timeout(keepAliveSeconds);
    d->server.set_keep_alive_max_count(keepAliveRequests);
    // httplib builds its task queue from this, so 64 workers bound how many connections are served
    // at once.
    d->server.new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    d->server.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        return d->guardApi(request, response);
    });
    // Fills in a JSON error only for responses still without a body, such as unmatched routes;
    // replies already sent keep their own.
    d->server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty())
            send(response, DevReply::error(response.status, QStringLiteral("请求无法处理。")));
    });
    // Runs after each request, so the log records its final status.
    d->server.set_logger([this](const httplib::Request &request, const httplib::Response &response) {
        d->writeLog(request, response);
    });
    d->routeApi();
    d->routeSocial();
    // Cases are routed only when enabled, which matches guardApi's token exemption.
    if (d->options.downloadCases)
        d->routeCases();
    d->routeHubPage();
    d->routeHubSession();
}

DevNestServer::~DevNestServer()
{
    stop();
}

int DevNestServer::bind(const std::string &host, int port)
{
    // Port 0 lets the system choose and returns the chosen port, or -1 on failure.
    if (port == 0)
        return d->server.bind_to_any_port(host);
    // A fixed port is returned on success, -1 otherwise.
    return d->server.bind_to_port(host, port) ? port : -1;
}

bool DevNestServer::run()
{
    // Blocks, serving requests, until stop is called.
    return d->server.listen_after_bind();
}

void DevNestServer::stop()
{
    // Ends the loop in run; the destructor also calls it.
    d->server.stop();
}

void DevNestServer::waitUntilReady() const
{
    // Polls every millisecond and returns only once run has started listening.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace pebbo
