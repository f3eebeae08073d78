#pragma once

#include "nest-service/nest_configuration.h"
#include "platform/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QMainWindow;

namespace pebbo {

class NestAppDelegate;
class ScriptBridge;
class WebView;

// The hub window: the service's hub page in a web view with the script bridge, the page's login
// cookie, its downloads and file inputs, the page shown when the service cannot be reached, and the
// window's menu bar. Part of NestAppDelegate, which it calls for the bridge's messages, the menu's
// commands and the page's status.
class NestHub : public QObject {
    Q_OBJECT
public:
    struct Options {
        NestConfiguration config;
        // Off the record in check mode and in the development configuration.
        bool keepsWebData = false;
        QString webStoragePath;
        // With the preview tools the page is told so and the web view sits in a container.
        bool previewHub = false;
        // False only in tests that need no page: the window stays empty and nothing is evaluated.
        bool webEngine = true;
    };

    static inline const QString handlerName = QStringLiteral("nest");
    static inline const QString downloadFailedNotice = QStringLiteral("图片未能保存，请重试。");

    NestHub(NestAppDelegate &delegate, Options options, QObject *parent = nullptr);
    ~NestHub() override;

    QMainWindow *window() const { return m_window.get(); }
    WebView *web() const { return m_web.get(); }
    ScriptBridge *bridge() const { return m_bridge.get(); }

    // Brings the window forward; the hub page loads again only after the unreachable-service page.
    void openHome();
    // Loads the hub page address.
    void loadHome();
    bool showingOfflinePage() const { return m_offline; }
    void setTitle(const QString &title);

    // Sets the login cookie for the origin and waits until the cookie store has it (at most 2 s).
    Task<> putCookie(QString token);
    // Deletes every "nest_session" cookie, whatever its domain or path, one after the other.
    Task<> deleteSessionCookies();

    void evaluate(const QString &script);
    // The script of a message for the page. The status is rebuilt whole at every sending: while the
    // page rests, a newer one takes the place of one still waiting last.
    void deliver(const QString &name, const QString &script);
    // Takes the script message handler out of the page.
    void removeBridge();

private:
    void createWebView();
    void createWindow();
    void installMainMenu();
    void showOfflinePage();

    NestAppDelegate &m_delegate;
    Options m_options;
    std::unique_ptr<WebView> m_web;
    std::unique_ptr<ScriptBridge> m_bridge;
    std::unique_ptr<QMainWindow> m_window;
    bool m_offline = false;
    // While the window is closed the page is frozen, but wakes this often for a moment: the page
    // refreshes its view on its own and passes release notices on from there.
    QTimer m_breath;
};

} // namespace pebbo
