#pragma once

#include "core/nest_snapshot.h"
#include "nest-app/nest_app_delegate.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace pebbo::fuzz {

// One nest application per fuzzing process, launched as a user would start the local preview build
// (no web engine, an in-memory keychain, alerts answered), in a private folder. The targets that reach
// its files and page messages drive it through its public entry points and reset it between inputs.
class NestAppHost {
public:
    // The configured origin: loopback, where nothing listens, so every state request fails at once.
    static inline const QString origin = QStringLiteral("http://127.0.0.1:9");
    static QString accountID() { return QStringLiteral("0123456789abcdef0123456789abcdef"); }
    static QString token() { return QString(64, QLatin1Char('t')); }
    static QUrl pageAddress() { return QUrl(origin + QStringLiteral("/nest/")); }

    static NestAppHost &shared();

    NestAppDelegate &delegate() { return *m_delegate; }
    QString root() const { return m_delegate->root(); }

    // Signed out, no state, no account folder, nothing sent, the root emptied of files.
    void reset();
    // A message from the hub page's main frame.
    void post(const QJsonValue &body);
    // Signs in from the page and waits for the state refresh it starts; it fails, as nothing answers.
    void signInAndRefresh();
    // Runs what is due on the event loop now.
    void pump();

    // Every file of the application's folder lies inside its data root, and every folder directly
    // inside the root is an account id; an account's files lie in its own folder.
    void requireFilesInsideRoot() const;
    // Each message sent to the page, and that it survives the page's JSON as it was sent.
    const QList<QPair<QString, QJsonValue>> &sent() const { return m_sent; }
    void requireSentMessagesReadable() const;

private:
    NestAppHost();

    QTemporaryDir m_folder;
    std::unique_ptr<NestAppDelegate> m_delegate;
    QList<QPair<QString, QJsonValue>> m_sent;
};

} // namespace pebbo::fuzz
