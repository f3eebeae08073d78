#pragma once

#include "platform/task.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace pebbo {

// A web view with its own browser profile: the page, its cookies, its downloads and file inputs, and
// the application's say over every navigation. Off the record, nothing of the page is kept; on disk,
// the profile lives in the given folder.
class WebView : public QObject {
    Q_OBJECT
public:
    enum class Storage { offTheRecord, disk };
    enum class Decision { allow, download, cancel, openInBrowser };
    enum class EditAction { undo, cut, copy, paste, selectAll };

    struct Navigation {
        QUrl address;
        // A link activated by the person at the computer: the engine's link type right after their
        // own click or key press on the view. A script's navigation is never one.
        bool userActivatedLink = false;
        bool isMainFrame = true;
    };

    // How long after the person's last click or key press a link navigation still counts as theirs.
    static constexpr int userActivationWindowMs = 1000;

    // `storagePath` is the profile's folder for Storage::disk, created with mode 0700.
    explicit WebView(Storage storage, const QString &storagePath = QString(), QObject *parent = nullptr);
    ~WebView() override;

    QWidget *widget() const;
    QWebEnginePage *page() const;
    QWebEngineProfile *profile() const { return m_profile.get(); }
    bool isOffTheRecord() const;

    // The main frame's address; empty before the first load.
    QUrl address() const;
    void load(const QUrl &address);
    // Shows the HTML with no base address, past the navigation policy.
    void showHtml(const QString &html);
    void evaluate(const QString &script);
    // `done` gets the script's value, or an invalid value when it failed or had none.
    void evaluate(const QString &script, std::function<void(const QVariant &)> done);

    // A frozen page runs nothing: no script, timer or request. It freezes once the scripts already
    // handed to it have run, and only while it is not shown; loading or showing it makes it active
    // again. The engine would run a script in a frozen page at once, half of it (its timers and
    // requests wait): scripts evaluated meanwhile wait here instead and run in their order once it is
    // active. The page and everything in it stay alive.
    void freeze();
    void activate();
    bool isFrozen() const;
    // A resting page runs its own timers and requests for a moment, then freezes again unless it was
    // activated meanwhile; scripts handed to it still wait for activate().
    void breathe(int milliseconds);
    // evaluate(), for a script that makes an earlier one of the same kind pointless: while the page
    // is frozen it takes the place of such a script waiting last, so a closed window's page is not
    // handed a day of them at once.
    void evaluateLatest(const QString &kind, const QString &script);
    // The editing commands of the focused field in the page.
    void edit(EditAction action);

    // Decides every navigation; allows everything until set.
    std::function<Decision(const Navigation &)> navigationPolicy;
    // Opens an address in the desktop's browser; QDesktopServices by default.
    std::function<void(const QUrl &)> opener;
    // Whether a download from this address may be saved; every download is refused until set.
    std::function<bool(const QUrl &)> acceptsDownload;
    // Where a download goes, asked with the proposed file name; none cancels. A save panel by default.
    std::function<std::optional<QString>(const QString &proposedName)> chooseDownloadPath;
    // The proposed file name for the engine's suggested name; the name itself by default.
    std::function<QString(const QString &suggestedName)> proposeFileName;

    // Hands the cookie to the profile's cookie store for `origin` and waits until the store reports
    // it, at most `timeoutMs`; false when it did not.
    Task<bool> setCookie(QNetworkCookie cookie, QUrl origin, int timeoutMs = 2000);
    // Every cookie of the profile as the store reported them.
    QList<QNetworkCookie> cookies() const { return m_cookies; }
    // Deletes every cookie of that name, whatever its domain or path, one after the other, each
    // waited for at most `timeoutMs`.
    Task<> deleteCookies(QByteArray name, int timeoutMs = 2000);

signals:
    void mainFrameLoadStarted(const QUrl &address);
    void loadSucceeded(const QUrl &address);
    // A main-frame load that failed before any response arrived (no connection, no name, a refused
    // certificate); never a load the policy cancelled or a newer load replaced.
    void loadFailedBeforeResponse(const QUrl &address, int errorCode);
    void downloadFinished(const QString &path);
    void downloadFailed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Page;
    friend class Page;

    bool decideNavigation(const QUrl &address, int type, bool isMainFrame);
    QStringList chooseFiles(bool multiple);
    void handleLoading(const QWebEngineLoadingInfo &info);
    struct WaitingScript {
        QString script;
        std::function<void(const QVariant &)> done;
        QString kind;
    };

    // While the page rests, or older scripts still wait for it.
    bool mustWait() const;
    void run(const QString &script, std::function<void(const QVariant &)> done);
    void runWaitingScripts();
    void handleDownload(QWebEngineDownloadRequest *download);
    void trackCookies();

    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<Page> m_page;
    std::unique_ptr<QWebEngineView> m_view;
    QList<QNetworkCookie> m_cookies;
    std::optional<double> m_lastUserInput;
    bool m_htmlPending = false;
    bool m_freezeWanted = false;
    QList<WaitingScript> m_waitingScripts;
};

} // namespace pebbo
