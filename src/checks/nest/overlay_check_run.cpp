/*
 * Drives the overlay check run. start builds a shared OverlayCheckRun whose NestRunFrame launches
 * run with the fixture path. scenario then goes in a fixed order: quiet the app, make the test
 * store, capture the invitation and break cards in both looks, load the fixture pet, measure its
 * bubbles, show its head letter in both looks, and test the quiet-mode letter rules. Each step
 * records named Booleans through m_frame.check, numbers in the metrics section, and PNG captures
 * through writePrivate. After each await, alive() tests whether the frame's delegate still exists.
 * Any exception closes the pet and is recorded as an early stop.
 */
#include "checks/nest/overlay_check_run.h"

#include "checks/local/check_files.h"
#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture_pack.h"
#include "checks/nest/pet_speech_check.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_head_letter.h"
#include "nest-desktop/nest_head_letter_view.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_rules.h"
#include "platform/floating_panel.h"
#include "platform/screen_space.h"
#include "store/pet_store.h"

#include <QCoroTask>
#include <QLayout>
#include <QScreen>

#include <cmath>

namespace pebbo {

namespace {

const QString invitationCard = QStringLiteral("invitation");
const QString breakCard = QStringLiteral("break");

// The view a card panel shows: the first widget of its layout.
QWidget *contentView(const QWidget *panel)
{
    // Null when the panel, its layout or the layout's first item is missing, or when that item
    // holds no widget; callers treat a null as an invalid run.
    if (!panel || !panel->layout() || panel->layout()->count() == 0)
        return nullptr;
    return panel->layout()->itemAt(0)->widget();
}

QRectF viewBounds(const QWidget &view)
{
    // The widget's own rectangle at origin (0, 0), not its position within a parent.
    return QRectF(0, 0, view.width(), view.height());
}

// Shows the pet's current state at once: a frame, then the canvas drawn.
void showNow(NestDesktopPet &pet)
{
    // tick advances the pet one frame and repaint draws at once, so the bubble geometry read and
    // the capture taken right after follow the hint just set.
    pet.tick();
    pet.canvas()->repaint();
}

} // namespace

QString OverlayCheckRun::longHint()
{
    return QStringLiteral("长一点的提醒也应完整换行，").repeated(10);
}

QString OverlayCheckRun::letterBody()
{
    return QStringLiteral("今天一起晒太阳，玩得很开心。").repeated(12);
}

// ---- Judgements ----

int OverlayCheckRun::readableInk(const QImage &bitmap, double pointWidth)
{
    // A null image, or a width that is not a positive finite number, counts as no ink.
    if (bitmap.isNull() || !std::isfinite(pointWidth) || pointWidth <= 0)
        return 0;
    // Pixels per point. For example, a 440-pixel bitmap of a 220-point view gives scale 2, so the
    // band covers rows 40 to 223 and columns 44 to 395.
    const double scale = double(bitmap.width()) / pointWidth;
    if (!std::isfinite(scale) || scale <= 0)
        return 0;
    // Straight colour: a premultiplied dark pixel would count however transparent it is.
    const QImage straight = bitmap.convertToFormat(QImage::Format_RGBA8888);
    const int top = int(20 * scale);
    const int bottom = std::min(straight.height(), int(112 * scale));
    const int left = int(22 * scale);
    // Both far edges are clamped to the bitmap. A view 44 points wide or narrower gives right at
    // or below left, so it counts nothing.
    const int right = std::min(straight.width(), int((pointWidth - 22) * scale));
    int count = 0;
    for (int y = std::max(0, top); y < bottom; ++y) {
        const uchar *row = straight.constScanLine(y);
        for (int x = std::max(0, left); x < right; ++x) {
            // Format_RGBA8888 keeps the bytes R, G, B, A in memory order, so index 3 is alpha.
            const uchar *pixel = row + 4 * x;
            const double alpha = pixel[3] / 255.0;
            const double brightest = std::max({pixel[0], pixel[1], pixel[2]}) / 255.0;
            // For example, (100, 120, 140, 255) counts, because 140/255 ≈ 0.55; a black pixel at
            // half opacity does not.
            if (alpha > 0.9 && brightest < 0.6)
                ++count;
        }
    }
    return count;
}

bool OverlayCheckRun::withinScreen(const QWidget *panel)
{
    // A null panel, or one with no screen, is reported as off screen.
    const QScreen *screen = panel ? panel->screen() : nullptr;
    if (!screen)
        return false;
    const ScreenSpace space = ScreenSpace::current();
    // Both rectangles pass through the same ScreenSpace conversion before the containment test;
    // frameGeometry includes the window frame.
    const QRectF visible = space.fromQt(QRectF(screen->availableGeometry()));
    const QRectF frame = space.fromQt(QRectF(panel->frameGeometry()));
    return !frame.isEmpty() && visible.contains(frame);
}

OverlayCheckRun::Bubble OverlayCheckRun::bubbleAt(NestDesktopPet &pet, double size,
                                                  const std::function<void(const QString &)> &capture)
{
    // Without a store every field keeps its default: height 0 and every check false.
    Bubble bubble;
    PetStore *store = pet.store();
    if (!store)
        return bubble;
    NestPetCanvas &canvas = *pet.canvas();
    pet.setSize(size);
    store->showHint(shortHint);
    showNow(pet);
    const QRectF rect = canvas.bubbleRect();
    bubble.height = rect.height();
    // Heights from 45 to 72 inclusive count as compact. Fixed width means exactly 220, compared
    // without tolerance.
    bubble.compact = rect.height() >= 45 && rect.height() <= 72;
    bubble.fixedWidth = rect.width() == 220;
    bubble.contained = !rect.isEmpty() && viewBounds(canvas).contains(rect);
    // The short-hint capture gets the empty suffix and is taken before the click, so the image
    // shows the bubble and not the result of the click.
    if (capture)
        capture(QString());
    PetSpeechCheck::click(canvas, rect.center());
    // The click at the bubble's centre passes when the store holds no hint afterwards.
    bubble.dismissed = !store->hint().has_value();

    // The long hint is shown whatever the click did, so the long bubble is measured at every size.
    store->showHint(longHint());
    showNow(pet);
    const QRectF longRect = canvas.bubbleRect();
    bubble.longContained = !longRect.isEmpty() && viewBounds(canvas).contains(longRect);
    if (capture)
        capture(QStringLiteral("-long"));
    return bubble;
}

bool OverlayCheckRun::snoozeKeepsMessage(NestDesktopPet &pet)
{
    PetStore *store = pet.store();
    if (!store)
        return false;
    store->showHealthHint(waterHint);
    showNow(pet);
    const QRectF snooze = pet.canvas()->snoozeRect();
    // An empty snooze rectangle fails the check without any click.
    if (snooze.isEmpty())
        return false;
    PetSpeechCheck::click(*pet.canvas(), snooze.center());
    // Seconds until the next health hint. It must lie within 2 s of PetStore::snoozeSeconds, with
    // the water text kept as the snoozed hint and no hint showing.
    const double ahead = store->nextHealth() - store->clock().now();
    return store->snoozedHealthHint() == waterHint && !store->hint() &&
           std::abs(ahead - PetStore::snoozeSeconds) < 2;
}

NestVisitRecord OverlayCheckRun::testVisit(double unixNow)
{
    // A pending visit that expires 600 s after unixNow, carrying one cat whose id is 32 'a'
    // characters.
    NestVisitRecord visit;
    visit.id = visitID;
    visit.host = hostID;
    visit.owner = ownerID;
    visit.state = QStringLiteral("pending");
    visit.expires = unixNow + 600;
    NestPetRecord pet;
    pet.id = QString(32, QLatin1Char('a'));
    pet.name = QStringLiteral("zell");
    pet.species = QStringLiteral("cat");
    pet.revision = 1;
    visit.pets = {pet};
    visit.hostName = friendName;
    return visit;
}

NestSnapshot OverlayCheckRun::testState(const QString &petID, double unixNow)
{
    // The account is ownerID, the same owner as the test visit. The single letter names petID and
    // leaves readAt at its default, which checkLetterRules reads as unread.
    NestSnapshot state;
    state.account.id = ownerID;
    state.account.nickname = QStringLiteral("测试");
    state.home = NestHome{QStringLiteral("测试"), QStringLiteral("original"), QStringLiteral("#624734"),
                          QStringLiteral("#F8F4EE")};
    NestPetRecord pet;
    pet.id = petID;
    pet.name = QStringLiteral("测试宠物");
    pet.species = QStringLiteral("cat");
    pet.revision = 1;
    state.pets = {pet};
    NestLetterRecord letter;
    letter.id = letterID;
    letter.pet = petID;
    letter.created = unixNow;
    letter.body = letterBody();
    letter.senderName = friendName;
    state.letters = {letter};
    return state;
}

// ---- Start and end ----

OverlayCheckRun::OverlayCheckRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::overlay))
{
}

void OverlayCheckRun::start(NestAppDelegate &delegate)
{
    // The lambda captures the shared pointer and hands a copy to run. The coroutine holds that
    // copy, so the object outlives every await after start returns.
    const std::shared_ptr<OverlayCheckRun> self(new OverlayCheckRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> OverlayCheckRun::run(std::shared_ptr<OverlayCheckRun> self, QString fixturePath)
{
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
    } catch (...) {
        self->closePet();
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    // finish follows both the normal and the early end; it is skipped only when the delegate is
    // gone.
    if (self->alive())
        self->finish();
}

Task<> OverlayCheckRun::scenario(QString fixturePath)
{
    m_frame.quiet();
    metrics();
    PetStore *store = m_frame.makeStore();
    if (!store)
        NestCheckError::invalid();
    NestRunFrame::turnOffLiveSettings(*store);
    // Held in a QPointer. loadPet returns quietly if the store is lost, while checkLetterRules
    // treats the loss as an invalid run.
    m_store = store;

    Task<> cards = cardPasses();
    co_await std::move(cards);
    // A missing delegate after any stage ends the scenario without an error, and run then skips
    // finish.
    if (!alive())
        co_return;
    Task<> loading = loadPet(std::move(fixturePath));
    co_await std::move(loading);
    if (!alive())
        co_return;
    checkBubbles();
    Task<> letters = letterPasses();
    co_await std::move(letters);
    if (!alive())
        co_return;
    checkLetterRules();
    // Closes the pet on the normal path; run does the same on the failure path.
    closePet();
}

void OverlayCheckRun::finish()
{
    if (NestAppDelegate *delegate = m_frame.delegate()) {
        // Removes any invitation or break card left up by a stage before the result document is
        // written.
        delegate->visits().clear();
        delegate->dismissBreakReminder();
    }
    m_frame.write(m_frame.document());
    if (m_frame.end)
        m_frame.end();
}

void OverlayCheckRun::closePet()
{
    // The pet is taken from the delegate only while the delegate still maps m_petID to this very
    // pet, so another pet under that id is left alone. The widget itself is closed and deleted
    // later in either case.
    if (NestAppDelegate *delegate = m_frame.delegate();
        delegate && !m_petID.isEmpty() && delegate->pet(m_petID) == m_pet.data())
        delegate->takePet(m_petID);
    if (m_pet) {
        m_pet->close();
        m_pet->deleteLater();
    }
}

double OverlayCheckRun::unixNow() const
{
    NestAppDelegate *delegate = m_frame.delegate();
    // Without a delegate the time is 0, which would put the test visit's expiry at 600.
    return delegate ? delegate->clock().now().unixSeconds() : 0;
}

QImage OverlayCheckRun::capture(QWidget *view, const QString &name) const
{
    if (!view)
        NestCheckError::invalid();
    // Polishing the view and activating its layout settle its geometry before rendering. A null
    // view, a null bitmap or an empty PNG each end the run as invalid.
    view->ensurePolished();
    if (QLayout *layout = view->layout())
        layout->activate();
    const QImage bitmap = CheckFiles::render(view);
    if (bitmap.isNull())
        NestCheckError::invalid();
    const QByteArray png = CheckFiles::png(bitmap);
    if (png.isEmpty())
        NestCheckError::invalid();
    // Written under the name plus ".png", so "bubble-110" gives "bubble-110.png". The bitmap is
    // returned for the ink count.
    m_frame.writePrivate(name + QStringLiteral(".png"), png);
    return bitmap;
}

// ---- The invitation and the break card in both looks ----

Task<> OverlayCheckRun::cardPasses()
{
    // One visit serves both looks; its expiry is fixed from the time at the start of this step.
    const NestVisitRecord visit = testVisit(unixNow());
    for (const Appearance::Name appearance : {Appearance::Name::light, Appearance::Name::dark}) {
        NestAppDelegate *delegate = m_frame.delegate();
        if (!delegate)
            co_return;
        // The look is applied before the cards are shown, and the 0.4 s pause comes before any
        // panel is looked up.
        Appearance::apply(appearance);
        delegate->showDesktopInvitation(visit);
        delegate->showBreakReminder(BreakReminderEvent::started);
        Task<> waiting = NestRunFrame::pause(0.4);
        co_await std::move(waiting);
        // Fetched again because the delegate may be gone after the pause.
        delegate = m_frame.delegate();
        if (!delegate)
            co_return;
        for (const QString &card : {invitationCard, breakCard}) {
            // The invitation panel is found by visitID among the visits; the break card is the
            // delegate's break panel.
            const QWidget *panel = card == invitationCard
                                       ? static_cast<QWidget *>(delegate->visits().panel(visitID))
                                       : delegate->breakPanel();
            QWidget *content = contentView(panel);
            if (!panel || !content)
                NestCheckError::invalid();
            // Keys join the look's raw value and the card, e.g. <look>-break-textReadable.
            // Readable means more than 120 ink pixels.
            const QString pair = Appearance::rawValue(appearance) + QLatin1Char('-') + card;
            const QImage bitmap = capture(content, pair);
            const int ink = readableInk(bitmap, content->width());
            metrics().insert(pair + QStringLiteral("-darkTextPixels"), ink);
            m_frame.check(pair + QStringLiteral("-textReadable"), isReadable(ink));
            m_frame.check(pair + QStringLiteral("-withinScreen"), withinScreen(panel));
        }
        // Both cards are removed before the next look, so each pass looks up panels shown in its
        // own look.
        delegate->visits().clear();
        delegate->dismissBreakReminder();
    }
    // Reached only when both passes ran; an early return leaves the last look applied.
    Appearance::apply(Appearance::Name::light);
}

// ---- The fixture pet and its bubbles ----

Task<> OverlayCheckRun::loadPet(QString fixturePath)
{
    // Only the first fixture pet's id and pack folder are used; a fixture with no pets is invalid.
    const NestFixture fixture = m_frame.readFixture(fixturePath, NestFixtureRules{});
    if (fixture.pets.isEmpty())
        NestCheckError::invalid();
    NestFixturePackRequest request;
    request.petID = fixture.text(0, QStringLiteral("id"));
    request.folder = fixture.packFolder(fixture.directory(0));
    request.outfit = QStringLiteral("natural");
    request.minimumRevision = 1;
    Task<NestDecodedPack> loading = NestFixturePack::load(request, fixture.publicKey);
    NestDecodedPack pack = co_await std::move(loading);
    NestAppDelegate *delegate = m_frame.delegate();
    // The delegate or store may be gone after the pack load. This returns without a pet: scenario
    // then stops on alive(), or checkBubbles finds no pet.
    if (!delegate || !m_store)
        co_return;
    m_petID = request.petID;
    m_pet = new NestDesktopPet(std::move(pack), m_store, QPointF(100, 100), 200, delegate);
    m_pet->setSpeaks(true);
}

void OverlayCheckRun::checkBubbles()
{
    if (!m_pet)
        NestCheckError::invalid();
    // Each size gives keys such as bubble-110-compact and the captures bubble-110.png and
    // bubble-110-long.png.
    for (const double size : {110.0, 200.0, 260.0}) {
        const QString name = QStringLiteral("bubble-") + QString::number(qint64(size));
        // The lambda holds `name` by reference, which stays valid because bubbleAt returns within
        // the same loop iteration.
        const Bubble bubble = bubbleAt(
            *m_pet, size, [this, &name](const QString &suffix) { capture(m_pet->canvas(), name + suffix); });
        metrics().insert(name + QStringLiteral("-height"), bubble.height);
        m_frame.check(name + QStringLiteral("-compact"), bubble.compact);
        m_frame.check(name + QStringLiteral("-fixedWidth"), bubble.fixedWidth);
        m_frame.check(name + QStringLiteral("-contained"), bubble.contained);
        m_frame.check(name + QStringLiteral("-dismiss"), bubble.dismissed);
        m_frame.check(name + QStringLiteral("-longContained"), bubble.longContained);
    }
    // The snooze is tested once, after the last size, 260.
    m_frame.check(QStringLiteral("waterSnoozeKeepsSameMessage"), snoozeKeepsMessage(*m_pet));
}

// ---- Head letters and quiet mode ----

Task<> OverlayCheckRun::letterPasses()
{
    NestAppDelegate *delegate = m_frame.delegate();
    if (!delegate || !m_pet)
        NestCheckError::invalid();
    // The test state goes in first. Then every pet the delegate holds is taken out, closed and
    // deleted, before the fixture pet is adopted.
    delegate->setState(testState(m_petID, unixNow()));
    for (const QString &id : delegate->pets().keys()) {
        if (NestDesktopPet *other = delegate->takePet(id)) {
            other->close();
            other->deleteLater();
        }
    }
    delegate->adoptPet(m_pet);
    m_pet->setLetterPending(true);
    for (const Appearance::Name appearance : {Appearance::Name::light, Appearance::Name::dark}) {
        Task<> pass = letterPass(appearance);
        co_await std::move(pass);
        // Unlike the returns inside letterPass, losing the delegate or pet here ends the run as
        // invalid.
        if (!alive() || !m_pet)
            NestCheckError::invalid();
    }
}

Task<> OverlayCheckRun::letterPass(Appearance::Name appearance)
{
    const QString name = Appearance::rawValue(appearance);
    Appearance::apply(appearance);
    m_frame.delegate()->showHeadLetter(m_petID, true);
    Task<> waiting = NestRunFrame::pause(0.4);
    co_await std::move(waiting);
    if (!alive() || !m_pet)
        co_return;

    // A card that is not a NestHeadLetter, or that lacks a panel or view, is recorded as
    // letterShown false.
    const std::shared_ptr<NestHeadLetter> card =
        std::dynamic_pointer_cast<NestHeadLetter>(m_pet->letterCard());
    if (!card || !card->panel() || !card->view()) {
        m_frame.check(QStringLiteral("letterShown"), false);
    } else {
        const QImage collapsed = capture(card->view(), QStringLiteral("letter-") + name);
        m_frame.check(QStringLiteral("letterReadable-") + name,
                      isReadable(readableInk(collapsed, NestHeadLetter::cardWidth)));
        if (!card->expanded())
            card->toggleExpanded();
        // With the expiry cleared the card is not timed out during the 0.4 s pause;
        // checkLetterRules relies on the opposite, setting an expiry in the past.
        card->setExpires(std::nullopt);
        Task<> expanding = NestRunFrame::pause(0.4);
        co_await std::move(expanding);
        if (!alive() || !m_pet)
            co_return;
        if (card->isClosed() || !card->view()) {
            m_frame.check(QStringLiteral("letterShown"), false);
        } else {
            capture(card->view(), QStringLiteral("letter-expanded-") + name);
            // Passes only when the card's frame lies wholly inside the pet's visible frame.
            m_frame.check(QStringLiteral("longLetterWithinScreen-") + name,
                          m_pet->visibleFrame().contains(card->frame()));
            const QPointF before = m_pet->position();
            // follow is called once, and the pet's position is compared exactly before and after.
            card->follow();
            m_frame.check(QStringLiteral("letterDoesNotMovePet-") + name, m_pet->position() == before);
        }
    }
    // Laid down without the pet's dismissal: the letter stays pending.
    if (const std::shared_ptr<NestPetLetterCard> open = m_pet->letterCard())
        open->closePanel();
    // Clearing the card and the envelope and ticking once return the pet to a plain state before
    // the next look.
    m_pet->setLetterCard(nullptr);
    m_pet->setEnvelope(false);
    m_pet->tick();
}

void OverlayCheckRun::checkLetterRules()
{
    NestAppDelegate *delegate = m_frame.delegate();
    if (!delegate || !m_pet || !m_store)
        NestCheckError::invalid();
    const auto setQuiet = [this](bool quiet) {
        m_store->updateSettings([quiet](PetSettings &settings) { settings.dnd = quiet; });
    };
    const std::optional<NestSnapshot> &state = delegate->state();
    // A missing state, or no letters, also counts as unread; otherwise the first letter must have
    // no readAt. The letter must also still be pending after the passes.
    const bool unread = !state || state->letters.isEmpty() || !state->letters.first().readAt;
    m_frame.check(QStringLiteral("dismissDoesNotReadLetter"), unread && m_pet->letterPending());

    // With quiet mode on, the call with true must leave no card open, and the call with false must
    // open one.
    setQuiet(true);
    delegate->showHeadLetter(m_petID, true);
    m_frame.check(QStringLiteral("dndLetterStaysClosed"), !m_pet->letterCard());
    delegate->showHeadLetter(m_petID, false);
    m_frame.check(QStringLiteral("dndManualLetterCanOpen"), m_pet->letterCard() != nullptr);
    // The manual card is dismissed before quiet mode goes off again.
    m_pet->dismissLetter();
    setQuiet(false);

    delegate->showHeadLetter(m_petID, true);
    if (const auto card = std::dynamic_pointer_cast<NestHeadLetter>(m_pet->letterCard()))
        card->setExpires(NestPetRules::distantPast);
    m_pet->tick();
    m_frame.check(QStringLiteral("autoCloseLeavesUnreadEnvelope"),
                  !m_pet->letterCard() && m_pet->letterPending());

    // Once the pet is taken from the delegate, showing the letter must leave the delegate with no
    // pets.
    delegate->takePet(m_petID);
    delegate->showHeadLetter(m_petID, true);
    m_frame.check(QStringLiteral("letterNeverSummonsHiddenPet"), delegate->pets().isEmpty());

    // Quiet mode stays on to the end. The break card passes only when no break panel is shown, and
    // finish dismisses any reminder.
    setQuiet(true);
    delegate->showBreakReminder(BreakReminderEvent::started);
    m_frame.check(QStringLiteral("dndSuppressesBreakCard"), delegate->breakPanel() == nullptr);
}

} // namespace pebbo
