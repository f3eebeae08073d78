/*
 * Holds the sign-in token and keeps it in step with the system keychain, the page's sign-in
 * messages and the account state service. Keychain reads and writes go through one queue that runs
 * one coroutine at a time. A generation counter, raised on every token change, lets late keychain
 * reads drop their result. refreshState fetches the account snapshot, applies it through the
 * delegate and caches it on disk. On failure the session either logs out when the login has
 * expired or falls back to the shown or cached state, marked offline.
 */
#include "nest-app/nest_session.h"

#include "core/nest_snapshot.h"
#include "core/text_rules.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-service/nest_http.h"
#include "nest-service/nest_http_error.h"
#include "nest-service/nest_keychain.h"
#include "store/private_file.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QJsonObject>

namespace pebbo {

bool NestSession::acceptsToken(const QString &token)
{
    const qsizetype count = characterCount(token);
    if (count < 32 || count > 256)
        return false;
    // One bad character anywhere refuses the whole token; nothing is trimmed.
    for (const QChar c : token) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char(';') || c == QLatin1Char(','))
            return false;
    }
    return true;
}

NestSession::NestSession(NestAppDelegate &delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

NestSession::~NestSession()
{
    // Cancels a refresh request that is still in flight.
    if (m_refresh)
        m_refresh->cancel();
}

void NestSession::setToken(const std::optional<QString> &token)
{
    // Every token change, sign-out included, makes the keychain reads started before it stale.
    ++m_generation;
    m_token = token;
}

bool NestSession::usesKeychain() const
{
    // Smoke runs and development configurations keep the token only in memory.
    return !m_delegate.smoke() && !m_delegate.config().development;
}

// ---- Keychain: one item operation at a time, in the order they were asked for ----

void NestSession::enqueueKeychain(KeychainWork work)
{
    m_keychainQueue.push_back(std::move(work));
    // A drain that is already running takes the new work from the queue, so only one drain exists
    // and work runs in the order it was queued.
    if (m_keychainBusy)
        return;
    m_keychainBusy = true;
    // The empty callback only starts the task and ties its lifetime to this object.
    QCoro::connect(drainKeychain(QPointer<NestSession>(this)), this, [] {});
}

Task<> NestSession::drainKeychain(QPointer<NestSession> self)
{
    // self is checked before each item because the session may be destroyed while a keychain call
    // is awaited.
    while (self && !self->m_keychainQueue.empty()) {
        KeychainWork work = std::move(self->m_keychainQueue.front());
        self->m_keychainQueue.pop_front();
        // Work is created only when its turn comes, so a save queued after a read starts only once
        // the read has finished.
        Task<> running = work();
        try {
            co_await std::move(running);
        } catch (...) {
            // Each piece of work tells the page about its own failure.
        }
    }
    if (self)
        self->m_keychainBusy = false;
}

Task<> NestSession::saveItem(QPointer<NestSession> self, std::optional<QByteArray> bytes, QString account,
                             QString failureNotice)
{
    bool saved = true;
    try {
        Task<> saving = NestKeychain::saveData(std::move(bytes), account);
        co_await std::move(saving);
    } catch (...) {
        saved = false;
    }
    // An empty notice keeps a failure silent; sign-out relies on that.
    if (!saved && self && !failureNotice.isEmpty())
        self->m_delegate.send(QStringLiteral("notify"), failureNotice);
}

Task<> NestSession::restoreToken()
{
    if (!usesKeychain())
        co_return;
    const QPointer<NestSession> self(this);
    // If a sign-in happens while this read waits in the queue, it raises the generation, and the
    // newer token is kept instead of the stored one.
    const quint64 generation = m_generation;
    // Reset before queuing so that the wait below is for this read and not an earlier one.
    m_tokenRead = false;
    enqueueKeychain([self, generation] { return readToken(self, generation); });
    // The queue runs the read in its turn, which may already have come.
    if (!m_tokenRead)
        co_await qCoro(this, &NestSession::tokenRead);
}

Task<> NestSession::readToken(QPointer<NestSession> self, quint64 generation)
{
    Task<std::optional<QString>> reading = NestKeychain::token();
    const std::optional<QString> stored = co_await std::move(reading);
    if (!self)
        co_return;
    if (self->m_generation == generation)
        self->m_token = stored;
    self->m_tokenRead = true;
    emit self->tokenRead();
}

// ---- The page's sign-in ----

void NestSession::signIn(const QJsonObject &message)
{
    const QJsonValue received = message.value(QStringLiteral("token"));
    // A missing or malformed token is ignored, and the page gets no reply.
    if (!received.isString() || !acceptsToken(received.toString()))
        return;
    // The token is set before the keychain save runs, so the refresh below does not wait for the
    // keychain.
    setToken(received.toString());
    const QPointer<NestSession> self(this);
    if (usesKeychain()) {
        const QByteArray bytes = received.toString().toUtf8();
        enqueueKeychain([self, bytes] {
            return saveItem(self, bytes, NestKeychain::ownerAccount, savingTokenFailed);
        });
    }
    // Only a boolean "remember" touches the saved login; when it is absent, the stored login stays
    // as it was.
    if (message.value(QStringLiteral("remember")).isBool() && usesKeychain())
        rememberLogin(message);
    refreshState();
}

void NestSession::rememberLogin(const QJsonObject &message)
{
    const QJsonValue username = message.value(QStringLiteral("username"));
    const QJsonValue password = message.value(QStringLiteral("password"));
    const auto within = [](const QJsonValue &value, qsizetype least, qsizetype most) {
        const qsizetype count = value.isString() ? characterCount(value.toString()) : -1;
        return count >= least && count <= most;
    };
    std::optional<QByteArray> bytes;
    // When remember is false or either field is out of range, bytes stays empty and that empty
    // value is still saved, replacing the remembered login.
    if (message.value(QStringLiteral("remember")).toBool() && within(username, 2, 254) && within(password, 10, 128))
        bytes = NestSavedLogin{username.toString(), password.toString()}.toJson();
    const QPointer<NestSession> self(this);
    enqueueKeychain([self, bytes] {
        return saveItem(self, bytes, NestKeychain::savedLoginAccount, savingLoginFailed);
    });
}

void NestSession::answerSavedLogin()
{
    // Only while no account state is shown; a signed-in page gets no saved login.
    if (!usesKeychain() || m_delegate.state())
        return;
    const QPointer<NestSession> self(this);
    const quint64 generation = m_generation;
    enqueueKeychain([self, generation] { return readSavedLogin(self, generation); });
}

Task<> NestSession::readSavedLogin(QPointer<NestSession> self, quint64 generation)
{
    Task<std::optional<NestSavedLogin>> reading = NestKeychain::savedLogin();
    const std::optional<NestSavedLogin> login = co_await std::move(reading);
    // Still signed out: no sign-in since the page asked and no account shown.
    if (!self || !login || self->m_generation != generation || self->m_delegate.state())
        co_return;
    self->m_delegate.send(QStringLiteral("savedLogin"),
                          QJsonObject{{QStringLiteral("username"), login->username},
                                      {QStringLiteral("password"), login->password}});
}

void NestSession::cancelRefresh()
{
    if (m_refresh)
        m_refresh->cancel();
}

void NestSession::signOut()
{
    cancelRefresh();
    // The refresh is cancelled first so that a request in flight cannot apply state for the old
    // token.
    setToken(std::nullopt);
    m_online = false;
    if (usesKeychain()) {
        const QPointer<NestSession> self(this);
        enqueueKeychain([self] {
            return saveItem(self, std::nullopt, NestKeychain::ownerAccount, QString());
        });
    }
}

// ---- State refresh ----

void NestSession::refreshState()
{
    // At most one refresh runs at a time, and without a token there is nothing to ask.
    if (!m_token || m_refresh)
        return;
    CancelToken cancel;
    m_refresh = cancel;
    QCoro::connect(refresh(QPointer<NestSession>(this), *m_token, cancel), this, [] {});
}

bool NestSession::isCurrent(const QString &token, const CancelToken &cancel) const
{
    return m_token == token && !cancel.isCancelled();
}

Task<> NestSession::refresh(QPointer<NestSession> self, QString token, CancelToken cancel)
{
    // Copied before the first await, the only point where self is known to be valid.
    const NestConfiguration config = self->m_delegate.config();
    std::optional<NestSnapshot> received;
    bool failure = false;
    bool loginExpired = false;
    try {
        Task<QByteArray> request =
            NestHTTP::get(statePath, token, config, stateCeiling, QStringLiteral("GET"), std::nullopt, cancel);
        const QByteArray bytes = co_await std::move(request);
        if (!self)
            co_return;
        // If the token changed or the refresh was cancelled since the request began, the response
        // is dropped, no failure is reported, and a new refresh may start.
        if (!self->isCurrent(token, cancel)) {
            self->m_refresh.reset();
            emit self->refreshFinished();
            co_return;
        }
        NestSnapshot snapshot = NestSnapshot::decode(bytes);
        if (!NestSnapshot::isAccountID(snapshot.account.id))
            throw NestHTTPError(NestHTTPError::Kind::invalid);
        received = std::move(snapshot);
    } catch (const NestHTTPError &error) {
        failure = true;
        loginExpired = error.kind() == NestHTTPError::Kind::login;
    } catch (...) {
        failure = true;
    }
    if (!self)
        co_return;
    if (received) {
        self->m_online = true;
        self->m_delegate.apply(*received, false);
        try {
            // The cache written here is what applyOffline reads when no state is shown.
            PrivateFile::writeIfChanged(received->encode(), QDir(self->m_delegate.root()).filePath(cacheFileName));
        } catch (...) {
            failure = true;
        }
    }
    if (failure)
        self->failed(token, cancel, loginExpired);
    self->m_refresh.reset();
    emit self->refreshFinished();
}

void NestSession::failed(const QString &token, const CancelToken &cancel, bool loginExpired)
{
    // Failures of a replaced token or a cancelled refresh are ignored.
    if (!isCurrent(token, cancel))
        return;
    if (loginExpired) {
        m_delegate.logout();
        m_delegate.send(QStringLiteral("notify"), NestHTTPError::description(NestHTTPError::Kind::login));
        return;
    }
    m_online = false;
    applyOffline();
}

void NestSession::applyOffline()
{
    if (const std::optional<NestSnapshot> &state = m_delegate.state()) {
        // A copy is passed, so apply does not receive a reference into the delegate's own state.
        const NestSnapshot current = *state;
        m_delegate.apply(current, true);
        return;
    }
    // With no state yet, the disk cache written by refresh takes its place, read only up to
    // cacheMaximumBytes.
    const std::optional<QByteArray> bytes =
        PrivateFile::read(QDir(m_delegate.root()).filePath(cacheFileName), cacheMaximumBytes);
    if (!bytes)
        return;
    try {
        m_delegate.apply(NestSnapshot::decode(*bytes), true);
    } catch (...) {
        // An unreadable cache shows nothing.
    }
}

} // namespace pebbo
