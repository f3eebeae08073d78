/*
 * Checks the two-dog household on the live store, both desktop pets and pair play, in one
 * synchronous pass. startFamilyRun runs it half a second after launch when a smoke folder is set.
 * FamilyRun::run then calls its steps in a fixed order, and each step leaves display, settings,
 * reminders and poses that the next relies on; for example, walking() turns off the DND that
 * quietMode() turned on. Checks and captures go through LocalCheckRun into the folder, ending with
 * family-results.txt. FamilyRunRules holds the plain helpers that the checks use.
 */
#include "checks/local/family_run.h"

#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"

#include "core/local_state.h"
#include "core/note.h"
#include "core/pet_family.h"
#include "core/reminder.h"
#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "local/pair_play.h"
#include "local/pet_canvas.h"
#include "platform/floating_panel.h"
#include "store/dusto_art.h"
#include "store/pet_runtime.h"
#include "store/pet_store.h"
#include "store/private_file.h"

#include <QDir>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace pebbo {

namespace FamilyRunRules {

// Counts the sleeping samples and the changes between neighbouring samples. For example, [sit,
// sleep, sleep, sit] gives 2 sleeps and 2 changes, and an empty list gives zeros.
RestPattern restPattern(const QList<PetAction> &samples)
{
    RestPattern pattern;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (samples[i] == PetAction::sleep)
            ++pattern.sleeps;
        if (i > 0 && samples[i] != samples[i - 1])
            ++pattern.changes;
    }
    return pattern;
}

// Clears the quiet-rest state and any action deadline, then steps the runtime once per simulated
// second from start and records the action after each step.
RestPattern sampleQuietRest(PetRuntime &runtime, Date start, int seconds)
{
    runtime.quietRest().reset();
    runtime.setActionUntil(std::nullopt);
    QList<PetAction> samples;
    samples.reserve(seconds);
    for (int i = 0; i < seconds; ++i) {
        runtime.step(start + double(i), true, true);
        samples << runtime.action();
    }
    return restPattern(samples);
}

// True only when the move has the same sign as the offset on both axes. A zero change on either
// axis fails.
bool movedTowards(QPointF offset, QPointF start, QPointF end)
{
    return offset.x() * (end.x() - start.x()) > 0 && offset.y() * (end.y() - start.y()) > 0;
}

// The name is "dusto-", then the outfit id, a dash, the action's raw value and ".png".
QString frameReviewCapture(const QString &outfitID, PetAction action)
{
    return QStringLiteral("dusto-") + outfitID + QLatin1Char('-') + rawValue(action) + QStringLiteral(".png");
}

} // namespace FamilyRunRules

namespace {

using namespace FamilyRunRules;

// 0001-01-01 00:00:00 UTC: earlier than any time the program meets.
constexpr Date distantPast(-63114076800.0);

// The two-dog household checked end to end on the live objects, in one go: nothing else runs on the
// main thread until it ends the process, so the delayed saves wait and only the explicit save counts.
class FamilyRun {
public:
    // Holds references into the delegate's store, both pets and pair play. The delegate must have
    // all of them, and they must outlive the run.
    FamilyRun(AppDelegate &delegate, QString folder)
        : m_run(delegate, std::move(folder))
        , m_store(*delegate.store())
        , m_pebbo(*delegate.pet())
        , m_dusto(*delegate.dustoPet())
        , m_pair(*delegate.pairPlay())
    {
    }

    void run()
    {
        setUp();
        displayChoices();
        independentPets();
        quietMode();
        walking();
        dragAndHide();
        persistence();
        pairOuting();
        frameReview();
        captureHome();
        m_run.writeText(QStringLiteral("family-results.txt"));
        LocalCheckRun::end(m_run.passed());
    }

private:
    Date now() { return m_store.clock().now(); }

    // Each call edits the store's settings through one function.
    void settings(const std::function<void(PetSettings &)> &change) { m_store.updateSettings(change); }

    void setReminders(const QList<Reminder> &reminders)
    {
        m_store.updateState([&reminders](LocalState &state) { state.reminders = reminders; });
    }

    // A frame step of each pet, and its canvas laid out for what it shows now.
    void tickBoth()
    {
        for (DesktopPet *pet : {&m_pebbo, &m_dusto}) {
            pet->tick();
            pet->canvas()->redrawIfChanged();
        }
    }

    // The run starts with only Pebbo shown and selected, and Dusto at size 180. The note and a
    // reminder due a second ago are kept as fields so that persistence() can compare them with
    // what was saved.
    void setUp()
    {
        m_run.takeOverTimers(true, true);
        m_run.resetState();
        settings([](PetSettings &s) { s.health = false; });
        settings([](PetSettings &s) { s.idleBehavior = false; });
        settings([](PetSettings &s) { s.wander = false; });
        PetFamily family;
        family.display = PetDisplay::pebbo;
        family.selected = PetID::pebbo;
        family.dusto = DustoSettings{180, QStringLiteral("natural"), std::nullopt, std::nullopt};
        m_store.setFamily(family);

        const Date made = now();
        m_note = Note(QStringLiteral("FAMILY_ISOLATED_NOTE"), made);
        m_reminder = Reminder(QStringLiteral("FAMILY_ISOLATED_REMINDER"), made - 1.0, RepeatRule::once);
        m_store.updateState([this](LocalState &state) { state.notes = {m_note}; });
        setReminders({m_reminder});
    }

    void displayChoices()
    {
        // With the setUp reminder due, each display choice must show the panels that dogs(display)
        // lists, have exactly one dog speaking, show exactly one bubble, and keep the selected dog
        // among those shown.
        m_run.check(QStringLiteral("complete Dusto wardrobe"), DustoArt::shared().isComplete());
        for (const PetDisplay display : allCases<PetDisplay>()) {
            m_store.chooseDisplay(display);
            m_store.recalculateDue(now());
            tickBoth();
            const QList<PetID> &shown = dogs(display);
            const QString name = rawValue(display);
            m_run.check(name + QStringLiteral(" panel visibility"),
                        m_pebbo.panel()->isVisible() == shown.contains(PetID::pebbo) &&
                            m_dusto.panel()->isVisible() == shown.contains(PetID::dusto));
            int speakers = 0;
            for (const PetID id : allCases<PetID>())
                speakers += m_store.speaks(id) ? 1 : 0;
            m_run.check(name + QStringLiteral(" exactly one reminder speaker"), speakers == 1);
            const int bubbles = int(!m_pebbo.canvas()->bubbleRect().isEmpty()) +
                                int(!m_dusto.canvas()->bubbleRect().isEmpty());
            m_run.check(name + QStringLiteral(" one actual bubble"), bubbles == 1);
            m_run.check(name + QStringLiteral(" selection stays visible"),
                        shown.contains(m_store.selectedDog()));
        }
    }

    void independentPets()
    {
        m_store.chooseDisplay(PetDisplay::both);
        m_store.chooseDog(PetID::dusto);
        // The check below expects Dusto's outfit at index 1 to be "bluebow" and Pebbo's at index 5
        // to be "strawberry".
        m_store.select(DustoSettings::outfits().at(1), PetID::dusto);
        m_store.select(Outfit::defaults().at(5), PetID::pebbo);
        m_run.check(QStringLiteral("independent costumes"),
                    m_store.outfit().id == QLatin1String("strawberry") &&
                        m_store.outfit(PetID::dusto).id == QLatin1String("bluebow"));
        // Making Dusto the active dog must leave Pebbo as the only reminder speaker.
        m_run.check(QStringLiteral("changing active dog does not duplicate reminder"),
                    m_store.speaks(PetID::pebbo) && !m_store.speaks(PetID::dusto));

        // Resizing Dusto to 140 must leave Pebbo's own size at 180.
        m_store.setSize(140, PetID::dusto);
        m_run.check(QStringLiteral("independent sizes"),
                    m_store.state().settings.size == 180 && m_store.family().dusto.size == 140);
        // Dusto's position goes into the family record, and Pebbo's settings must still hold no x.
        m_store.setPosition(QPointF(100, 120), PetID::dusto);
        const std::optional<double> dustoX = m_store.family().dusto.positionX;
        m_run.check(QStringLiteral("independent positions"),
                    !m_store.state().settings.positionX && dustoX && *dustoX == 100);

        m_store.perform(PetAction::lie, PetID::pebbo, true);
        m_store.perform(PetAction::toy, PetID::dusto, true);
        m_run.check(QStringLiteral("Dusto toy does not change Pebbo"),
                    m_store.action() == PetAction::lie && m_store.dusto().action() == PetAction::toy);
        m_store.perform(PetAction::paw, PetID::dusto, true);
        m_run.check(QStringLiteral("Dusto pawing supported"), m_store.dusto().action() == PetAction::paw);
        // Pebbo is asked to play with the toy, an action not in its list. Its lie must stand.
        m_store.perform(PetAction::toy, PetID::pebbo, true);
        m_run.check(QStringLiteral("Pebbo does not expose missing Dusto actions"),
                    m_store.action() == PetAction::lie && !actions(PetID::pebbo).contains(PetAction::toy));
    }

    void quietMode()
    {
        m_t0 = now();
        // Ten seconds later, Dusto's timed paw must have ended, back to sit with no deadline.
        m_store.step(m_t0 + 10.0);
        m_run.check(QStringLiteral("short action stops"),
                    m_store.dusto().action() == PetAction::sit && !m_store.dusto().actionUntil());

        // Turning DND on with a due reminder must show one badge across both canvases.
        m_store.toggleDND();
        tickBoth();
        const int badges =
            int(!m_pebbo.canvas()->badgeRect().isEmpty()) + int(!m_dusto.canvas()->badgeRect().isEmpty());
        m_run.check(QStringLiteral("DND one actual badge"), badges == 1);

        for (const PetID id : allCases<PetID>()) {
            // 900 simulated seconds per dog must give 720 sleeping samples (80%) and exactly one
            // change, meaning one long sleeping block and one 180-second block of another action.
            const RestPattern pattern = sampleQuietRest(m_store.runtime(id), m_t0, 900);
            m_run.check(rawValue(id) + QStringLiteral(" DND 80/20 long blocks"),
                        pattern == RestPattern{720, 1});
        }
    }

    void walking()
    {
        // DND is turned off again and the reminders cleared, so nothing interrupts the walks.
        m_store.toggleDND();
        setReminders({});
        m_store.recalculateDue(now());
        m_store.setSize(180, PetID::dusto);
        const QRectF bounds = m_dusto.movementBounds();
        // Dusto walks twice from the centre of its bounds, once by (100, 80) and once by the
        // opposite offset.
        for (const QPointF offset : {QPointF(100, 80), QPointF(-100, -80)}) {
            m_dusto.setOrigin(bounds.center());
            const QPointF start = m_dusto.origin();
            m_store.perform(PetAction::walk, PetID::dusto, true);
            m_dusto.beginMovement(start + offset);
            // Each frame moves exactly a sixtieth of a second of walking, however long it really took.
            for (int frame = 0; frame < 60; ++frame) {
                // Setting the last motion time a sixtieth of a second back makes each tick see
                // exactly that much elapsed time.
                m_dusto.setLastMotionTime(m_store.clock().uptime() - 1.0 / 60);
                m_dusto.tick();
            }
            const QPointF end = m_dusto.origin();
            const QString x = checkNumber(offset.x());
            m_run.check(QStringLiteral("Dusto diagonal ") + x, movedTowards(offset, start, end));
            // The canvas must be mirrored exactly when the walk heads toward negative x.
            m_run.check(QStringLiteral("Dusto facing ") + x, m_dusto.canvas()->mirror() == (offset.x() < 0));
        }
    }

    void dragAndHide()
    {
        // Dragging must drop the walk back to sit and clear the destination.
        m_dusto.dragged();
        m_run.check(QStringLiteral("Dusto drag cancels gait"),
                    m_store.dusto().action() == PetAction::sit && !m_dusto.destination());
        // Showing only Pebbo hides Dusto, and the next tick must leave Dusto with no destination.
        m_store.chooseDisplay(PetDisplay::pebbo);
        m_dusto.tick();
        m_run.check(QStringLiteral("hiding Dusto clears movement"),
                    !m_dusto.panel()->isVisible() && !m_dusto.destination());
    }

    void persistence()
    {
        m_store.chooseDisplay(PetDisplay::both);
        m_store.chooseDog(PetID::dusto);
        setReminders({m_reminder});
        m_store.save();
        std::optional<LocalState> saved;
        const QString path = QDir(m_store.root()).filePath(QStringLiteral("personal.json"));
        // personal.json is read straight from disk, up to the store's size limit. A missing file
        // or a decode exception leaves saved empty, which records one failing check.
        if (const std::optional<QByteArray> bytes = PrivateFile::read(path, PetStore::maximumFileBytes)) {
            try {
                saved = LocalState::decode(*bytes);
            } catch (const std::exception &) {
            }
        }
        if (!saved) {
            m_run.check(QStringLiteral("family persistence"), false);
            return;
        }
        // The saved family must equal the live one, and the saved notes and reminders must be
        // exactly the single ones made in setUp.
        m_run.check(QStringLiteral("family persists with private data intact"),
                    saved->family == m_store.family() && saved->notes == QList<Note>{m_note} &&
                        saved->reminders == QList<Reminder>{m_reminder});
    }

    bool bothAct(PetAction action)
    {
        return m_store.pebbo().action() == action && m_store.dusto().action() == action;
    }
    void sitBoth()
    {
        m_store.perform(PetAction::sit, PetID::pebbo, true);
        m_store.perform(PetAction::sit, PetID::dusto, true);
    }

    void pairOuting()
    {
        setReminders({});
        m_store.recalculateDue(now());
        m_store.showHint(std::nullopt);
        // Bottom-only is on with a 1200-point wander width. The dogs are placed 250 points apart,
        // 10 points above the frame's lowest edge, and each is anchored at its starting x.
        settings([](PetSettings &s) { s.bottomOnly = true; });
        settings([](PetSettings &s) { s.wanderWidth = 1200; });
        const QRectF frame = m_pebbo.visibleFrame();
        m_pebbo.setOrigin(QPointF(frame.center().x() - 200, frame.top() + 10));
        m_dusto.setOrigin(QPointF(frame.center().x() + 50, frame.top() + 10));
        for (DesktopPet *pet : {&m_pebbo, &m_dusto})
            pet->setAnchorX(pet->origin().x());

        manualOuting();
        blockedOutings();
        automaticOuting();
        cancelledOutings();
        // Any outing still running at the end is cancelled.
        m_pair.cancel(now());
    }

    void manualOuting()
    {
        sitBoth();
        m_pair.start(now(), false);
        const auto pebboTarget = m_pebbo.destination();
        const auto dustoTarget = m_dusto.destination();
        m_run.check(QStringLiteral("pair outing works with bottom-only and auto-walk off"),
                    bothAct(PetAction::walk) && pebboTarget && dustoTarget);
        if (pebboTarget && dustoTarget)
            m_run.check(QStringLiteral("pair targets leave room between dogs"),
                        dustoTarget->y() == pebboTarget->y() && dustoTarget->x() - pebboTarget->x() >= 160);
    }

    void blockedOutings()
    {
        // With DND on, starting an outing must leave neither dog in locomotion. DND is then turned
        // off again.
        m_store.toggleDND();
        m_pair.start(now(), false);
        m_run.check(QStringLiteral("DND blocks pair outing"),
                    !isLocomotion(m_store.pebbo().action()) && !isLocomotion(m_store.dusto().action()));
        m_store.toggleDND();

        setReminders({m_reminder});
        m_store.recalculateDue(now());
        m_run.check(QStringLiteral("due reminder blocks pair outing"), !m_pair.available());
        setReminders({});
        m_store.recalculateDue(now());

        m_store.chooseDisplay(PetDisplay::dusto);
        m_run.check(QStringLiteral("single dog blocks pair outing"), !m_pair.available());

        m_store.chooseDisplay(PetDisplay::both);
        settings([](PetSettings &s) { s.idleBehavior = false; });
        settings([](PetSettings &s) { s.wander = true; });
        sitBoth();
        // Moving the next automatic outing into the past lets step() start one now if allowed.
        // With idle behaviour off it must not start, even with wander on.
        m_pair.setNext(distantPast);
        m_pair.step(now());
        m_run.check(QStringLiteral("automatic pair outing respects idle off"), bothAct(PetAction::sit));
    }

    void automaticOuting()
    {
        settings([](PetSettings &s) { s.wander = false; });
        settings([](PetSettings &s) { s.idleBehavior = true; });
        settings([](PetSettings &s) { s.pairPlay = true; });
        // With idle behaviour and pair play on, the past-due outing must start in the approach
        // phase even though wander is off.
        m_pair.setNext(distantPast);
        const Date t1 = now();
        m_pair.step(t1);
        m_run.check(QStringLiteral("auto play starts even with auto wander off"),
                    m_pair.phase() == PairPlay::Phase::approach && m_store.pairPlaying());

        using P = PairPlay::Phase;
        struct Row {
            double seconds;
            P phase;
            PetAction action;
        };
        // The timeline from t1: invite with stretch by 30 s, chase with run by 35 s, greet with
        // wave by 45 s and rest with lie by 50 s. The session must be back to waiting by 55 s.
        for (const Row &row : {Row{30, P::invite, PetAction::stretch}, Row{35, P::chase, PetAction::run},
                               Row{45, P::greet, PetAction::wave}, Row{50, P::rest, PetAction::lie}}) {
            m_pair.step(t1 + row.seconds);
            m_run.check(QStringLiteral("pair progresses to ") + rawValue(row.phase),
                        m_pair.phase() == row.phase && bothAct(row.action));
            if (row.phase != P::invite)
                continue;
            // During the invitation, stepping Pebbo alone 90 seconds ahead must not replace the
            // shared stretch.
            m_store.pebbo().step(t1 + 90.0, false, true);
            m_run.check(QStringLiteral("independent idle cannot interrupt shared invitation"),
                        m_store.pebbo().action() == PetAction::stretch);
        }

        m_pair.step(t1 + 55.0);
        m_run.check(QStringLiteral("pair session finishes and releases clocks"),
                    m_pair.phase() == P::waiting && !m_store.pairPlaying() &&
                        !m_store.pebbo().coordinated() && !m_store.dusto().coordinated());
    }

    void cancelledOutings()
    {
        m_pair.start(now(), false);
        // A belly action on Dusto must end the outing, keep the belly, and clear Pebbo's target.
        m_store.perform(PetAction::belly, PetID::dusto, true);
        m_run.check(QStringLiteral("manual action cancels pair without overriding user"),
                    m_pair.phase() == PairPlay::Phase::waiting &&
                        m_store.dusto().action() == PetAction::belly && !m_pebbo.destination());

        m_pair.start(now(), false);
        // Dragging Dusto ends the outing at the next step. The drag flag is cleared afterward so
        // the later outings can run.
        m_dusto.canvas()->setDragging(true);
        m_pair.step(now());
        m_run.check(QStringLiteral("drag cancels pair"),
                    !m_store.pairPlaying() && !m_pebbo.destination() && !m_dusto.destination());
        m_dusto.canvas()->setDragging(false);

        m_pair.start(now(), false);
        // A reminder falling due mid-outing must end it at the next step.
        setReminders({m_reminder});
        m_store.recalculateDue(now());
        m_pair.step(now());
        m_run.check(QStringLiteral("due reminder interrupts active play"),
                    !m_store.pairPlaying() && m_pair.phase() == PairPlay::Phase::waiting);

        setReminders({});
        m_store.recalculateDue(now());
        // With pair play off, a past-due automatic invitation must not start an outing, but a
        // manual start still must.
        settings([](PetSettings &s) { s.pairPlay = false; });
        m_pair.setNext(distantPast);
        sitBoth();
        m_pair.step(now());
        m_run.check(QStringLiteral("auto play preference stops automatic invitations"),
                    !m_store.pairPlaying());

        m_pair.start(now(), false);
        m_run.check(QStringLiteral("manual invitation works when automatic play is off"),
                    m_store.pairPlaying());
    }

    void frameReview()
    {
        // Idle behaviour is turned off, so no idle action replaces the performed one before its
        // capture.
        settings([](PetSettings &s) { s.idleBehavior = false; });
        PetCanvas &canvas = *m_dusto.canvas();
        for (const Outfit &outfit : DustoSettings::outfits()) {
            m_store.select(outfit, PetID::dusto);
            for (const PetAction action : actions(PetID::dusto)) {
                m_store.perform(action, PetID::dusto, true);
                // The frame in the middle of a timed action.
                m_store.dusto().animation().setPoseTime(duration(action) / 2);
                m_dusto.tick();
                canvas.redrawIfChanged();
                const Image image = canvas.lastImage();
                // A missing cell comes back as the blank frame: nothing a person could see.
                const bool drawn =
                    image && !image->isNull() && image != DustoArt::blank() && !canvas.lastPixels().isNull();
                m_run.check(QStringLiteral("Dusto ") + outfit.id + QLatin1Char(' ') + rawValue(action) +
                                QStringLiteral(" draws"),
                            drawn);
                m_run.capture(&canvas, frameReviewCapture(outfit.id, action));
            }
        }
    }

    void captureHome()
    {
        // Both dogs sit, Dusto wears its first outfit, and the home page is selected. The window
        // is then shown and laid out before the capture.
        m_store.perform(PetAction::sit, PetID::pebbo, true);
        m_store.perform(PetAction::sit, PetID::dusto, true);
        m_store.select(DustoSettings::outfits().at(0), PetID::dusto);
        m_store.setSelectedPage(QStringLiteral("home"));
        QMainWindow *window = m_run.delegate().mainWindow();
        window->show();
        window->raise();
        window->activateWindow();
        LocalCheckRun::layOut(window);
        m_run.capture(LocalCheckRun::contentView(window), QStringLiteral("family-home.png"));
    }

    LocalCheckRun m_run;
    PetStore &m_store;
    DesktopPet &m_pebbo;
    DesktopPet &m_dusto;
    PairPlay &m_pair;
    Note m_note;
    Reminder m_reminder;
    Date m_t0;
};

} // namespace

void startFamilyRun(AppDelegate &delegate)
{
    // Without a smoke folder nothing runs.
    const std::optional<QString> folder = delegate.smokeDirectory();
    if (!folder)
        return;
    // The run starts half a second later, and only if the delegate still exists. The FamilyRun is
    // a temporary that lives for the whole synchronous run.
    QTimer::singleShot(500, &delegate, [target = QPointer<AppDelegate>(&delegate), folder = *folder] {
        if (target)
            FamilyRun(*target, folder).run();
    });
}

} // namespace pebbo
