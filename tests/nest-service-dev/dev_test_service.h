#pragma once

#include "dev_nest_server.h"
#include "dev_nest_world.h"
#include "dev_pack_store.h"

#include <httplib.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

namespace pebbo {

// Writes a tiny pack of small PNGs: one 8 by 8 picture per file, each a different colour.
void writeTestPack(const QString &folder, const QString &name, const QString &species, const QStringList &outfits,
                   bool leftStrips = false);

// A development service on 127.0.0.1, on a free port, in this process: test packs "pebbo" (a dog with
// natural, sunny, strawberry and stripe, with left strips for natural) and "zell" (a cat with natural),
// a clock the test moves, and a client for plain requests.
class DevTestService
{
public:
    explicit DevTestService(DevServerOptions options = {});
    ~DevTestService();

    void advance(double seconds) { m_now = m_now + seconds; }
    double now() const { return m_now; }

    httplib::Result get(const std::string &path, const QString &token = {});
    httplib::Result post(const std::string &path, const QJsonObject &body, const QString &token = {});
    static QJsonObject json(const httplib::Result &result);
    // The request log's lines once it has at least `count` of them (or what it has after five seconds):
    // a request's line is written after its answer went out, so lines come late and in any order.
    static QList<QJsonObject> logLines(const QString &path, int count);

    QTemporaryDir folder;
    DevPackStore packs;
    std::unique_ptr<DevNestWorld> world;
    std::unique_ptr<DevNestServer> server;
    int port = 0;
    std::unique_ptr<httplib::Client> client;

private:
    std::atomic<double> m_now {800000000.0};
    std::thread m_thread;
};

} // namespace pebbo
