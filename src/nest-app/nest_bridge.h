#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

namespace pebbo {

class NestAppDelegate;

// The hub page's messages to the application: each is accepted only from the main frame of the
// configured origin and turned into one operation of the delegate. Actions with a missing field or a
// field of the wrong type are dropped; so is any action the bridge does not know.
class NestBridge {
public:
    explicit NestBridge(NestAppDelegate &delegate);

    // A message as the page posted it, with the frame it came from.
    void receive(const QJsonValue &body, bool isMainFrame, const QUrl &frameAddress);

private:
    void route(const QString &action, const QJsonObject &body);
    bool routePets(const QString &action, const QJsonObject &body);
    bool routeTools(const QString &action, const QJsonObject &body);

    NestAppDelegate &m_delegate;
};

} // namespace pebbo
