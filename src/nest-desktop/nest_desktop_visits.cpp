/*
 * Keeps the invitation cards for friends' visits in step with each applied account state, and
 * sends the user's answers to the service. reconcile asks NestVisitRules which cards to close and
 * open. When the rules return new preferences, it evicts pets and saves. Each card's buttons call
 * back into respond or putOff through a weak pointer. respond captures the login, account and
 * outfits in an Answer and starts the answer coroutine. That coroutine waits for the outfit and
 * speech syncs, posts accept or cancel, then closes the card, marks it dismissed and refreshes
 * state. m_requests keeps at most one answer per visit in flight.
 */
#include "nest-desktop/nest_desktop_visits.h"

#include "core/nest_visit_rules.h"
#include "local/panel_placement.h"
#include "nest-desktop/nest_visit_invitation.h"
#include "nest-service/nest_http.h"
#include "nest-service/nest_http_error.h"
#include "platform/alerts.h"
#include "platform/appearance.h"
#include "platform/floating_panel.h"

#include <QJsonObject>
#include <QVBoxLayout>

#include <algorithm>

namespace pebbo {

namespace {

// Area used to place cards when the screen space reports no main screen.
const QRectF fallbackFrame{0, 0, 1200, 800};

// unique_ptr deleter that hands the object to deleteLater, so deletion waits for the event loop
// instead of happening inside the current call stack.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

// A card's panel goes with deleteLater(): it may close from inside its own button's click.
struct NestDesktopVisits::Card {
    std::unique_ptr<FloatingPanel, LaterDeleter> panel;
    // Guarded pointer: it reads null once the invitation widget, which is parented to the panel,
    // has been deleted.
    QPointer<NestVisitInvitation> view;
    std::unique_ptr<PanelPlacement> placement;
};

NestDesktopVisits::NestDesktopVisits(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
}

NestDesktopVisits::~NestDesktopVisits()
{
    // Closes every card and forgets the put-off and in-flight sets; a running answer task then
    // finds its QPointer null and stops.
    clear();
}

void NestDesktopVisits::reconcile(const NestSnapshot &snapshot, bool offline, NestPreferences &preferences,
                                  const QSet<QString> &currentGuests, double now)
{
    // The rules receive the ids of open cards and the put-off set, and return which cards to
    // close, which invitations to show, and a new put-off set.
    const NestVisitRules::Changes changes =
        NestVisitRules::reconcile(snapshot, preferences, openIDs(), m_dismissed, currentGuests, now, offline);
    // Closing comes before opening, so the slot numbers of new cards count only cards that are
    // still open.
    for (const QString &id : changes.closedPanels)
        closePanel(id);
    // The rules' set replaces the put-off set wholesale, so any id the rules drop can be shown
    // again.
    m_dismissed = changes.dismissedInvitations;
    for (const NestVisitRecord &visit : changes.invitations)
        showInvitation(visit);
    // Without new preferences nothing is evicted and nothing is saved; evictions only ever go with
    // a preference change.
    if (!changes.preferences)
        return;
    // Evictions run before the new preferences are assigned and saved.
    for (const QString &id : changes.evicted) {
        if (m_hooks.evict)
            m_hooks.evict(id);
    }
    preferences = *changes.preferences;
    if (m_hooks.savePreferences)
        m_hooks.savePreferences();
}

void NestDesktopVisits::showInvitation(const NestVisitRecord &visit)
{
    QStringList names;
    for (const NestPetRecord &pet : visit.pets)
        names.append(pet.name);
    // A visit without a host name shows a generic friend label.
    const QString host = visit.hostName.value_or(QStringLiteral("朋友"));
    // A missing quiet hook counts as not quiet.
    const bool quiet = m_hooks.quiet && m_hooks.quiet();
    // The slot is the number of cards already open, so a new card stacks below them: with two
    // open, it gets slot 2. If this id is already open, its old card is still counted here,
    // because it closes only further down.
    const int slot = int(m_cards.size());

    auto card = std::make_unique<Card>();
    card->panel.reset(new FloatingPanel(nullptr, FloatingPanel::Shadow::system));
    Appearance::pinLight(card->panel.get());
    card->panel->setWindowTitle(NestVisitInvitation::title);
    // Callbacks capture a QPointer and the id by value, so a click that arrives after this object
    // is gone does nothing.
    const QPointer<NestDesktopVisits> self(this);
    const QString id = visit.id;
    card->view = new NestVisitInvitation(
        host, names.join(QStringLiteral("、")), quiet,
        [self, id] {
            if (self)
                self->respond(id, true);
        },
        [self, id] {
            if (self)
                self->respond(id, false);
        },
        [self, id] {
            if (self)
                self->putOff(id);
        },
        card->panel.get());
    auto *layout = new QVBoxLayout(card->panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card->view);

    // A screens hook, when set, takes the place of the platform's current screens.
    const ScreenSpace space = m_hooks.screens ? m_hooks.screens() : ScreenSpace::current();
    const auto main = space.mainScreen();
    const QPointF origin = NestVisitInvitation::origin(main ? main->visibleFrame : fallbackFrame, slot);
    card->placement = std::make_unique<PanelPlacement>(
        card->panel.get(), card->view.data(),
        QSizeF(NestVisitInvitation::cardWidth, NestVisitInvitation::cardHeight));
    card->placement->setOrigin(origin);
    card->placement->apply(true);
    card->panel->show();
    // Any card already open for this id closes first, because emplace does not replace an existing
    // key and the new card would otherwise be dropped.
    closePanel(id);
    m_cards.emplace(id, std::move(card));
}

void NestDesktopVisits::putOff(const QString &visitID)
{
    // Recorded in the set that reconcile hands to the rules, then the card closes without an
    // answer.
    m_dismissed.insert(visitID);
    closePanel(visitID);
}

void NestDesktopVisits::closePanel(const QString &visitID)
{
    const auto found = m_cards.find(visitID);
    if (found == m_cards.end())
        return;
    // The card leaves the map before its panel closes, so anything the close triggers already sees
    // it gone; the panel itself is deleted later when card goes out of scope.
    const std::unique_ptr<Card> card = std::move(found->second);
    m_cards.erase(found);
    card->panel->hide();
    card->panel->close();
}

void NestDesktopVisits::clear()
{
    // Each closePanel erases the first entry, so the loop ends once the map is empty.
    while (!m_cards.empty())
        closePanel(m_cards.begin()->first);
    m_dismissed.clear();
    // Forgetting in-flight ids lets a new answer start for the same visit; an older task still
    // removes its id when it ends.
    m_requests.clear();
}

QStringList NestDesktopVisits::openIDs() const
{
    QStringList ids;
    // Ids come out in the map's sorted key order.
    for (const auto &[id, card] : m_cards)
        ids.append(id);
    return ids;
}

FloatingPanel *NestDesktopVisits::panel(const QString &visitID) const
{
    const auto found = m_cards.find(visitID);
    return found == m_cards.end() ? nullptr : found->second->panel.get();
}

NestVisitInvitation *NestDesktopVisits::card(const QString &visitID) const
{
    const auto found = m_cards.find(visitID);
    // May be null for a known id if the view widget has already been deleted.
    return found == m_cards.end() ? nullptr : found->second->view.data();
}

std::optional<QRectF> NestDesktopVisits::panelFrame(const QString &visitID) const
{
    const auto found = m_cards.find(visitID);
    if (found == m_cards.end())
        return std::nullopt;
    return found->second->placement->frame();
}

void NestDesktopVisits::respond(const QString &visitID, bool accept)
{
    // One answer per visit: a second click while its task runs returns here.
    if (m_requests.contains(visitID))
        return;
    const std::optional<NestLogin> login = m_hooks.login ? m_hooks.login() : std::nullopt;
    const NestSnapshot *state = m_hooks.state ? m_hooks.state() : nullptr;
    // Signed out, or no state applied yet: nothing is sent.
    if (!login || !state)
        return;
    // Only a pending visit owned by the signed-in account can be answered; a stale or foreign id
    // stops here.
    const auto visit = std::find_if(state->visits.cbegin(), state->visits.cend(), [&](const NestVisitRecord &record) {
        return record.id == visitID && record.owner == state->account.id && record.state == QLatin1String("pending");
    });
    if (visit == state->visits.cend())
        return;
    // Accepting while any of the visit's pets is still loading sends a notice to the hub page and
    // leaves the card open; declining skips this check.
    if (accept && m_hooks.isLoading) {
        for (const NestPetRecord &pet : visit->pets) {
            if (m_hooks.isLoading(pet.id)) {
                if (m_hooks.send)
                    m_hooks.send(QStringLiteral("notify"), loadingNotice);
                return;
            }
        }
    }
    const NestPreferences *preferences = m_hooks.preferences ? m_hooks.preferences() : nullptr;
    // Captures login, account id and outfits now, so later changes can be detected against them;
    // without a preferences hook, default preferences decide the outfits.
    Answer answer{visitID, visit->pets, accept, *login, state->account.id,
                  NestVisitRules::answerOutfits(*visit, *state, preferences ? *preferences : NestPreferences())};
    // Marked in flight before the task starts; each later path that ends while this object lives
    // removes it again.
    m_requests.insert(visitID);
    // Starts the coroutine with an empty completion callback; the task reaches this object only
    // through the QPointer.
    QCoro::connect(NestDesktopVisits::answer(this, std::move(answer)), this, [] {});
}

bool NestDesktopVisits::sameToken(const Answer &answer) const
{
    const std::optional<NestLogin> login = m_hooks.login ? m_hooks.login() : std::nullopt;
    // Token match only; a missing login counts as different.
    return login && login->token == answer.login.token;
}

bool NestDesktopVisits::sameLogin(const Answer &answer) const
{
    const NestSnapshot *state = m_hooks.state ? m_hooks.state() : nullptr;
    // Both the token and the account id must still equal the answer's.
    return sameToken(answer) && state && state->account.id == answer.accountID;
}

Task<> NestDesktopVisits::answer(QPointer<NestDesktopVisits> self, Answer answer)
{
    bool failed = false;
    // Holds text only for NestHTTPError; other exceptions leave it empty and the fallback hint
    // shows.
    std::optional<QString> failure;
    try {
        for (const NestPetRecord &pet : answer.pets) {
            // Checked before each wait, because this object may be gone after the previous
            // co_await.
            if (!self)
                co_return;
            if (self->m_hooks.waitForOutfitSync) {
                Task<> syncing = self->m_hooks.waitForOutfitSync(pet.id);
                co_await std::move(syncing);
            }
        }
        if (!self)
            co_return;
        if (answer.accept) {
            if (self->m_hooks.syncSpeech)
                self->m_hooks.syncSpeech();
            if (self->m_hooks.waitForSpeechSync) {
                Task<> syncing = self->m_hooks.waitForSpeechSync();
                co_await std::move(syncing);
            }
            if (!self)
                co_return;
            // Pets leave only once the service holds the travel phrases the owner has now.
            const NestSnapshot *state = self->m_hooks.state ? self->m_hooks.state() : nullptr;
            // speechTravel must be exactly true; an unset or false value skips the phrase check.
            if (state && state->speechTravel == true) {
                const auto confirmed = self->m_hooks.confirmedSpeech ? self->m_hooks.confirmedSpeech() : std::nullopt;
                const auto current = self->m_hooks.currentSpeech ? self->m_hooks.currentSpeech() : std::nullopt;
                // Missing or differing phrases are raised as an offline error, so the failure path
                // warns the user and lets the card return.
                if (!confirmed || confirmed != current)
                    throw NestHTTPError(NestHTTPError::Kind::offline);
            }
        }
        // The login changed while waiting: finish quietly, with no request and no alert.
        if (!self->sameLogin(answer)) {
            self->m_requests.remove(answer.visitID);
            emit self->answerFinished(answer.visitID);
            co_return;
        }
        // The visit id goes through segment before it enters the path; accept or cancel picks the
        // endpoint.
        const QString path = QStringLiteral("/api/nest/visits/") + NestHTTP::segment(answer.visitID)
            + (answer.accept ? QStringLiteral("/accept") : QStringLiteral("/cancel"));
        const QByteArray body = NestVisitRules::answerBody(answer.accept, answer.outfits);
        // Posts with the token and config captured in the answer rather than the current login,
        // passing answerCeiling as a limit.
        Task<QByteArray> request = NestHTTP::get(path, answer.login.token, answer.login.config, answerCeiling,
                                                 QStringLiteral("POST"), body);
        co_await std::move(request);
    } catch (const NestHTTPError &error) {
        failed = true;
        failure = error.description();
    } catch (...) {
        failed = true;
    }
    // Once this object is gone, neither failure nor success is handled.
    if (!self)
        co_return;
    if (failed) {
        self->failed(answer, failure);
        co_return;
    }
    // The login changed during the request: no card or state change, only finish.
    if (!self->sameLogin(answer)) {
        self->m_requests.remove(answer.visitID);
        emit self->answerFinished(answer.visitID);
        co_return;
    }
    // A state fetched before the service took the answer must not bring the card back.
    self->closePanel(answer.visitID);
    // Stays dismissed until the rules return a set without it.
    self->m_dismissed.insert(answer.visitID);
    // Waits for any refresh already running before starting a new one, so the state applied next
    // is fetched after the answer.
    if (self->m_hooks.waitForRefresh) {
        Task<> refreshing = self->m_hooks.waitForRefresh();
        co_await std::move(refreshing);
    }
    if (!self)
        co_return;
    if (self->sameLogin(answer)) {
        if (self->m_hooks.refreshState)
            self->m_hooks.refreshState();
        if (self->m_hooks.send)
            self->m_hooks.send(QStringLiteral("refresh"), QJsonObject());
    }
    // Every path that outlives this object ends with removing the id and emitting answerFinished.
    self->m_requests.remove(answer.visitID);
    emit self->answerFinished(answer.visitID);
}

void NestDesktopVisits::failed(const Answer &answer, const std::optional<QString> &text)
{
    // The token changed, so the failure is not shown under the new login.
    if (!sameToken(answer)) {
        m_requests.remove(answer.visitID);
        emit answerFinished(answer.visitID);
        return;
    }
    // The card comes back with the next state while the invitation still waits.
    closePanel(answer.visitID);
    // Unlike success, which inserts the id, removing it lets the next state reopen the card.
    m_dismissed.remove(answer.visitID);
    if (m_hooks.refreshState)
        m_hooks.refreshState();
    // Guarded because this object may be gone by the time the alert call returns.
    const QPointer<NestDesktopVisits> self(this);
    Alerts::run(Alerts::Alert{Alerts::Style::Warning, failureMessage, text.value_or(failureFallback), {failureButton}});
    if (!self)
        return;
    m_requests.remove(answer.visitID);
    emit answerFinished(answer.visitID);
}

} // namespace pebbo
