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
// the main frame only, beside the given user scripts, and forwards over a web channel that publishes
// one small object with one invokable method, never an application object. The engine does not name
// the frame a message comes from, so the bridge reports the main frame's address at arrival; a message
// built in another frame's script realm is reported as not coming from the main frame.
class ScriptBridge : public QObject {
    Q_OBJECT
public:
    ScriptBridge(QWebEnginePage *page, const QString &name, const QStringList &userScripts = {},
                 QObject *parent = nullptr);
    ~ScriptBridge() override;

    // Takes the handler and the user scripts out of the page; later messages are not delivered.
    void remove();
    bool isInstalled() const { return m_installed; }

    // The shim and the user scripts as injected, for inspection.
    QString documentScript() const { return m_script; }

signals:
    void messageReceived(const QJsonValue &body, bool isMainFrame, const QUrl &mainFrameAddress);

private:
    class Endpoint;

    void deliver(const QJsonValue &body, bool mainRealm);

    QPointer<QWebEnginePage> m_page;
    QString m_name;
    QString m_script;
    std::unique_ptr<Endpoint> m_endpoint;
    std::unique_ptr<QWebChannel> m_channel;
    bool m_installed = false;
};

} // namespace pebbo
