/*
 * Looks up a pet's unread letters in the state the hooks supply, opens a card for the first one
 * and marks letters read on the service. show() checks the state and, for automatic cards, quiet
 * mode, then clears what the pet is saying or showing before it hands the card a callback into
 * markRead. markRead is a coroutine that rechecks the login, token and account after each wait,
 * then waits for any running refresh, refreshes the state and sends "refresh". Each outcome emits
 * readFinished, except when the object is gone by then.
 */
#include "nest-desktop/nest_head_letters.h"

#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_head_letter.h"
#include "nest-service/nest_http.h"
#include "store/pet_store.h"

#include <QJsonObject>

namespace pebbo {

NestHeadLetters::NestHeadLetters(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
}

QList<NestLetterRecord> NestHeadLetters::unread(const NestSnapshot &snapshot, const QString &petID)
{
    QList<NestLetterRecord> letters;
    for (const NestLetterRecord &letter : snapshot.letters) {
        // A letter counts as unread while readAt is empty; the snapshot's order is kept.
        if (letter.pet == petID && !letter.readAt)
            letters.append(letter);
    }
    return letters;
}

std::optional<NestLogin> NestHeadLetters::login() const
{
    // Without a login hook this acts as signed out, so every read fails.
    return m_hooks.login ? m_hooks.login() : std::nullopt;
}

bool NestHeadLetters::sameAccount(const QString &accountID) const
{
    const NestSnapshot *state = m_hooks.state ? m_hooks.state() : nullptr;
    // With no state hook or no state, no account matches and reads fail.
    return state && state->account.id == accountID;
}

void NestHeadLetters::show(NestDesktopPet *pet, bool automatic)
{
    const NestSnapshot *state = m_hooks.state ? m_hooks.state() : nullptr;
    if (!pet || !state)
        return;
    const QList<NestLetterRecord> letters = unread(*state, pet->id());
    // Only the first unread letter is offered; one without text holds back the pet's later letters.
    if (letters.isEmpty() || !letters.first().body)
        return;
    if (automatic) {
        PetStore *store = m_hooks.store ? m_hooks.store() : nullptr;
        if (!store || store->settings().dnd)
            return;
    }
    // cancelFetch runs the application's code, so the pet is watched and show() stops if it was
    // destroyed meanwhile.
    const QPointer<NestDesktopPet> guarded(pet);
    if (m_hooks.cancelFetch)
        m_hooks.cancelFetch(pet->id());
    if (!guarded)
        return;
    pet->clearSpokenLine();
    pet->dismissLetter();
    // The callback captures a guarded pointer and the account of this moment, so a read after this
    // object is gone returns false and one after an account switch fails the account check.
    const QPointer<NestHeadLetters> self(this);
    const QString accountID = state->account.id;
    pet->setLetterCard(NestHeadLetter::open(pet, letters.first(), automatic, [self, accountID](QString letterID) {
        return markRead(self, std::move(letterID), accountID);
    }));
}

Task<bool> NestHeadLetters::read(QString letterID, QString accountID)
{
    return markRead(this, std::move(letterID), std::move(accountID));
}

Task<bool> NestHeadLetters::markRead(QPointer<NestHeadLetters> self, QString letterID, QString accountID)
{
    if (!self)
        co_return false;
    const std::optional<NestLogin> login = self->login();
    if (!login || !self->sameAccount(accountID)) {
        emit self->readFinished(letterID, false);
        co_return false;
    }
    try {
        // A POST with an empty JSON object as body; only success or a thrown error matters, and
        // the reply is not read.
        const QString path = QStringLiteral("/api/nest/letters/") + NestHTTP::segment(letterID) + QStringLiteral("/read");
        Task<QByteArray> request = NestHTTP::get(path, login->token, login->config, readCeiling, QStringLiteral("POST"),
                                                 QByteArrayLiteral("{}"));
        co_await std::move(request);
    } catch (...) {
        if (self)
            emit self->readFinished(letterID, false);
        co_return false;
    }
    // The object may have been destroyed during the request; then nothing is emitted.
    if (!self)
        co_return false;
    const std::optional<NestLogin> after = self->login();
    // A sign-out or new sign-in during the request makes the result false, whatever the service
    // did.
    if (!after || after->token != login->token || !self->sameAccount(accountID)) {
        emit self->readFinished(letterID, false);
        co_return false;
    }
    // Waiting first means the refresh below does not run while another is still being applied.
    if (self->m_hooks.waitForRefresh) {
        Task<> refreshing = self->m_hooks.waitForRefresh();
        co_await std::move(refreshing);
    }
    if (!self)
        co_return false;
    if (self->m_hooks.refreshState)
        self->m_hooks.refreshState();
    if (self->m_hooks.send)
        self->m_hooks.send(QStringLiteral("refresh"), QJsonObject());
    emit self->readFinished(letterID, true);
    co_return true;
}

} // namespace pebbo
