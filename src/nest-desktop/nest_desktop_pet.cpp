/*
 * One pet living in its own floating panel on the desktop, drawn by a NestPetCanvas and positioned
 * through a placement helper. The constructor takes its timing from the store's clock and its
 * position from the screens, then shows the first "sit" frame. It registers with the shared
 * NestPetClock, which drives the frames. Store signals and nearly every setter call requestFrame()
 * to wake that clock. Letter, fetch, speech and release-hint state is kept here for the frame
 * code, and close() runs its teardown only once.
 */
#include "nest-desktop/nest_desktop_pet.h"

#include "core/pet_speech.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_clock.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"

#include <cmath>

namespace pebbo {

namespace {

// Returns the main screen's visible frame, or NestPetRules::fallbackFrame when the space names no
// main screen.
QRectF mainVisibleFrame(const ScreenSpace &space)
{
    const auto main = space.mainScreen();
    return main ? main->visibleFrame : NestPetRules::fallbackFrame;
}

} // namespace

NestDesktopPet::NestDesktopPet(NestDecodedPack pack, PetStore *store, std::optional<QPointF> position, double size,
                               QObject *parent)
    : NestDesktopPet(std::move(pack), store, position, size, Options{})
{
    setParent(parent);
}

NestDesktopPet::NestDesktopPet(NestDecodedPack pack, PetStore *store, std::optional<QPointF> position, double size,
                               Options options)
    : m_id(pack.ready.manifest.petId)
    , m_panel(std::make_unique<FloatingPanel>())
    , m_canvas(new NestPetCanvas(m_panel.get()))
    , m_placement(m_panel.get(), m_canvas, QSizeF(300, 390))
    , m_pack(std::move(pack))
    , m_store(store)
    , m_options(std::move(options))
    , m_size(NestPetRules::clampSize(size))
    , m_random(m_options.randomSeed.value_or(std::random_device{}()))
{
    // A store is required, because the constructor reads its clock at once.
    Q_ASSERT(store);
    const Date now = store->clock().now();
    m_lastTime = store->clock().uptime();
    m_actionUptime = m_lastTime;
    // The first wander comes 45 seconds and the first idle 25 seconds after now, on the store's
    // clock.
    m_nextWander = now + 45;
    m_nextIdle = now + 25;
    m_panel->setWindowTitle(name());
    m_canvas->setOwner(this);

    // Without a given position, the pet starts 350 points left of the right edge and 12 from the
    // top of the main visible frame; clamp() then keeps it on screen.
    m_position = position.value_or([this] {
        const QRectF main = mainVisibleFrame(screens());
        return QPointF(main.right() - 350, main.top() + 12);
    }());
    m_placement.setOrigin(m_position);
    clamp();

    // When the manifest has no "sit" animation, value() yields a default NestAnimation.
    const NestAnimation sit = m_pack.ready.manifest.animations.value(QStringLiteral("sit"));
    const qint64 first = sit.frame(0);
    m_canvas->setFrameIndex(first);
    holdFrames(sit, nullptr);
    const Image firstFrame = frame(first);
    holdFrame(firstFrame);
    m_canvas->update(firstFrame, false, sit.displayScale.value_or(1));
    m_placement.apply(true);
    m_panel->show();

    // Whatever the store changes may change what the pet shows or decides.
    for (auto signal : {&PetStore::stateChanged, &PetStore::dueIDsChanged, &PetStore::hintChanged,
                        &PetStore::awakeChanged})
        connect(store, signal, this, &NestDesktopPet::requestFrame);
    // The pet joins the shared clock only after its first frame is shown and the store signals are
    // connected; m_timer is what requestFrame() wakes.
    m_timer = NestPetClock::shared().add(this);
}

NestDesktopPet::~NestDesktopPet()
{
    // A pet freed without close() drops out of the clock at its next frame; make sure one comes.
    if (m_timer && !m_closed)
        m_timer->wake();
}

PetStore *NestDesktopPet::store() const
{
    return m_store;
}

NestPetClock *NestDesktopPet::timer() const
{
    return m_timer;
}

QString NestDesktopPet::name() const
{
    return m_pack.ready.manifest.name;
}

ScreenSpace NestDesktopPet::screens() const
{
    return m_options.screens ? m_options.screens() : ScreenSpace::current();
}

PetSettings NestDesktopPet::settings() const
{
    return m_store ? m_store->settings() : PetSettings{};
}

std::optional<NestAnimation> NestDesktopPet::animation(const QString &name) const
{
    const auto overlay = m_pack.localGaitAnimations.constFind(name);
    if (overlay != m_pack.localGaitAnimations.constEnd())
        return *overlay;
    const auto &animations = m_pack.ready.manifest.animations;
    const auto found = animations.constFind(name);
    if (found != animations.constEnd())
        return *found;
    return std::nullopt;
}

void NestDesktopPet::close()
{
    // A second close() returns here.
    if (m_closed)
        return;
    stopFetch(false, false);
    if (m_letterCard) {
        // The card is moved into a local before closePanel(), so m_letterCard is already empty
        // should closing the panel reach back into this pet.
        const std::shared_ptr<NestPetLetterCard> card = std::move(m_letterCard);
        m_letterCard.reset();
        card->closePanel();
    }
    // m_closed is set before the pet leaves the clock, so any requestFrame() from here on does
    // nothing.
    m_closed = true;
    if (m_timer)
        m_timer->remove(this);
    m_timer = nullptr;
    m_panel->hide();
    m_panel->close();
}

void NestDesktopPet::install(NestDecodedPack pack)
{
    // A running fetch ends as not completed, with restore asked for, before the pack is replaced.
    stopFetch(false, true);
    m_pack = std::move(pack);
    // Frames held for the old pack are dropped, and the canvas forgets its last redraw and shapes,
    // so nothing from the old pack is reused.
    m_heldFrames.clear();
    m_heldFor.clear();
    m_panel->setWindowTitle(name());
    m_canvas->forgetLastRedraw();
    m_canvas->forgetShapes();
    // An action the new pack lacks falls back to "sit".
    if (!m_pack.ready.manifest.animations.contains(m_action))
        perform(QStringLiteral("sit"), false);
    tick();
}

void NestDesktopPet::receiveLetter()
{
    stopFetch(false, true);
    m_letterPending = true;
    perform(QStringLiteral("sit"), false);
    m_envelope = true;
    // The envelope's deadline is 20 seconds after now; without a store, no deadline is set.
    if (m_store)
        m_deadline = m_store->clock().now() + 20;
    requestFrame();
}

void NestDesktopPet::stopFetch(bool completed, bool restore)
{
    // Unless a fetch callback is set there is nothing to stop, and no frame is requested.
    if (!onFetchStop && !onFetchTick)
        return;
    // The stop callback is copied first. Both callbacks are cleared only after it returns, so it
    // is called once.
    const auto stop = onFetchStop;
    if (stop)
        stop(completed, restore);
    onFetchStop = {};
    onFetchTick = {};
    requestFrame();
}

void NestDesktopPet::saySomething()
{
    if (!m_store)
        return;
    clearReleaseHint();
    const PetSpeechSettings speech = settings().speech.value_or(PetSpeechSettings());
    // Visitor phrases are offered only while m_guestUntil is set.
    const std::optional<QStringList> visitor = m_guestUntil ? std::optional<QStringList>(m_guestPhrases) : std::nullopt;
    const QStringList candidates =
        speech.choices(m_pack.ready.manifest.species, m_previousLine, true, visitor);
    std::optional<QString> line;
    if (!candidates.isEmpty())
        line = candidates.at(std::uniform_int_distribution<qsizetype>(0, candidates.size() - 1)(m_random));
    m_spokenLine = line;
    m_previousLine = line;
    m_speechUntil = m_store->clock().uptime() + NestPetRules::speechSeconds(line);
    tick();
}

void NestDesktopPet::react()
{
    QStringList present;
    // Reaction names missing from the pack are skipped; when none is present, the pet sits.
    for (const QString &name : NestPetRules::reactionNames()) {
        if (m_pack.ready.manifest.animations.contains(name))
            present.append(name);
    }
    if (present.isEmpty())
        perform(QStringLiteral("sit"), true);
    else
        perform(present.at(std::uniform_int_distribution<qsizetype>(0, present.size() - 1)(m_random)), true);
    saySomething();
}

void NestDesktopPet::dismissLetter()
{
    if (m_letterCard) {
        const std::shared_ptr<NestPetLetterCard> card = std::move(m_letterCard);
        m_letterCard.reset();
        card->closePanel();
    }
    m_envelope = false;
    tick();
}

void NestDesktopPet::setLetterCard(std::shared_ptr<NestPetLetterCard> card)
{
    m_letterCard = std::move(card);
    requestFrame();
}

QPointF NestDesktopPet::headAnchor() const
{
    const QRectF frame = m_placement.frame();
    const double side = NestPetRules::imageSide(m_size, m_canvas->scale());
    const double frameSize = double(m_pack.ready.manifest.frameSize);
    double top = 0;
    if (const Image image = m_canvas->lastImage()) {
        if (const std::optional<QRectF> bounds = m_pack.opaqueBoundsOf(image.get()))
            top = bounds->y();
    }
    // The vertical position follows the opaque top of the last image. For example, side 200,
    // frameSize 100 and an opaque top at 20 give frame.top() + 5 + 200 × 0.8 = frame.top() + 165.
    // A frameSize of 0 gives frame.top() + 5 + side.
    return QPointF(frame.center().x(), frame.top() + 5 + side * (1 - (frameSize > 0 ? top / frameSize : 0)));
}

void NestDesktopPet::requestFrame()
{
    // A closed pet, or one off the clock, is not woken.
    if (m_closed || !m_timer)
        return;
    m_timer->wake();
}

void NestDesktopPet::setPosition(QPointF position)
{
    m_position = position;
    m_placement.setOrigin(position);
    requestFrame();
}

void NestDesktopPet::setDirection(double direction)
{
    // Any non-negative value, zero included, becomes 1; any negative value becomes -1.
    m_direction = direction < 0 ? -1 : 1;
    requestFrame();
}

void NestDesktopPet::setDestination(std::optional<QPointF> destination)
{
    m_destination = destination;
    requestFrame();
}

void NestDesktopPet::setSize(double size)
{
    m_size = NestPetRules::clampSize(size);
    requestFrame();
}

void NestDesktopPet::setLetterPending(bool pending)
{
    m_letterPending = pending;
    requestFrame();
}

void NestDesktopPet::setSpeaks(bool speaks)
{
    m_speaks = speaks;
    requestFrame();
}

void NestDesktopPet::setCoordinated(bool coordinated)
{
    m_coordinated = coordinated;
    requestFrame();
}

void NestDesktopPet::setPreparingFetch(bool preparing)
{
    m_preparingFetch = preparing;
    requestFrame();
}

void NestDesktopPet::setSuspendedForPlaza(bool suspended)
{
    m_suspendedForPlaza = suspended;
    requestFrame();
}

void NestDesktopPet::setGuestUntil(std::optional<Date> until)
{
    m_guestUntil = until;
    requestFrame();
}

void NestDesktopPet::setGuestPhrases(const QStringList &phrases)
{
    // A change of guest phrases drops the current line, so a line from the old set is not kept.
    if (phrases != m_guestPhrases)
        m_spokenLine.reset();
    m_guestPhrases = phrases;
    requestFrame();
}

void NestDesktopPet::clearSpokenLine()
{
    m_spokenLine.reset();
    requestFrame();
}

void NestDesktopPet::showReleaseHint(const QString &line, double until, std::function<void()> action)
{
    m_releaseHintLine = line;
    m_releaseHintUntil = until;
    m_onReleaseHint = std::move(action);
    requestFrame();
}

void NestDesktopPet::clearReleaseHint()
{
    m_releaseHintLine.reset();
    m_onReleaseHint = {};
    requestFrame();
}

std::function<void()> NestDesktopPet::takeReleaseHintAction()
{
    // An action is returned only while a hint line is shown. Either way, the hint, its action and
    // the spoken line are all cleared.
    std::function<void()> action = m_releaseHintLine ? m_onReleaseHint : std::function<void()>();
    m_releaseHintLine.reset();
    m_onReleaseHint = {};
    m_spokenLine.reset();
    return action;
}

void NestDesktopPet::setOnMotionTick(MotionProbe probe)
{
    m_onMotionTick = std::move(probe);
    requestFrame();
}

void NestDesktopPet::setOnFrameDraw(FrameProbe probe)
{
    m_onFrameDraw = std::move(probe);
    requestFrame();
}

void NestDesktopPet::setOnFramePrepared(FrameProbe probe)
{
    m_onFramePrepared = std::move(probe);
    requestFrame();
}

void NestDesktopPet::setElapsed(double elapsed)
{
    m_elapsed = elapsed;
    // The action's start is moved back so that the time since it equals elapsed.
    if (m_store)
        m_actionUptime = m_store->clock().uptime() - elapsed;
    requestFrame();
}

void NestDesktopPet::setLastTime(double uptime)
{
    // Unlike the other setters, this one requests no frame.
    m_lastTime = uptime;
}

void NestDesktopPet::setDeadline(Date deadline)
{
    m_deadline = deadline;
    requestFrame();
}

void NestDesktopPet::setManualUntil(Date until)
{
    m_manualUntil = until;
    requestFrame();
}

void NestDesktopPet::setEnvelope(bool envelope)
{
    m_envelope = envelope;
    requestFrame();
}

void NestDesktopPet::setSpeechUntil(double uptime)
{
    m_speechUntil = uptime;
    requestFrame();
}

void NestDesktopPet::setSpokenLine(const std::optional<QString> &line)
{
    m_spokenLine = line;
    requestFrame();
}

double NestDesktopPet::randomBetween(double low, double high)
{
    // Equal or reversed bounds, and NaN bounds, return low.
    if (!(high > low))
        return low;
    return std::uniform_real_distribution<double>(low, high)(m_random);
}

} // namespace pebbo
