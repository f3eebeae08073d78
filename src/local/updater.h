#pragma once

#include "platform/task.h"
#include "store/bounded_https.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

namespace pebbo {

class Bundle;

// One release announced by the update feed.
struct UpdateItem {
    QString displayVersion;
    qint64 build = 0;
    bool operator==(const UpdateItem &) const = default;
};

// Why an update check ended without a newer release. `noUpdate` (1001) means the feed was read and
// holds nothing newer; every other code is a failure.
struct UpdaterError {
    enum Code { noUpdate = 1001, transfer = 2001, invalidFeed = 2002, badSignature = 2003 };
    static inline const QString updaterDomain = QStringLiteral("app.pebbo.Updater");
    QString domain = updaterDomain;
    int code = transfer;
    bool operator==(const UpdaterError &) const = default;
};

// Told what a check found; all calls arrive on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void updaterDidFindValidUpdate(const UpdateItem &item) = 0;
    virtual void updaterDidAbort(const UpdaterError &error) = 0;
    virtual void updaterDidNotFindUpdate() = 0;
    virtual void updaterDidFinishUpdateCycle(const std::optional<UpdaterError> &error) = 0;
    virtual bool updaterShouldPromptForPermissionToCheckAutomatically() = 0;
};

// A check-only updater. It reads one signed feed over HTTPS and reports whether it announces a build
// newer than the running one. It never downloads, installs or runs anything.
//
// The feed is a JSON object {"item": <base64 of the item JSON>, "signature": <base64 Ed25519
// signature over exactly those item bytes>}; the item is {"version": text, "build": integer}. The public
// key is 32 raw bytes in base64.
class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumFeedBytes = 256 * 1024;
    static inline const QString feedKey = QStringLiteral("PebboUpdateFeedURL");
    static inline const QString publicKeyKey = QStringLiteral("PebboUpdatePublicKey");

    struct Configuration {
        QUrl feed;
        QString publicKey;
    };
    // Present only when the feed address is a secure endpoint and the public key text is not empty.
    static std::optional<Configuration> configuration(const Bundle &bundle);

    // What a feed's bytes say: the announced item when it is newer than `currentBuild`, else the
    // error (noUpdate when the feed is sound but holds nothing newer).
    struct Outcome {
        std::optional<UpdateItem> item;
        UpdaterError error;
    };
    static Outcome evaluate(const QByteArray &feed, const QString &publicKey, qint64 currentBuild);

    Updater(Configuration configuration, qint64 currentBuild, UpdaterDelegate *delegate,
            BoundedHTTPS::Transfer transfer = {}, QObject *parent = nullptr);

    bool automaticallyChecksForUpdates() const { return m_automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on) { m_automaticChecks = on; }
    bool automaticallyDownloadsUpdates() const { return m_automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool on) { m_automaticDownloads = on; }

    // Nothing is checked before start(); starting twice does nothing more.
    void start();
    bool isStarted() const { return m_started; }
    bool isChecking() const { return m_checking; }
    // Whether a check could run now: only once started, and only with a feed to read.
    bool canCheckForUpdates() const;
    // Reads the feed once; a check already running is not started again.
    void checkForUpdates();

private:
    static Task<> run(QPointer<Updater> updater);
    Task<> check();
    Task<QByteArray> fetch();

    Configuration m_configuration;
    qint64 m_currentBuild = 0;
    UpdaterDelegate *m_delegate = nullptr;
    BoundedHTTPS::Transfer m_transfer;
    bool m_automaticChecks = false;
    bool m_automaticDownloads = false;
    bool m_started = false;
    bool m_checking = false;
};

} // namespace pebbo
