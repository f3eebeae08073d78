#pragma once

#include <httplib.h>

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pebbo::testing {

// An HTTP server on 127.0.0.1 and a free port, for the duration of one test. It records every request
// it answered, so a test can prove what was (and was not) sent.
class LoopbackServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string, httplib::detail::ci> headers;
        bool hasHeader(const std::string &name) const { return headers.count(name) > 0; }
        std::string header(const std::string &name) const
        {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    explicit LoopbackServer(const std::function<void(httplib::Server &)> &routes);
    ~LoopbackServer();

    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return m_port; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    std::vector<Seen> requests() const;
    size_t requestCount() const;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

} // namespace pebbo::testing
