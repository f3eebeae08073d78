/*
 * Builds and runs the hub window: an optional web view whose navigations, downloads and file names
 * NestHubRules decides, a script bridge that hands the page's messages to the delegate's bridge, a
 * main window whose close hides it, and a menu bar. The window's hooks tie the page's life to
 * visibility. Closing freezes the page and starts the breath timer, which wakes it for breathFor
 * ms every breathEvery ms. Showing stops the timer and makes the page active again. A load that
 * fails before any response swaps in the offline page and sets m_offline, and the next openHome
 * loads the hub address again. Without a web engine the window holds an empty widget, and the page
 * calls return early.
 */
#include "nest-app/nest_hub.h"

#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_bridge.h"
#include "nest-app/nest_hub_rules.h"
#include "platform/script_bridge.h"
#include "platform/web_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

namespace pebbo {

namespace {

// A closed window's page still refreshes its view on its own (every 10 s on the development service)
// and passes release notices on from it: one breath lets such a refresh run and its answer arrive.
constexpr int breathEvery = 10000;
// How long, in milliseconds, the frozen page may run each time the timer fires; with breathEvery
// the page is awake about 1 s in every 10 s.
constexpr int breathFor = 1000;

// The hub window's close only hides it; the delegate hears of it first, and the page rests while the
// window is closed. While the application quits, the close is accepted: a quit closes every window
// first and gives up at the first one that refuses, which would leave the pets' panels open and the
// program running.
class HubWindow : public QMainWindow {
public:
    // Each hook is optional; an empty one is skipped.
    struct Hooks {
        std::function<void()> willClose;
        std::function<void()> closed;
        // Before the window and its page show, whoever shows it.
        std::function<void()> willShow;
    };

    explicit HubWindow(Hooks hooks)
        : m_hooks(std::move(hooks))
    {
        // Filtering the application's events sets m_quitting from the Quit event, so the flag is
        // in place by the time a quit closes this window.
        qApp->installEventFilter(this);
    }

    void setVisible(bool visible) override
    {
        // willShow fires only on a change from hidden to shown, so repeated show() calls from
        // openHome on a visible window do not stop the timer or activate the page again.
        if (visible && !isVisible() && m_hooks.willShow)
            m_hooks.willShow();
        QMainWindow::setVisible(visible);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only records the quit; returning the base result lets the event go on unchanged.
        if (watched == qApp && event->type() == QEvent::Quit)
            m_quitting = true;
        return QMainWindow::eventFilter(watched, event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        // willClose runs on both paths, so the delegate closes the online plaza whether the window
        // hides or really closes.
        if (m_hooks.willClose)
            m_hooks.willClose();
        if (m_quitting) {
            QMainWindow::closeEvent(event);
            return;
        }
        // Ignoring the event keeps the window alive; hide() then goes through setVisible(false),
        // which never calls willShow.
        event->ignore();
        hide();
        if (m_hooks.closed)
            m_hooks.closed();
    }

private:
    Hooks m_hooks;
    bool m_quitting = false;
};

} // namespace

// The order matters: the web view must exist before createWindow so its widget can become the
// central widget, and the window must exist before installMainMenu parents the menu bar to it. The
// timer is only set up here; the closed hook starts it.
NestHub::NestHub(NestAppDelegate &delegate, Options options, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_options(std::move(options))
{
    if (m_options.webEngine)
        createWebView();
    createWindow();
    installMainMenu();
    m_breath.setInterval(breathEvery);
    connect(&m_breath, &QTimer::timeout, this, [this] {
        if (m_web)
            m_web->breathe(breathFor);
    });
}

// The bridge leaves the page first. The web view's widget is then taken off the window, because
// destroying the window would otherwise delete, as a Qt child, a widget the WebView still holds.
NestHub::~NestHub()
{
    removeBridge();
    if (m_web && m_web->widget())
        m_web->widget()->setParent(nullptr);
    m_window.reset();
}

void NestHub::createWebView()
{
    // Data goes to disk only when web data is kept, otherwise off the record; the storage path is
    // passed either way.
    m_web = std::make_unique<WebView>(m_options.keepsWebData ? WebView::Storage::disk : WebView::Storage::offTheRecord,
                                      m_options.webStoragePath);
    // A copy of the configuration is captured by the policies below, so they do not reach back
    // into this NestHub.
    const NestConfiguration config = m_options.config;
    m_web->navigationPolicy = [config](const WebView::Navigation &navigation) {
        // Each NestNavigation maps to the matching Decision; a value outside the cases falls out
        // of the switch to cancel.
        switch (NestHubRules::navigation(config, navigation.address, navigation.userActivatedLink)) {
        case NestNavigation::allow:
            return WebView::Decision::allow;
        case NestNavigation::download:
            return WebView::Decision::download;
        case NestNavigation::openInBrowser:
            return WebView::Decision::openInBrowser;
        case NestNavigation::cancel:
            break;
        }
        return WebView::Decision::cancel;
    };
    m_web->acceptsDownload = [config](const QUrl &address) { return NestHubRules::acceptsDownload(config, address); };
    m_web->proposeFileName = &NestHubRules::proposedFileName;

    // Every page gets the plaza flag script; the preview flag is added only with the preview
    // tools.
    QStringList userScripts{QStringLiteral("window.velkoOnlinePlaza=true;")};
    if (m_options.previewHub)
        userScripts.append(QStringLiteral("window.velkoPreviewHub=true;"));
    m_bridge = std::make_unique<ScriptBridge>(m_web->page(), handlerName, userScripts);
    connect(m_bridge.get(), &ScriptBridge::messageReceived, this,
            [this](const QJsonValue &body, bool isMainFrame, const QUrl &address) {
                // No sender check happens here; the frame flag and address go along with the body.
                m_delegate.bridge().receive(body, isMainFrame, address);
            });
    // At the start of each main-frame load, the page is first asked to close its plaza frame, then
    // the delegate leaves the plaza; in preview mode the local plaza main view closes too.
    connect(m_web.get(), &WebView::mainFrameLoadStarted, this, [this] {
        m_web->evaluate(NestHubRules::plazaCloseScript);
        m_delegate.leaveOnlinePlaza();
        if (m_options.previewHub)
            m_delegate.closeLocalPlazaMain();
    });
    connect(m_web.get(), &WebView::loadSucceeded, this, [this] { m_delegate.sendStatus(); });
    // Only a failure before any response shows the offline page.
    connect(m_web.get(), &WebView::loadFailedBeforeResponse, this, [this] { showOfflinePage(); });
    connect(m_web.get(), &WebView::downloadFailed, this,
            [this] { m_delegate.send(QStringLiteral("notify"), downloadFailedNotice); });
}

void NestHub::createWindow()
{
    // The hooks hold a QPointer, so a hook that runs after this NestHub is gone does nothing.
    const QPointer<NestHub> self(this);
    HubWindow::Hooks hooks;
    hooks.willClose = [self] {
        if (self)
            self->m_delegate.closeOnlinePlaza();
    };
    hooks.closed = [self] {
        // Freeze first, then start the timer, so the first breath comes breathEvery ms after the
        // close.
        if (self && self->m_web) {
            self->m_web->freeze();
            self->m_breath.start();
        }
    };
    hooks.willShow = [self] {
        // The timer stops before activation, so no breath can run on a page that is already
        // active.
        if (self && self->m_web) {
            self->m_breath.stop();
            self->m_web->activate();
        }
    };
    m_window = std::make_unique<HubWindow>(std::move(hooks));
    m_window->setObjectName(QStringLiteral("hubWindow"));
    m_window->resize(1120, 800);
    m_window->setMinimumSize(880, 640);
    QWidget *content = nullptr;
    // The web view's widget becomes the window content directly only outside preview mode.
    if (m_web && !m_options.previewHub) {
        content = m_web->widget();
    } else {
        // The preview tools lay their own views over the page, so the page sits in a plain container.
        content = new QWidget;
        // Same size as the window, so the container starts out filling it.
        content->resize(1120, 800);
        if (m_web) {
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(m_web->widget());
        }
    }
    m_window->setCentralWidget(content);
    // Centres the 1120×800 window on the primary screen's available area: 560 and 400 are half its
    // width and half its height.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - QPoint(560, 400));
}

void NestHub::installMainMenu()
{
    // The bar is a child of the window and goes with it.
    QMenuBar *bar = new QMenuBar(m_window.get());
    QMenu *application = bar->addMenu(QStringLiteral("Velko"));
    application->addAction(QStringLiteral("打开 Velko"), this, [this] { m_delegate.openHome(); });
    application->addAction(QStringLiteral("检查更新"), this, [this] { m_delegate.checkUpdate(); });
    application->addSeparator();
    application->addAction(QStringLiteral("退出 Velko"), QKeySequence(Qt::CTRL | Qt::Key_Q), qApp,
                           &QCoreApplication::quit);
    QMenu *edit = bar->addMenu(QStringLiteral("编辑"));
    // Each entry holds a menu title, its standard shortcut and the web view edit command it runs.
    const QList<std::tuple<QString, QKeySequence::StandardKey, WebView::EditAction>> editing{
        {QStringLiteral("撤销"), QKeySequence::Undo, WebView::EditAction::undo},
        {QStringLiteral("剪切"), QKeySequence::Cut, WebView::EditAction::cut},
        {QStringLiteral("复制"), QKeySequence::Copy, WebView::EditAction::copy},
        {QStringLiteral("粘贴"), QKeySequence::Paste, WebView::EditAction::paste},
        {QStringLiteral("全选"), QKeySequence::SelectAll, WebView::EditAction::selectAll},
    };
    for (const auto &[title, key, command] : editing) {
        // The init-capture copies the bound command into each action's lambda; without a web view
        // the action does nothing.
        edit->addAction(title, QKeySequence(key), this, [this, command = command] {
            if (m_web)
                m_web->edit(command);
        });
    }
    m_window->setMenuBar(bar);
}

void NestHub::openHome()
{
    // Only the minimized bit is cleared, so a maximized or full-screen state stays.
    m_window->show();
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
    // The page reloads only when the offline page is showing; otherwise the current page and its
    // state stay.
    if (m_offline)
        loadHome();
}

void NestHub::loadHome()
{
    // The flag is cleared before the load; a new failure sets it again through showOfflinePage.
    m_offline = false;
    if (m_web)
        m_web->load(NestHubRules::hubAddress(m_options.config));
}

void NestHub::showOfflinePage()
{
    m_offline = true;
    // Reached only from the web view's load-failure signal, so m_web exists here.
    m_web->showHtml(NestHubRules::offlinePage);
}

void NestHub::setTitle(const QString &title)
{
    m_window->setWindowTitle(title);
}

Task<> NestHub::putCookie(QString token)
{
    // There is no cookie for an empty origin host or a refused token; the task then ends without
    // touching the cookie store.
    const std::optional<QNetworkCookie> cookie =
        NestHubRules::sessionCookie(m_options.config, token, QDateTime::currentDateTimeUtc());
    if (!cookie || !m_web)
        co_return;
    // The cookie is set for the configured origin; the bool the store returns is awaited and
    // dropped.
    Task<bool> setting = m_web->setCookie(*cookie, m_options.config.origin);
    co_await std::move(setting);
}

Task<> NestHub::deleteSessionCookies()
{
    if (!m_web)
        co_return;
    // Cookie names are bytes, so the name goes over as Latin-1.
    Task<> deleting = m_web->deleteCookies(NestHubRules::cookieName.toLatin1());
    co_await std::move(deleting);
}

void NestHub::evaluate(const QString &script)
{
    if (m_web)
        m_web->evaluate(script);
}

void NestHub::deliver(const QString &name, const QString &script)
{
    if (!m_web)
        return;
    // Status scripts go through evaluateLatest under their name; every other message is evaluated
    // in order.
    if (name == QLatin1String("status"))
        m_web->evaluateLatest(name, script);
    else
        m_web->evaluate(script);
}

void NestHub::removeBridge()
{
    // Without a web engine no bridge was made, so this does nothing.
    if (m_bridge)
        m_bridge->remove();
}

} // namespace pebbo
