#pragma once

#include "platform/task.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace pebbo {

class NestAppDelegate;
struct NestSnapshot;

// The signed-in session of the nest edition: the session token, the page's sign-in and remembered
// login, the keychain items (written one after another in call order), and the state refresh with its
// offline fallback. Part of NestAppDelegate, which it calls back to apply a snapshot, log out and
// tell the page.
class NestSession : public QObject {
    Q_OBJECT
public:
    static inline const QString statePath = QStringLiteral("/api/nest/state");
    static constexpr qint64 stateCeiling = 2097152;
    static inline const QString cacheFileName = QStringLiteral("last-account.json");
    static constexpr qint64 cacheMaximumBytes = 4 * 1024 * 1024;
    static inline const QString savingTokenFailed = QStringLiteral("登录成功，但未能保存登录状态；关闭后需要重新登录。");
    static inline const QString savingLoginFailed = QStringLiteral("登录成功，但密码未能存入系统钥匙串。");

    // A session token becomes a header line and a cookie: 32 to 256 user-perceived characters, none of
    // them a control character, white space, ";" or ",".
    static bool acceptsToken(const QString &token);

    explicit NestSession(NestAppDelegate &delegate, QObject *parent = nullptr);
    ~NestSession() override;

    const std::optional<QString> &token() const { return m_token; }
    // Replaces the token; a launch's keychain read that finishes later no longer applies.
    void setToken(const std::optional<QString> &token);
    bool online() const { return m_online; }
    void setOnline(bool online) { m_online = online; }
    bool isRefreshing() const { return m_refresh.has_value(); }

    // The keychain is neither read nor written in check mode or in the development configuration.
    bool usesKeychain() const;

    // The token kept in the keychain, read once at launch; a sign-in or logout meanwhile wins.
    Task<> restoreToken();

    // The page's "session" action.
    void signIn(const QJsonObject &message);
    // The page's "saved-login" action: answered with "savedLogin" only while signed out.
    void answerSavedLogin();
    // Logout's part: no refresh goes on, no token, offline, and the keychain's token deleted.
    void signOut();

    // Starts one state refresh when there is a token and none is running.
    void refreshState();
    // The running refresh, if any, changes nothing any more; it still ends on its own.
    void cancelRefresh();

signals:
    // A state refresh ended, whatever its outcome.
    void refreshFinished();
    // The launch's keychain read is done.
    void tokenRead();

private:
    using KeychainWork = std::function<Task<>()>;

    static Task<> refresh(QPointer<NestSession> self, QString token, CancelToken cancel);
    static Task<> drainKeychain(QPointer<NestSession> self);
    static Task<> saveItem(QPointer<NestSession> self, std::optional<QByteArray> bytes, QString account,
                           QString failureNotice);
    static Task<> readToken(QPointer<NestSession> self, quint64 generation);
    static Task<> readSavedLogin(QPointer<NestSession> self, quint64 generation);

    bool isCurrent(const QString &token, const CancelToken &cancel) const;
    void failed(const QString &token, const CancelToken &cancel, bool loginExpired);
    void applyOffline();
    void enqueueKeychain(KeychainWork work);
    void rememberLogin(const QJsonObject &message);

    NestAppDelegate &m_delegate;
    std::optional<QString> m_token;
    bool m_online = false;
    std::optional<CancelToken> m_refresh;
    // Counts sign-ins and logouts, so that a keychain read started before one is not used after it.
    quint64 m_generation = 0;
    std::deque<KeychainWork> m_keychainQueue;
    bool m_keychainBusy = false;
    bool m_tokenRead = false;
};

} // namespace pebbo
