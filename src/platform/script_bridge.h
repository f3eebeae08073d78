#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QWebChannel;
class QWebEnginePage;

namespace pebbo {

// The page's way to talk to the application: a script message handler the page reaches as
// `window.webkit.messageHandlers.<name>.postMessage(message)`. It is defined at document creation in
// the main frame only, beside the given user scripts. The web channel it forwards over lives in a
// script world of its own, which no script of the page or of any frame can reach, and publishes one
// small object with one invokable method, never an application object. So only the handler's own code
// decides what is reported: whether the message was built in the main frame's script realm (a frame
// calling into the page's handler with its own objects is reported as not the main frame), and the
// address of the document that posted it.
class ScriptBridge : public QObject {
    Q_OBJECT
public:
    ScriptBridge(QWebEnginePage *page, const QString &name, const QStringList &userScripts = {},
                 QObject *parent = nullptr);
    ~ScriptBridge() override;

    // Takes the handler and the user scripts out of the page; later messages are not delivered.
    void remove();
    bool isInstalled() const { return m_installed; }

    // The user scripts and the handler as injected into the page's world, for inspection.
    QString documentScript() const { return m_script; }

signals:
    void messageReceived(const QJsonValue &body, bool isMainFrame, const QUrl &frameAddress);

private:
    class Endpoint;

    void deliver(const QJsonValue &body, bool mainRealm, const QUrl &frameAddress);

    QPointer<QWebEnginePage> m_page;
    QString m_name;
    QString m_script;
    std::unique_ptr<Endpoint> m_endpoint;
    std::unique_ptr<QWebChannel> m_channel;
    bool m_installed = false;
};

} // namespace pebbo
