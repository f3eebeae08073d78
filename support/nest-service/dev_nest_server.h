#pragma once

#include "dev_nest_world.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace pebbo {

// A request the service refuses with a status, for trying what the application does then: a method, a
// path whose "*" segments stand for any one segment, and the status.
struct DevRefusal {
    QString method;
    QString path;
    int status = 503;

    // "METHOD:PATH:STATUS", e.g. "POST:/api/nest/letters/*/read:503"; none when it is not that.
    static std::optional<DevRefusal> parse(const QString &text);
    bool matches(const QString &method, const QString &path) const;
};

struct DevServerOptions {
    QString hubFolder;            // the hub page's files (index.html, hub.js, hub.css)
    QString logPath;              // one JSON line per request; empty for no log
    bool downloadCases = false;   // the loopback download cases under "/api/nest/files/"
    double filePaceSeconds = 0;   // spread each pack file over at least this long
    double casePaceSeconds = 0.02; // pause between the pieces of the slow download cases
    QList<DevRefusal> refusals{}; // requests answered with a status of their own, before anything else
    // The hub page hands this notice to the application after each load of the account's view.
    std::optional<QJsonValue> releaseNotice{};
};

// The HTTP side of the development service: the "/api/nest/" endpoints (bearer token only, never a
// cookie, never a redirect apart from the download case that tests refusing one), the hub page under
// "/nest/" (which reads the "nest_session" cookie on this side only) and the request log, which holds
// method, path, account name and status and never a token.
class DevNestServer
{
public:
    DevNestServer(DevNestWorld &world, DevServerOptions options);
    ~DevNestServer();
    DevNestServer(const DevNestServer &) = delete;
    DevNestServer &operator=(const DevNestServer &) = delete;

    // Binds to the address; port 0 picks a free port. Returns the port, or -1.
    int bind(const std::string &host, int port);
    // Serves until stop(); returns false when serving could not start.
    bool run();
    void stop();
    // Blocks until the server accepts connections (after run() was started on another thread).
    void waitUntilReady() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pebbo
