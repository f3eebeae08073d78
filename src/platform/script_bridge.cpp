#include "platform/script_bridge.h"

#include <QFile>
#include <QRandomGenerator>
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

    Q_INVOKABLE void postMessage(const QJsonValue &message, bool mainRealm, const QString &frameAddress)
    {
        if (m_bridge)
            m_bridge->deliver(message, mainRealm, QUrl(frameAddress));
    }

    ScriptBridge *m_bridge;
};

namespace {

// The channel's world: page scripts run in the main world and cannot reach another one.
constexpr quint32 channelWorld = QWebEngineScript::ApplicationWorld;

QString channelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// An event type nobody else knows, for the handler's way across to the channel's world. The page's
// scripts never see it: it is dispatched only with the functions taken before any of them ran.
QString secretEventType()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString type = QStringLiteral("pebbo");
    for (const quint32 word : words)
        type += QStringLiteral("-%1").arg(word, 8, 16, QLatin1Char('0'));
    return type;
}

// In the page's world: the handler. An object made in another frame's script realm (a frame calling
// into this one) is marked as such; the application drops it like any other frame's message. The mark
// travels beside the message's text, so nothing the message or the page's prototypes do while it is
// written out can change it.
QString handlerScript(const QString &name, const QString &eventType)
{
    return QStringLiteral(R"(
(function () {
  var eventType = '%2';
  var apply = Reflect.apply, stringify = JSON.stringify, dispatch = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent, PageObject = Object, root = document;
  var send = function (message) {
    var own = message === null || typeof message !== 'object' || message instanceof PageObject;
    var text;
    try { text = apply(stringify, JSON, [message]); } catch (error) { return; }
    if (typeof text !== 'string') return;
    apply(dispatch, root, [new Custom(eventType, { __proto__: null, detail: (own ? '1' : '0') + text })]);
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers['%1'] = { postMessage: function (message) { send(message); } };
})();
)")
        .arg(name, eventType);
}

// In the channel's world: messages wait in a queue until the channel is up, and each goes with the
// address of the document that posted it.
QString channelScript(const QString &name, const QString &eventType)
{
    return channelLibrary() + QStringLiteral(R"(
(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var queue = [];
  var target = null;
  var forward = function (entry) { target.postMessage(entry[0], entry[1], entry[2]); };
  document.addEventListener('%2', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var entry;
    try { entry = [JSON.parse(detail.slice(1)), detail[0] === '1', location.href]; } catch (error) { return; }
    if (target) forward(entry); else queue.push(entry);
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects['%1'];
    queue.forEach(forward);
    queue = [];
  });
})();
)")
        .arg(name, eventType);
}

QWebEngineScript injected(quint32 world, const QString &source)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("pebbo-script-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    return script;
}

} // namespace

ScriptBridge::ScriptBridge(QWebEnginePage *page, const QString &name, const QStringList &userScripts, QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_name(name)
    , m_endpoint(std::make_unique<Endpoint>(this))
    , m_channel(std::make_unique<QWebChannel>())
{
    const QString eventType = secretEventType();
    m_script = userScripts.join(QLatin1Char('\n')) + QLatin1Char('\n') + handlerScript(name, eventType);
    m_channel->registerObject(name, m_endpoint.get());
    page->setWebChannel(m_channel.get(), channelWorld);
    page->scripts().insert(injected(QWebEngineScript::MainWorld, m_script));
    page->scripts().insert(injected(channelWorld, channelScript(name, eventType)));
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
        for (const QWebEngineScript &script : m_page->scripts().find(QStringLiteral("pebbo-script-bridge")))
            m_page->scripts().remove(script);
        if (m_page->webChannel() == m_channel.get())
            m_page->setWebChannel(nullptr);
    }
}

void ScriptBridge::deliver(const QJsonValue &body, bool mainRealm, const QUrl &frameAddress)
{
    if (!m_installed || !m_page)
        return;
    emit messageReceived(body, mainRealm, frameAddress);
}

} // namespace pebbo

#include "script_bridge.moc"
