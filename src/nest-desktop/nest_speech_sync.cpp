/*
 * Sends the owner's travel-phrase setting to the service as a chain of coroutine sends. sync()
 * derives the wanted setting from the store and starts a send only when it differs from m_synced.
 * Each send first awaits the task before it, and only the send matching the latest m_synced writes
 * the final message. clear() cuts the chain off.
 */
#include "nest-desktop/nest_speech_sync.h"

#include "core/pet_speech.h"
#include "nest-service/nest_http.h"
#include "store/pet_store.h"

namespace pebbo {

NestSpeechSync::NestSpeechSync(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
}

std::optional<NestTravelSpeech> NestSpeechSync::current() const
{
    PetStore *store = m_hooks.store ? m_hooks.store() : nullptr;
    if (!store)
        return std::nullopt;
    return NestTravelSpeech::of(store->speechOptions());
}

void NestSpeechSync::sync()
{
    // Every hook is optional; a missing one counts as offline or absent, and the call does
    // nothing.
    const bool online = m_hooks.online && m_hooks.online();
    const std::optional<NestLogin> login = m_hooks.login ? m_hooks.login() : std::nullopt;
    const NestSnapshot *state = m_hooks.state ? m_hooks.state() : nullptr;
    PetStore *store = m_hooks.store ? m_hooks.store() : nullptr;
    if (!online || !login || !state || !store)
        return;
    const PetSpeechSettings speech = store->speechOptions();
    // While the service lacks speech travel, only an owner who shares gets the waiting note;
    // otherwise the message is cleared.
    if (state->speechTravel != true) {
        store->setSpeechSyncMessage(speech.shareWithVisitors == true ? std::optional<QString>(waitingForService)
                                                                     : std::nullopt);
        return;
    }
    const NestTravelSpeech desired = NestTravelSpeech::of(speech);
    // m_synced is set before the send, so repeated calls with the same setting start nothing until
    // a failure resets it.
    if (m_synced == desired)
        return;
    m_synced = desired;
    store->setSpeechSyncMessage(syncing);
    // The new send holds the current task as its predecessor, so requests reach the service in the
    // order of the changes.
    Send next{store, m_task, *login, state->account.id, desired, m_cancel};
    m_task = SharedTask::start(send(this, std::move(next)));
}

void NestSpeechSync::clear()
{
    m_cancel.cancel();
    m_cancel = CancelToken();
    m_task = SharedTask();
    m_synced.reset();
}

bool NestSpeechSync::sameLogin(const Send &send) const
{
    const std::optional<NestLogin> login = m_hooks.login ? m_hooks.login() : std::nullopt;
    const NestSnapshot *state = m_hooks.state ? m_hooks.state() : nullptr;
    return login && login->token == send.login.token && state && state->account.id == send.accountID;
}

Task<> NestSpeechSync::send(QPointer<NestSpeechSync> self, Send send)
{
    {
        Task<> previous = send.previous.wait();
        co_await std::move(previous);
    }
    // Checked after the wait: clear() or another login may have come while earlier sends ran.
    if (!self || send.cancel.isCancelled() || !self->sameLogin(send))
        co_return;
    bool accepted = false;
    try {
        Task<QByteArray> request =
            NestHTTP::get(path, send.login.token, send.login.config, ceiling, QStringLiteral("POST"), send.desired.encode());
        co_await std::move(request);
        accepted = true;
    } catch (...) {
        accepted = false;
    }
    if (!self)
        co_return;
    if (self->sameLogin(send)) {
        if (accepted && !send.cancel.isCancelled()) {
            self->m_confirmed = send.desired;
            // Only the latest change sets the final word.
            if (self->m_synced == send.desired && send.store)
                send.store->setSpeechSyncMessage(send.desired.enabled ? enabledText : disabledText);
        } else if (!accepted && self->m_synced == send.desired) {
            // Cleared so the next sync() sends this setting again.
            self->m_synced.reset();
            if (send.store)
                send.store->setSpeechSyncMessage(failedText);
        }
    }
    // Emitted for every send that reached its request, whatever the login now is.
    emit self->sendFinished(accepted);
}

} // namespace pebbo
