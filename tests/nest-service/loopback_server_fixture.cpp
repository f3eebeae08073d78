#include "loopback_server.h"

#include <stdexcept>

namespace pebbo::testing {

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server &)> &routes)
{
    routes(m_server);
    // Recorded before the handler runs, so a client that has its answer finds its request listed.
    m_server.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
        std::lock_guard lock(m_mutex);
        m_seen.push_back(Seen{request.method, request.path, {request.headers.begin(), request.headers.end()}});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("no loopback port");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() only ends a loop that has started.
    while (!m_server.is_running())
        std::this_thread::yield();
}

LoopbackServer::~LoopbackServer()
{
    m_server.stop();
    m_thread.join();
}

std::vector<LoopbackServer::Seen> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

size_t LoopbackServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_seen.size();
}

} // namespace pebbo::testing
