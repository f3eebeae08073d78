#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QWidget;

namespace pebbo {

class LocalPlazaController;
class NestDesktopPet;
class ScriptBridge;
class WebView;

// One page of the local plaza: the main page laid over the hub page (the first pet's), or the friend's
// page in a window of its own (the second pet's). Each has its own off-the-record browser profile and
// may go only to the plaza server. The page says through its "plaza" handler when its pet joins or
// leaves the room, which outfit it wears, and which other page it wants; a pet in the room is taken off
// the desktop and later put back where it stood. Owned by its controller.
class LocalPlazaWindow : public QObject {
    Q_OBJECT
public:
    static inline const QString handlerName = QStringLiteral("plaza");
    static inline const QString guestTitle = QStringLiteral("Velko · 大草坪 · 好友演示窗口");

    // Builds the page for the address, loads it and shows it.
    LocalPlazaWindow(LocalPlazaController *controller, const QUrl &address, bool guest);
    ~LocalPlazaWindow() override;

    // Places the main page over the hub page's plaza area; nothing for the friend's page.
    void layout();
    void show();
    // Brings the friend's window forward.
    void bringForward();
    // Takes the pet out of the room, then lets the page leave the room on the server; the page goes
    // once it has, or after the controller's leave time-out.
    void close();
    // Ends the page at once: its pet back on the desktop, loading stopped, the page handler gone.
    void cleanup();
    // Puts a pet taken into the room back where it stood, sitting, shown only if it was.
    void restore();

    // A message as the page's handler received it, with the frame it came from.
    void receive(const QJsonValue &body, bool isMainFrame, const QUrl &frameAddress);

    bool guest() const { return m_guest; }
    const QString &petKey() const { return m_petKey; }
    bool closing() const { return m_closing; }
    bool inRoom() const { return m_inRoom; }
    NestDesktopPet *suspended() const;
    QRectF oldFrame() const { return m_oldFrame; }
    bool wasVisible() const { return m_wasVisible; }
    // The friend's window; none for the main page.
    QWidget *window() const { return m_window.get(); }
    WebView *web() const { return m_web.get(); }

    // The script that lets the page leave the room and reports when that settled.
    static QString leaveScript(const QString &token);

private:
    bool accepts(bool isMainFrame, const QUrl &frameAddress) const;
    void dispatch(const QString &kind, const QJsonObject &body);
    void changeOutfit(const QJsonObject &body);
    void joinOrLeave(const QJsonValue &joined);
    void finishClose(const QString &token);
    void placeMainView();
    void buildGuestWindow();

    QPointer<LocalPlazaController> m_controller;
    bool m_guest = false;
    QString m_petKey;
    bool m_closing = false;
    // Destroyed in reverse: the handler first, then the page, then the window that showed it.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<WebView> m_web;
    std::unique_ptr<ScriptBridge> m_bridge;
    bool m_inRoom = false;
    QPointer<NestDesktopPet> m_suspended;
    QRectF m_oldFrame;
    bool m_wasVisible = false;
    // The close in progress; a settling of an earlier one is ignored.
    QString m_leaveToken;
    QTimer m_loadTimer;
};

} // namespace pebbo
