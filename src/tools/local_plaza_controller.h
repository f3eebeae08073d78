#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProcess;
class QWidget;

namespace pebbo {

class LocalPlazaWindow;
class NestDesktopPet;

// The local plaza demo of preview builds: a small web server from the application's resources, its
// main page laid over the hub page where the hub page asks for it, a friend's page in a window of its
// own, and a desktop pet per page that can walk into the plaza room and back. The server is started on
// the first "plaza" request and announces its address on its first output line; it runs until the last
// page closes while the hub page no longer wants the plaza, or until cleanup(). The application reaches
// it through the operations below and it reaches the application only through its hooks.
class LocalPlazaController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Whether the hub window is shown.
        std::function<bool()> hubWindowVisible;
        // The hub web view: the main page is laid over it, above it in its parent, and the hub page's
        // coordinates are its own. Its window's close is watched from the controller's creation.
        std::function<QWidget *()> hubView;
        // Saves the account's desktop preferences; called before the server starts.
        std::function<void()> savePreferences;
        // Hands a message to the hub page.
        std::function<void(const QString &name, const QJsonValue &value)> send;
        // Sends the hub page the pets' state.
        std::function<void()> sendStatus;
        // The pets on the desktop.
        std::function<QList<NestDesktopPet *>()> desktopPets;
        // The outfit the account's preferences hold for the pet, if any.
        std::function<std::optional<QString>(const QString &petID)> savedOutfit;
        // Dresses the pet; refusals are the application's to report.
        std::function<void(const QString &petID, const QString &outfit)> wear;
        // Ends a fetch game being prepared or played with the pet.
        std::function<void(const QString &petID)> cancelFetch;
        // The nest data folder; empty while there is none.
        std::function<QString()> dataFolder;
    };

    struct Options {
        // The bundle's resource folder, with "runtime/server.py" and "site".
        QString resources;
        // The interpreter the Info key "PreviewPython" names; none when it names none.
        std::optional<QString> python;
        int announceTimeoutMs = 12000;
        // How long a closing page may take to leave the room.
        int leaveTimeoutMs = 3000;
    };

    static inline const QString serverScript = QStringLiteral("runtime/server.py");
    static inline const QString siteFolder = QStringLiteral("site");
    static inline const QString outfitsFileName = QStringLiteral("plaza-outfits.json");
    static inline const QString transitionsFileName = QStringLiteral("plaza-transitions.json");
    static inline const QString testDataMarkerKey = QStringLiteral("pebboTestData");
    static inline const QString launchFailure = QStringLiteral("本地草坪暂时未能打开，请重新试一次。");
    static inline const QString announceTimeout = QStringLiteral("草坪没有连接成功，请重新打开。");
    static constexpr qsizetype announcementLimit = 65535;
    static constexpr qint64 catalogByteLimit = 65536;

    LocalPlazaController(Hooks hooks, Options options, QObject *parent = nullptr);
    ~LocalPlazaController() override;

    // The hub page's "plaza" request with the plaza area of its page: shows the main page there, starting
    // the server first when needed. A viewport that is not a finite, non-empty area inside the hub view
    // (with one point to spare), or a hidden hub window, is ignored.
    void open(const QJsonObject &viewport);
    // Opens the friend's page, or brings its window forward.
    void openGuest();
    // The hub page no longer wants the main page (or the hub window closes): the main page closes; the
    // server stays while the friend's page is open.
    void closeMain();
    // Ends everything at once: the pages, their pets back on the desktop, the server. The transition
    // records stay.
    void cleanup();

    // One chunk of the server's output, while it has not announced its address.
    void receive(const QByteArray &chunk);
    // A page finished closing.
    void closed(LocalPlazaWindow *window);

    // ---- What the pages use ----
    // The desktop pet that stands for a page: the second pet's character for "dusto", the first's for
    // any other key.
    NestDesktopPet *pet(const QString &key) const;
    // Whether that pet object is still on the desktop.
    bool showsPet(const NestDesktopPet *pet) const;
    // Whether the site's catalog lists the outfit for the pet; read afresh on every call.
    bool validOutfit(const QString &pet, const QString &outfit) const;
    // Adds the page's transition record and rewrites the transitions file.
    void record(const LocalPlazaWindow &window);

    // Whether a page holds the pet in the plaza room (the desktop must not move it).
    bool holdsInRoom(const QString &petID) const;

    const Hooks &hooks() const { return m_hooks; }
    const Options &options() const { return m_options; }
    const std::optional<QUrl> &url() const { return m_url; }
    QProcess *process() const { return m_process.get(); }
    QList<LocalPlazaWindow *> windows() const;
    LocalPlazaWindow *mainView() const;
    LocalPlazaWindow *guestWindow() const;
    const QJsonArray &records() const { return m_records; }
    const std::optional<QRectF> &viewport() const { return m_viewport; }
    bool wantsMain() const { return m_wantsMain; }

    // The announced address when the announcement is acceptable: a JSON object of texts only whose
    // "url" is "http" on host "127.0.0.1", written as such, with a port.
    static std::optional<QUrl> acceptedAnnouncement(const QByteArray &output);
    // The address with one more query item.
    static QUrl withQueryItem(const QUrl &address, const QString &key, const QString &value);

signals:
    // The server process was started (it may still fail to run).
    void launched();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open();
    void launch();
    void launchFailed(QProcess *process);
    void timedOut(const std::shared_ptr<QProcess> &process);
    void stopProcess();
    void writeTransitions() const;
    void send(const QString &name, const QJsonValue &value) const;
    void sendStatus() const;
    QWidget *hubView() const;

    Hooks m_hooks;
    Options m_options;
    std::shared_ptr<QProcess> m_process;
    std::optional<QUrl> m_url;
    std::vector<std::unique_ptr<LocalPlazaWindow>> m_windows;
    QByteArray m_buffer;
    QJsonArray m_records;
    std::optional<QRectF> m_viewport;
    bool m_wantsMain = false;
    QPointer<QWidget> m_hubWindow;
};

} // namespace pebbo
