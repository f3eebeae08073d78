/*
 * Wraps a web engine view, its page and its profile so that the application decides each
 * navigation, download and file input through the public callbacks and hears load outcomes as
 * signals. The nested Page forwards the engine's navigation and file-chooser questions to its
 * owning WebView. Scripts go through evaluate(), which queues them while the page is frozen or a
 * freeze is wanted, and drains them in order from activate() or when the engine reports the page
 * active again. An application-wide event filter records the last click or key press on the view,
 * which decideNavigation uses to mark link navigations as the person's own. Cookie signals keep a
 * local copy of the store's cookies, which deleteCookies reads.
 */
#include "platform/web_view.h"

#include "platform/file_panels.h"
#include "platform/uptime.h"

#include <QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <sys/stat.h>

namespace pebbo {

// The engine asks the page about navigations and file inputs; the page asks its view.
class WebView::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, WebView *owner)
        : QWebEnginePage(profile)
        , m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Returning false refuses the navigation; decideNavigation may schedule a download or a
        // browser open in its place.
        return m_owner->decideNavigation(url, int(type), isMainFrame);
    }

    QStringList chooseFiles(FileSelectionMode mode, const QStringList &, const QStringList &) override
    {
        // Only the open modes are answered; any other selection mode gets an empty list.
        if (mode != FileSelectOpen && mode != FileSelectOpenMultiple)
            return {};
        return m_owner->chooseFiles(mode == FileSelectOpenMultiple);
    }

    // Pages get no windows of their own.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    // Not owned: the WebView owns this page and resets it in its destructor, so the pointer stays
    // valid for every call.
    WebView *m_owner;
};

namespace {

std::unique_ptr<QWebEngineProfile> makeProfile(WebView::Storage storage, const QString &storagePath)
{
    // The default profile is off the record and takes no folder, so storagePath is ignored here.
    if (storage == WebView::Storage::offTheRecord)
        return std::make_unique<QWebEngineProfile>();
    QDir().mkpath(storagePath);
    ::chmod(QFile::encodeName(storagePath).constData(), 0700);
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("hub"));
    profile->setPersistentStoragePath(storagePath);
    profile->setCachePath(QDir(storagePath).filePath(QStringLiteral("cache")));
    return profile;
}

bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    // Name, domain and path identify a cookie and its value does not, so a cookie with a new value
    // replaces its old entry instead of adding a second one.
    return a.hasSameIdentifier(b);
}

} // namespace

// Members are built in declaration order: the profile first, because the page is created inside
// it.
WebView::WebView(Storage storage, const QString &storagePath, QObject *parent)
    : QObject(parent)
    , m_profile(makeProfile(storage, storagePath))
    , m_page(std::make_unique<Page>(m_profile.get(), this))
    , m_view(std::make_unique<QWebEngineView>())
{
    m_view->setPage(m_page.get());
    opener = [](const QUrl &address) { QDesktopServices::openUrl(address); };
    chooseDownloadPath = [](const QString &proposedName) { return FilePanels::chooseSaveFile(proposedName, {}); };
    proposeFileName = [](const QString &suggestedName) { return suggestedName; };
    connect(m_page.get(), &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) { handleLoading(info); });
    // However the page became active again, what waited for it runs now.
    connect(m_page.get(), &QWebEnginePage::lifecycleStateChanged, this,
            [this](QWebEnginePage::LifecycleState state) {
                if (state == QWebEnginePage::LifecycleState::Active)
                    runWaitingScripts();
            });
    connect(m_profile.get(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *download) { handleDownload(download); });
    // Done at construction so the initial loadAllCookies fills m_cookies before anyone reads it.
    trackCookies();
    // Clicks and key presses reach the engine's own child widget; watching the application finds them
    // whatever that widget is at the moment.
    qApp->installEventFilter(this);
}

WebView::~WebView()
{
    qApp->removeEventFilter(this);
    // An off-the-record profile drops its cookies as it goes, after the cookie list has gone.
    if (m_profile)
        m_profile->cookieStore()->disconnect(this);
    // The view goes first, then its page, then the profile the page lives in.
    m_view.reset();
    m_page.reset();
}

QWidget *WebView::widget() const
{
    return m_view.get();
}

QWebEnginePage *WebView::page() const
{
    return m_page.get();
}

bool WebView::isOffTheRecord() const
{
    return m_profile->isOffTheRecord();
}

QUrl WebView::address() const
{
    return m_page->url();
}

void WebView::load(const QUrl &address)
{
    // Loading wakes a resting page first, so the new page runs and queued scripts are handed over.
    activate();
    // Cleared so that a later data: navigation is not waved past the policy.
    m_htmlPending = false;
    m_page->load(address);
}

void WebView::showHtml(const QString &html)
{
    activate();
    // setHtml produces a main-frame data: navigation; this flag lets exactly that one pass
    // decideNavigation without asking the policy.
    m_htmlPending = true;
    m_page->setHtml(html);
}

void WebView::evaluate(const QString &script)
{
    evaluate(script, nullptr);
}

void WebView::evaluate(const QString &script, std::function<void(const QVariant &)> done)
{
    // Once anything waits, later scripts queue behind it too, so order is kept even right after
    // activation.
    if (mustWait())
        m_waitingScripts.append({script, std::move(done), QString()});
    else
        run(script, std::move(done));
}

void WebView::evaluateLatest(const QString &kind, const QString &script)
{
    if (!mustWait())
        run(script, nullptr);
    else if (!kind.isEmpty() && !m_waitingScripts.isEmpty() && m_waitingScripts.last().kind == kind)
        m_waitingScripts.last().script = script;
    else
        m_waitingScripts.append({script, nullptr, kind});
}

bool WebView::mustWait() const
{
    return m_freezeWanted || isFrozen() || !m_waitingScripts.isEmpty();
}

void WebView::run(const QString &script, std::function<void(const QVariant &)> done)
{
    if (!done) {
        m_page->runJavaScript(script);
        return;
    }
    m_page->runJavaScript(script, [done = std::move(done)](const QVariant &value) { done(value); });
}

void WebView::freeze()
{
    m_freezeWanted = true;
    // The page hears the scripts it was already sent (a close message, say) before it stops.
    const QPointer<WebView> self(this);
    // The trivial script returns only after the earlier ones. Its callback freezes the page unless
    // the view is gone, activate() cleared the wish meanwhile, or the page is visible, in which
    // case the page is made active and the queue drains.
    run(QStringLiteral("0"), [self](const QVariant &) {
        if (!self || !self->m_freezeWanted)
            return;
        if (self->m_page->isVisible()) {
            self->activate();
            return;
        }
        self->m_page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    });
}

void WebView::activate()
{
    m_freezeWanted = false;
    if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    // Drains the scripts that were queued while the page rested, in their order.
    runWaitingScripts();
}

void WebView::breathe(int milliseconds)
{
    // Only a page that is meant to rest and is actually frozen breathes; an active page has
    // nothing to wake from.
    if (!m_freezeWanted || !isFrozen())
        return;
    // Queued scripts stay queued: mustWait still sees m_freezeWanted, so evaluate() keeps holding
    // them during the breath.
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    const QPointer<WebView> self(this);
    QTimer::singleShot(milliseconds, this, [self] {
        // Freezes again only when still wanted, still hidden and not already frozen; an activate()
        // during the breath clears m_freezeWanted and keeps the page active.
        if (self && self->m_freezeWanted && !self->m_page->isVisible() && !self->isFrozen())
            self->m_page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    });
}

bool WebView::isFrozen() const
{
    // Any state other than Active, Frozen or Discarded, counts as frozen.
    return m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active;
}

void WebView::runWaitingScripts()
{
    // Stops as soon as a freeze is wanted again, leaving the rest queued in order.
    while (!m_waitingScripts.isEmpty() && !m_freezeWanted && !isFrozen()) {
        WaitingScript waiting = m_waitingScripts.takeFirst();
        run(waiting.script, std::move(waiting.done));
    }
}

void WebView::edit(EditAction action)
{
    switch (action) {
    case EditAction::undo:
        // Each case returns the void triggerAction call; a value outside the enum does nothing.
        return m_page->triggerAction(QWebEnginePage::Undo);
    case EditAction::cut:
        return m_page->triggerAction(QWebEnginePage::Cut);
    case EditAction::copy:
        return m_page->triggerAction(QWebEnginePage::Copy);
    case EditAction::paste:
        return m_page->triggerAction(QWebEnginePage::Paste);
    case EditAction::selectAll:
        return m_page->triggerAction(QWebEnginePage::SelectAll);
    }
}

bool WebView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Only mouse releases and key presses count as the person's input.
    if (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress) {
        QWidget *widget = qobject_cast<QWidget *>(watched);
        // The engine's input widget is a descendant of the view, hence the ancestor test rather
        // than only an equality test.
        if (widget && (widget == m_view.get() || m_view->isAncestorOf(widget)))
            m_lastUserInput = Uptime::seconds();
    }
    // Never consumes the event; it only records the time.
    return QObject::eventFilter(watched, event);
}

bool WebView::decideNavigation(const QUrl &address, int type, bool isMainFrame)
{
    // Consumed once: only the first main-frame data: navigation after showHtml skips the policy.
    if (m_htmlPending && isMainFrame && address.scheme() == QLatin1String("data")) {
        m_htmlPending = false;
        return true;
    }
    Navigation navigation;
    navigation.address = address;
    navigation.isMainFrame = isMainFrame;
    // For a click at 10.0 s and a link navigation at 10.8 s, 800 ms is within the 1000 ms window,
    // so the link counts as the person's; at 11.2 s it is 1200 ms and does not. Other navigation
    // types never count.
    navigation.userActivatedLink = type == int(QWebEnginePage::NavigationTypeLinkClicked) && m_lastUserInput
        && (Uptime::seconds() - *m_lastUserInput) * 1000 <= userActivationWindowMs;
    // Without a policy, every navigation is allowed.
    const Decision decision = navigationPolicy ? navigationPolicy(navigation) : Decision::allow;
    switch (decision) {
    case Decision::allow:
        return true;
    case Decision::download:
        // Started once the engine has finished with the refused navigation.
        QTimer::singleShot(0, this, [this, address] { m_page->download(address); });
        return false;
    case Decision::openInBrowser:
        QTimer::singleShot(0, this, [this, address] {
            // An opener cleared by the application makes this refusal silent.
            if (opener)
                opener(address);
        });
        return false;
    case Decision::cancel:
        // Falls through to the refusal below.
        break;
    }
    return false;
}

QStringList WebView::chooseFiles(bool multiple)
{
    // A dismissed panel yields an empty list.
    return FilePanels::chooseOpenFiles(multiple).value_or(QStringList());
}

void WebView::handleLoading(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        emit mainFrameLoadStarted(info.url());
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        emit loadSucceeded(info.url());
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A status code means the service answered; a cancelled or replaced load is not a failure.
        if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() != -3)
            emit loadFailedBeforeResponse(info.url(), info.errorCode());
        break;
    // A stopped load emits nothing.
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break;
    }
}

void WebView::handleDownload(QWebEngineDownloadRequest *download)
{
    // Only a new request is decided here; a download in any other state is left alone.
    if (download->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    // With no acceptsDownload set, every download is cancelled.
    if (!acceptsDownload || !acceptsDownload(download->url())) {
        download->cancel();
        return;
    }
    const QString proposed = proposeFileName ? proposeFileName(download->suggestedFileName())
                                             : download->suggestedFileName();
    // No chooser, no path or an empty path all cancel the download.
    const std::optional<QString> path = chooseDownloadPath ? chooseDownloadPath(proposed) : std::nullopt;
    if (!path || path->isEmpty()) {
        download->cancel();
        return;
    }
    const QFileInfo target(*path);
    // The request takes its folder and its file name separately, so the chosen path is split.
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    connect(download, &QWebEngineDownloadRequest::stateChanged, this,
            [this, file = target.absoluteFilePath()](QWebEngineDownloadRequest::DownloadState state) {
                // Nothing here cancels an accepted download: the engine does when it cannot make the file.
                if (state == QWebEngineDownloadRequest::DownloadCompleted)
                    emit downloadFinished(file);
                else if (state == QWebEngineDownloadRequest::DownloadInterrupted
                         || state == QWebEngineDownloadRequest::DownloadCancelled)
                    emit downloadFailed();
            });
    // Accepted only after the state connection exists, so no state change after acceptance goes
    // unheard.
    download->accept();
}

void WebView::trackCookies()
{
    QWebEngineCookieStore *store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
        // Dropping the entry with the same identifier before appending keeps one entry per name,
        // domain and path; the updated cookie moves to the end.
        m_cookies.removeIf([&](const QNetworkCookie &known) { return sameCookie(known, cookie); });
        m_cookies.append(cookie);
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
        m_cookies.removeIf([&](const QNetworkCookie &known) { return sameCookie(known, cookie); });
    });
    // The store reports its existing cookies through cookieAdded, which fills m_cookies.
    store->loadAllCookies();
}

Task<bool> WebView::setCookie(QNetworkCookie cookie, QUrl origin, int timeoutMs)
{
    QWebEngineCookieStore *store = m_profile->cookieStore();
    // The timer is both timeout and wake-up: a matching cookie restarts it at zero, so the
    // coroutine resumes on the next turn of the event loop.
    QTimer wait;
    wait.setSingleShot(true);
    bool accepted = false;
    // Matches on name and value only. The reference captures hold because the connection's context
    // is the local timer, which goes with the coroutine frame.
    connect(store, &QWebEngineCookieStore::cookieAdded, &wait, [&](const QNetworkCookie &added) {
        if (added.name() == cookie.name() && added.value() == cookie.value()) {
            accepted = true;
            wait.start(0);
        }
    });
    store->setCookie(cookie, origin);
    wait.start(timeoutMs);
    // Resumes on either the timeout or a match; accepted tells which.
    co_await qCoro(&wait, &QTimer::timeout);
    co_return accepted;
}

Task<> WebView::deleteCookies(QByteArray name, int timeoutMs)
{
    // Collected first because the removal signals edit m_cookies while the deletions proceed.
    QList<QNetworkCookie> doomed;
    for (const QNetworkCookie &cookie : std::as_const(m_cookies)) {
        if (cookie.name() == name)
            doomed.append(cookie);
    }
    // The view may be destroyed while a deletion is awaited, so it is checked before each next
    // one.
    QPointer<WebView> self(this);
    for (const QNetworkCookie &cookie : std::as_const(doomed)) {
        if (!self)
            co_return;
        QWebEngineCookieStore *store = m_profile->cookieStore();
        QTimer wait;
        wait.setSingleShot(true);
        connect(store, &QWebEngineCookieStore::cookieRemoved, &wait, [&](const QNetworkCookie &removed) {
            // An unrelated removal does not end the wait.
            if (sameCookie(removed, cookie))
                wait.start(0);
        });
        store->deleteCookie(cookie);
        wait.start(timeoutMs);
        // Each deletion is waited for before the next, whether or not the store confirmed it in
        // time.
        co_await qCoro(&wait, &QTimer::timeout);
    }
}

} // namespace pebbo
