#include "platform/script_bridge.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace pebbo {

// The one object the page's channel sees.
class ScriptBridge::Endpoint : public QObject {
    Q_OBJECT
public:
    explicit Endpoint(ScriptBridge *bridge)
        : m_bridge(bridge)
    {
    }

    Q_INVOKABLE void postMessage(const QJsonValue &message, bool mainRealm)
    {
        if (m_bridge)
            m_bridge->deliver(message, mainRealm);
    }

    ScriptBridge *m_bridge;
};

namespace {

QString channelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Messages wait in a queue until the channel is up. An object made in another frame's realm (a frame
// calling into this one) is marked as such; the application drops it like any other frame's message.
QString shim(const QString &name)
{
    return QStringLiteral(R"(
(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var queue = [];
  var target = null;
  var send = function (message) {
    var own = message === null || typeof message !== 'object' || message instanceof Object;
    if (target) target.postMessage(message, own); else queue.push([message, own]);
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers['%1'] = { postMessage: send };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects['%1'];
    queue.forEach(function (entry) { target.postMessage(entry[0], entry[1]); });
    queue = [];
  });
})();
)")
        .arg(name);
}

const QString scriptName = QStringLiteral("pebbo-script-bridge");

} // namespace

ScriptBridge::ScriptBridge(QWebEnginePage *page, const QString &name, const QStringList &userScripts, QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_name(name)
    , m_endpoint(std::make_unique<Endpoint>(this))
    , m_channel(std::make_unique<QWebChannel>())
{
    m_script = userScripts.join(QLatin1Char('\n')) + QLatin1Char('\n') + channelLibrary() + shim(name);
    m_channel->registerObject(name, m_endpoint.get());
    page->setWebChannel(m_channel.get());
    QWebEngineScript script;
    script.setName(scriptName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(m_script);
    page->scripts().insert(script);
    m_installed = true;
}

ScriptBridge::~ScriptBridge()
{
    remove();
}

void ScriptBridge::remove()
{
    if (!m_installed)
        return;
    m_installed = false;
    m_endpoint->m_bridge = nullptr;
    m_channel->deregisterObject(m_endpoint.get());
    if (m_page) {
        for (const QWebEngineScript &script : m_page->scripts().find(scriptName))
            m_page->scripts().remove(script);
        if (m_page->webChannel() == m_channel.get())
            m_page->setWebChannel(nullptr);
    }
}

void ScriptBridge::deliver(const QJsonValue &body, bool mainRealm)
{
    if (!m_installed || !m_page)
        return;
    emit messageReceived(body, mainRealm, m_page->url());
}

} // namespace pebbo

#include "script_bridge.moc"
