/*
 * Builds one plaza page and carries its pet between the desktop and the room. The constructor
 * makes an off-the-record view whose navigation is allowed only to the controller's announced
 * server, a script bridge whose messages go through receive, accepts and dispatch to changeOutfit
 * or joinOrLeave, and a load timer. Joining hides the pet's panel after keeping its frame and
 * visibility, and restore puts it back. close hides the view and restores the pet at once, then
 * runs leaveScript and waits for a settle message with the same token, or the leave time-out,
 * before finishClose ends the page and tells the controller.
 */
#include "tools/local_plaza_window.h"
#include "tools/tool_window.h"

#include "nest-desktop/nest_desktop_pet.h"
#include "platform/floating_panel.h"
#include "platform/script_bridge.h"
#include "platform/web_view.h"
#include "tools/local_plaza_controller.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>
#include <QVariant>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWidget>

namespace pebbo {

NestDesktopPet *LocalPlazaWindow::suspended() const
{
    return m_suspended;
}

namespace {

constexpr int loadTimeoutMs = 60000;
// Message field whose text is a close token; receive checks it before "kind", so a settle message
// is never dispatched.
const QString settledKey = QStringLiteral("velkoLeaveSettled");

// Path and query are ignored; QUrl::port() gives -1 for a missing port, so two addresses without
// ports count as the same server.
bool sameServer(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

LocalPlazaWindow::LocalPlazaWindow(LocalPlazaController *controller, const QUrl &address, bool guest)
    : m_controller(controller)
    , m_guest(guest)
    , m_petKey(guest ? QStringLiteral("dusto") : QStringLiteral("pebbo"))
{
    // The friend's window must exist before the view is built, because the layout below is
    // attached to it.
    if (m_guest)
        buildGuestWindow();
    m_web = std::make_unique<WebView>(WebView::Storage::offTheRecord);
    m_web->widget()->setObjectName(m_guest ? QStringLiteral("plazaGuestView") : QStringLiteral("plazaMainView"));
    const QPointer<LocalPlazaController> owner(controller);
    // The controller is held weakly: once it is gone, and also before the server has announced its
    // address, every navigation is cancelled.
    m_web->navigationPolicy = [owner](const WebView::Navigation &navigation) {
        const bool allowed = owner && owner->url() && sameServer(navigation.address, *owner->url());
        return allowed ? WebView::Decision::allow : WebView::Decision::cancel;
    };
    m_bridge = std::make_unique<ScriptBridge>(m_web->page(), handlerName);
    connect(m_bridge.get(), &ScriptBridge::messageReceived, this,
            [this](const QJsonValue &body, bool isMainFrame, const QUrl &address) { receive(body, isMainFrame, address); });

    // The engine has no time-out of its own for a page that never answers.
    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(loadTimeoutMs);
    // A page still loading after 60000 ms is stopped; a load that succeeds or fails before any
    // response stops the timer first.
    connect(&m_loadTimer, &QTimer::timeout, this, [this] { m_web->page()->triggerAction(QWebEnginePage::Stop); });
    connect(m_web.get(), &WebView::loadSucceeded, &m_loadTimer, qOverload<>(&QTimer::stop));
    connect(m_web.get(), &WebView::loadFailedBeforeResponse, &m_loadTimer, qOverload<>(&QTimer::stop));

    if (m_guest) {
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_web->widget());
    } else {
        // Puts the view next to the hub view; if the hub view has no parent, the view keeps none
        // and show() then leaves it hidden.
        placeMainView();
    }
    m_web->load(address);
    m_loadTimer.start();
    if (m_guest)
        bringForward();
    else
        show();
}

LocalPlazaWindow::~LocalPlazaWindow()
{
    // The handler goes before the page it is attached to.
    m_bridge.reset();
    // The view may still sit in the hub window or the friend's window; it goes with the page.
    m_web.reset();
    m_window.reset();
}

void LocalPlazaWindow::buildGuestWindow()
{
    const QPointer<LocalPlazaWindow> self(this);
    // The close button goes through close(), so the friend's pet leaves the room first; the weak
    // pointer keeps a late call from reaching a destroyed page.
    m_window = std::make_unique<ToolWindow>([self] {
        if (self)
            self->close();
    });
    m_window->setObjectName(QStringLiteral("plazaGuestWindow"));
    m_window->setWindowTitle(guestTitle);
    m_window->setMinimumSize(920, 700);
    m_window->resize(1320, 850);
    // Centres the window in the available area: for a 1920x1040 area at the origin, the 1320x850
    // window's top-left lands at (300, 95).
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), m_window->size());
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
}

void LocalPlazaWindow::placeMainView()
{
    QWidget *hub = m_controller && m_controller->hooks().hubView ? m_controller->hooks().hubView() : nullptr;
    if (!hub || !hub->parentWidget())
        return;
    // The view becomes a sibling of the hub view, raised above it, so the viewport is laid over
    // the hub page.
    m_web->widget()->setParent(hub->parentWidget());
    m_web->widget()->raise();
}

void LocalPlazaWindow::layout()
{
    if (m_guest || !m_controller || !m_controller->viewport())
        return;
    QWidget *hub = m_controller->hooks().hubView ? m_controller->hooks().hubView() : nullptr;
    // After cleanup the view has no parent, so there is nothing to lay out.
    if (!hub || m_web->widget()->parentWidget() != hub->parentWidget())
        return;
    // The page's coordinates are the hub view's, top-left like a child's geometry.
    const QRectF frame = m_controller->viewport()->intersected(QRectF(QPointF(0, 0), QSizeF(hub->size())));
    // Example: viewport (100, 50, 800, 600) in a 1000x500 hub view at (0, 40) is cut to (100, 50,
    // 800, 450), then moved to (100, 90, 800, 450) in the parent.
    m_web->widget()->setGeometry(frame.translated(hub->pos()).toRect());
}

void LocalPlazaWindow::show()
{
    QWidget *view = m_web->widget();
    // The friend's page is shown by bringForward instead.
    if (m_guest || !view->parentWidget())
        return;
    layout();
    view->raise();
    view->show();
}

void LocalPlazaWindow::bringForward()
{
    if (!m_window)
        return;
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

// ---- Page messages ----

bool LocalPlazaWindow::accepts(bool isMainFrame, const QUrl &frameAddress) const
{
    // Messages from subframes, or from any frame before the server has announced a port, are
    // dropped.
    if (!isMainFrame || !m_controller || !m_controller->url())
        return false;
    const QUrl &server = *m_controller->url();
    return server.port() > 0 && sameServer(frameAddress, server);
}

void LocalPlazaWindow::receive(const QJsonValue &body, bool isMainFrame, const QUrl &frameAddress)
{
    if (!accepts(isMainFrame, frameAddress) || !body.isObject())
        return;
    const QJsonObject message = body.toObject();
    if (message.value(settledKey).isString()) {
        finishClose(message.value(settledKey).toString());
        return;
    }
    const QJsonValue kind = message.value(QStringLiteral("kind"));
    if (kind.isString())
        dispatch(kind.toString(), message);
}

void LocalPlazaWindow::dispatch(const QString &kind, const QJsonObject &body)
{
    // Requests for the other page are served even while this one is closing.
    if (kind == QLatin1String("guest")) {
        m_controller->openGuest();
        return;
    }
    if (kind == QLatin1String("main")) {
        if (m_controller->hooks().send)
            m_controller->hooks().send(QStringLiteral("openPage"), QStringLiteral("plaza"));
        return;
    }
    // While closing, room and outfit messages are ignored, so the pet close() restored is not
    // taken again.
    if (m_closing)
        return;
    const bool room = kind == QLatin1String("room");
    const QJsonValue pet = body.value(QStringLiteral("pet"));
    // A "room" message may leave out the pet; any other kind needs one and is taken as an outfit
    // change. When a pet is given it must be this page's key.
    if (!pet.isString() && !room)
        return;
    if (pet.isString() && pet.toString() != m_petKey)
        return;
    if (!room) {
        changeOutfit(body);
        return;
    }
    // The outfit is changed before the pet joins or leaves.
    if (body.contains(QStringLiteral("outfit")))
        changeOutfit(body);
    joinOrLeave(body.value(QStringLiteral("joined")));
}

void LocalPlazaWindow::changeOutfit(const QJsonObject &body)
{
    const QJsonValue outfit = body.value(QStringLiteral("outfit"));
    if (!outfit.isString() || !m_controller->validOutfit(m_petKey, outfit.toString()))
        return;
    NestDesktopPet *pet = m_controller->pet(m_petKey);
    if (!pet)
        return;
    const LocalPlazaController::Hooks &hooks = m_controller->hooks();
    // An empty saved outfit never equals the requested one, so the pet is dressed.
    if (hooks.savedOutfit && hooks.savedOutfit(pet->id()) == outfit.toString())
        return;
    if (hooks.wear)
        hooks.wear(pet->id(), outfit.toString());
}

void LocalPlazaWindow::joinOrLeave(const QJsonValue &joined)
{
    // A repeated join is ignored, so the frame kept at the first join is not overwritten. If there
    // is no pet, the page still counts as in the room, and restore later finds nothing.
    if (!joined.isBool() || joined.toBool() == m_inRoom)
        return;
    if (joined.toBool()) {
        if (NestDesktopPet *pet = m_controller->pet(m_petKey)) {
            if (m_controller->hooks().cancelFetch)
                m_controller->hooks().cancelFetch(pet->id());
            pet->dismissLetter();
            // Kept before the panel is hidden; restore uses both.
            m_oldFrame = pet->panelFrame();
            m_wasVisible = pet->panel()->isVisible();
            m_suspended = pet;
            pet->setSuspendedForPlaza(true);
            pet->panel()->hide();
        }
    } else {
        restore();
    }
    m_inRoom = joined.toBool();
    if (m_controller->hooks().sendStatus)
        m_controller->hooks().sendStatus();
    // Recorded after m_inRoom has its new value.
    m_controller->record(*this);
}

void LocalPlazaWindow::restore()
{
    // Cleared first, so a second restore (close, then cleanup) does nothing; a pet already
    // destroyed reads as null.
    const QPointer<NestDesktopPet> pet = std::exchange(m_suspended, nullptr);
    if (!pet)
        return;
    pet->setSuspendedForPlaza(false);
    // Back at the top-left it had when it joined, with no destination, sitting.
    pet->setPosition(m_oldFrame.topLeft());
    pet->setDestination(std::nullopt);
    pet->perform(QStringLiteral("sit"), false);
    pet->tick();
    // A pet the application closed meanwhile stays off the desktop.
    if (pet && m_wasVisible && m_controller && m_controller->showsPet(pet)) {
        pet->panel()->show();
        pet->panel()->raise();
    }
}

// ---- Closing ----

QString LocalPlazaWindow::leaveScript(const QString &token)
{
    // The engine does not wait for a promise, so the page reports the settling itself.
    return QStringLiteral(R"((function () {
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.%1;
  if (!handler) return false;
  var settled = function () { handler.postMessage({%2: '%3'}); };
  try {
    Promise.resolve(window.velkoLeaveRoom?.()).then(settled, settled);
  } catch (error) {
    return false;
  }
  return true;
})())")
        .arg(handlerName, settledKey, token);
}

void LocalPlazaWindow::close()
{
    // Only the first close runs.
    if (m_closing)
        return;
    m_closing = true;
    m_web->widget()->hide();
    restore();
    m_inRoom = false;
    if (m_controller && m_controller->hooks().sendStatus)
        m_controller->hooks().sendStatus();
    if (m_controller)
        m_controller->record(*this);

    // A new token per close: a settle message or timer from an earlier close carries another token
    // and is rejected in finishClose.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_leaveToken = token;
    const QPointer<LocalPlazaWindow> self(this);
    m_web->evaluate(leaveScript(token), [self, token](const QVariant &started) {
        // No handler in the page, or the call failed at once: nothing to wait for.
        if (self && !(started.typeId() == QMetaType::Bool && started.toBool()))
            self->finishClose(token);
    });
    // Without a controller the time-out is 0, so the page finishes on the next turn of the event
    // loop.
    const int timeout = m_controller ? m_controller->options().leaveTimeoutMs : 0;
    QTimer::singleShot(timeout, this, [this, token] { finishClose(token); });
}

void LocalPlazaWindow::finishClose(const QString &token)
{
    // Whichever of the settle message, the failed script or the timer comes first ends the page;
    // cleanup clears the flag and token, so the others return here.
    if (!m_closing || token != m_leaveToken)
        return;
    cleanup();
    // The page is fully ended before the controller hears of it.
    if (m_controller)
        m_controller->closed(this);
}

void LocalPlazaWindow::cleanup()
{
    // Clearing these turns any pending settle message or timer for this close into a no-op.
    m_closing = false;
    m_leaveToken.clear();
    restore();
    m_inRoom = false;
    m_loadTimer.stop();
    m_web->page()->triggerAction(QWebEnginePage::Stop);
    m_bridge->remove();
    m_web->widget()->hide();
    // Without a parent the view leaves the hub window, and layout() and show() then do nothing.
    m_web->widget()->setParent(nullptr);
    if (m_window)
        m_window->hide();
}

} // namespace pebbo
