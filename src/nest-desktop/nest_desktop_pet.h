#pragma once

#include "core/date.h"
#include "core/pet_settings.h"
#include "core/quiet_rest.h"
#include "core/walk_cycle.h"
#include "local/panel_placement.h"
#include "nest-desktop/nest_pet_letter_card.h"
#include "nest-desktop/nest_pet_rules.h"
#include "nest-service/nest_decoded_pack.h"
#include "platform/menu_model.h"
#include "platform/screen_space.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace pebbo {

class FloatingPanel;
class NestPetCanvas;
class NestPetClock;
class PetStore;

// One pet of the nest edition on the desktop: a decoded signed pack drawn in its own transparent
// floating panel, titled with the pet's name. It walks, runs, idles, rests in quiet mode, is dragged and
// clicked, speaks and carries bubbles, a letter mark and the envelope. It keeps no persisted state: the
// application creates it with the account's store, a position and a size, installs its hooks and drops
// it after close(). Everything time-driven happens in tick(), which the shared NestPetClock calls;
// positions are panel origins (lower-left corners) in y-up screen points, and time comes from the
// store's clock. Hooks run inside the frame step or a mouse handler: one that ends the pet must release
// it with deleteLater(), never at once. Main thread only.
class NestDesktopPet : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Repeatable idle, wander, target and speech draws.
        std::optional<quint64> randomSeed;
        // The screens the pet lives on; the application's own when empty.
        std::function<ScreenSpace()> screens;
    };

    NestDesktopPet(NestDecodedPack pack, PetStore *store, std::optional<QPointF> position, double size,
                   Options options = {});
    NestDesktopPet(NestDecodedPack pack, PetStore *store, std::optional<QPointF> position, double size,
                   QObject *parent);
    ~NestDesktopPet() override;

    // ---- Life ----
    // One frame. Also called directly by whoever changed the pet and wants it redrawn now.
    void tick();
    // Ends the pet: its fetch round stops without restoring, its letter card closes, it leaves the clock
    // and its panel closes. Safe to call twice; the object stays readable.
    void close();
    bool isClosed() const { return m_closed; }
    // A newly decoded pack, for an outfit change or a newer revision.
    void install(NestDecodedPack pack);
    // A letter arrived: the big envelope pose for 20 s.
    void receiveLetter();

    // ---- Actions and placement ----
    // Starts the named animation of the pack (the development overlay first); nothing when it has none.
    // `manual` is the user or the application asking: it is reported through onAction, ends play
    // together and a fetch round, and is protected from quiet-mode poses for a while.
    void perform(const QString &name, bool manual);
    // Where a walk or run goes: the point, kept inside the visible frame, or a random place the other way.
    void chooseDestination(std::optional<QPointF> point);
    // Puts the panel back inside the visible frame of its screen.
    void clamp();
    // The visible frame of the screen under the panel's centre, else the main screen's.
    QRectF visibleFrame() const;
    // A line of click speech.
    void saySomething();

    // ---- Letters ----
    // Closes the letter card, lays the envelope down and redraws. Leaves `letterPending` alone.
    void dismissLetter();
    // Just above the top of the visible pet in its current frame, in screen points.
    QPointF headAnchor() const;
    const std::shared_ptr<NestPetLetterCard> &letterCard() const { return m_letterCard; }
    void setLetterCard(std::shared_ptr<NestPetLetterCard> card);

    // ---- The clock ----
    // Asks the clock for a frame soon; every setter does.
    void requestFrame();
    // After each frame: the uptime of the frame this pet needs next, none when nothing is due.
    std::optional<double> planNextFrame();
    NestPetClock *timer() const;

    // ---- Parts and state ----
    const QString &id() const { return m_id; }
    QString name() const;
    FloatingPanel *panel() const { return m_panel.get(); }
    NestPetCanvas *canvas() const { return m_canvas; }
    const NestDecodedPack &pack() const { return m_pack; }
    // The frames held while the current action plays (tests).
    int heldFrames() const { return int(m_heldFrames.size()); }
    PetStore *store() const;
    // The named animation, the development overlay's before the manifest's.
    std::optional<NestAnimation> animation(const QString &name) const;
    const QString &action() const { return m_action; }
    double elapsed() const { return m_elapsed; }
    Date deadline() const { return m_deadline; }
    const QuietRest &quiet() const { return m_quiet; }
    const WalkCycle &cycle() const { return m_cycle; }
    Date manualUntil() const { return m_manualUntil; }
    QPointF position() const { return m_position; }
    void setPosition(QPointF position);
    QRectF panelFrame() const { return m_placement.frame(); }
    std::optional<QPointF> destination() const { return m_destination; }
    void setDestination(std::optional<QPointF> destination);
    double direction() const { return m_direction; }
    // -1 leftward, 1 rightward; the next move sets it from the destination again.
    void setDirection(double direction);
    Date nextWander() const { return m_nextWander; }
    Date nextIdle() const { return m_nextIdle; }
    double size() const { return m_size; }
    void setSize(double size);
    bool envelope() const { return m_envelope; }
    bool letterPending() const { return m_letterPending; }
    void setLetterPending(bool pending);
    bool speaks() const { return m_speaks; }
    void setSpeaks(bool speaks);
    bool coordinated() const { return m_coordinated; }
    void setCoordinated(bool coordinated);
    bool preparingFetch() const { return m_preparingFetch; }
    void setPreparingFetch(bool preparing);
    bool suspendedForPlaza() const { return m_suspendedForPlaza; }
    void setSuspendedForPlaza(bool suspended);
    std::optional<Date> guestUntil() const { return m_guestUntil; }
    void setGuestUntil(std::optional<Date> until);
    const QStringList &guestPhrases() const { return m_guestPhrases; }
    // A different list clears the spoken line, so a visitor never keeps a line of the old phrases.
    void setGuestPhrases(const QStringList &phrases);
    const std::optional<QString> &spokenLine() const { return m_spokenLine; }
    void clearSpokenLine();
    const std::optional<QString> &previousLine() const { return m_previousLine; }
    double speechUntil() const { return m_speechUntil; }
    // A release-notice bubble until the uptime `until`; a click on it runs `action` once.
    void showReleaseHint(const QString &line, double until, std::function<void()> action);
    void clearReleaseHint();
    const std::optional<QString> &releaseHintLine() const { return m_releaseHintLine; }
    double releaseHintUntil() const { return m_releaseHintUntil; }
    bool hasReleaseHintAction() const { return bool(m_onReleaseHint); }

    // ---- Hooks the application installs ----
    // A manual action started (its name).
    std::function<void(const QString &)> onAction;
    // A move ended: arrival or the end of a drag (the panel origin).
    std::function<void(QPointF)> onMove;
    // Builds the right-click menu.
    std::function<MenuModel()> onMenu;
    // A click on the letter mark or the big envelope.
    std::function<void()> onLetter;
    // A click on the reminder badge or bubble.
    std::function<void()> onReminder;
    // The guest's visit time ran out; the pet has closed itself.
    std::function<void()> onExpired;

    // ---- A fetch round borrows the pet ----
    // While set, each frame goes to the round and nothing else of the pet runs.
    std::function<void()> onFetchTick;
    // Ends the round: called by close() (no completion, no restore), install(), receiveLetter() and a
    // manual perform() (no completion, restore). The round clears both hooks; they are cleared after the
    // call in any case. A round that installs its hooks calls requestFrame().
    std::function<void(bool completed, bool restore)> onFetchStop;
    bool hasFetch() const { return bool(onFetchTick); }

    // ---- Probes of the check runs: (uptime, frame index[, position]); a pet with one ticks every frame ----
    using MotionProbe = std::function<void(double, qint64, QPointF)>;
    using FrameProbe = std::function<void(double, qint64)>;
    void setOnMotionTick(MotionProbe probe);
    void setOnFrameDraw(FrameProbe probe);
    void setOnFramePrepared(FrameProbe probe);
    const FrameProbe &onFrameDraw() const { return m_onFrameDraw; }
    bool hasProbes() const { return m_onMotionTick || m_onFrameDraw || m_onFramePrepared; }

    // ---- Check runs put a chosen picture on screen and hold poses ----
    // The pose time of the current action; the action counts as begun that long ago, so the next frame
    // shows the picture of that moment.
    void setElapsed(double elapsed);
    // The uptime of the last frame: set to now, the next tick adds no time.
    void setLastTime(double uptime);
    void setDeadline(Date deadline);
    void setManualUntil(Date until);
    void setEnvelope(bool envelope);
    void setSpeechUntil(double uptime);
    // A line of click speech the run chose, shown until speechUntil().
    void setSpokenLine(const std::optional<QString> &line);

private:
    friend class NestPetCanvas;

    PetSettings settings() const;
    void stopFetch(bool completed, bool restore);
    bool gate(double uptime, double &dt);
    void rest(Date now);
    void move(double dt, Date now);
    void decide(Date now);
    void drawFrame(double uptime);
    // Frame `index` of the pack, or nullptr outside it.
    Image frame(qint64 index) const;
    void holdFrames(const NestAnimation &anim, const NestFrameList *strip);
    void holdFrame(const Image &image);
    std::optional<double> walkSpeed() const;
    std::optional<double> nextWake(double uptime, Date now) const;
    // A click on the body (the canvas calls it): a reaction and a line of speech.
    void react();
    void movePanel(QPointF origin) { m_placement.setOrigin(origin); }
    QPointF panelOrigin() const { return m_placement.origin(); }
    std::function<void()> takeReleaseHintAction();
    double randomBetween(double low, double high);
    ScreenSpace screens() const;

    QString m_id;
    std::unique_ptr<FloatingPanel> m_panel;
    NestPetCanvas *m_canvas = nullptr;
    PanelPlacement m_placement;
    NestDecodedPack m_pack;
    // The frames of the current action drawn so far (of its left strip while it moves left), and what for.
    std::vector<Image> m_heldFrames;
    QString m_heldFor;
    QPointer<PetStore> m_store;
    Options m_options;
    QString m_action = QStringLiteral("sit");
    double m_elapsed = 0;
    // The uptime the current action began; its pictures never run ahead of it.
    double m_actionUptime = 0;
    Date m_deadline = NestPetRules::distantFuture;
    QuietRest m_quiet;
    WalkCycle m_cycle;
    Date m_manualUntil = NestPetRules::distantPast;
    QPointer<NestPetClock> m_timer;
    double m_lastTime = 0;
    // How long the pet planned to sleep after its last frame (0 when it planned no frame).
    double m_plannedInterval = 0;
    QPointF m_position;
    std::optional<QPointF> m_destination;
    double m_direction = 1;
    Date m_nextWander;
    Date m_nextIdle;
    double m_size = 200;
    bool m_envelope = false;
    bool m_letterPending = false;
    bool m_speaks = false;
    bool m_coordinated = false;
    bool m_preparingFetch = false;
    bool m_suspendedForPlaza = false;
    std::shared_ptr<NestPetLetterCard> m_letterCard;
    std::optional<Date> m_guestUntil;
    QStringList m_guestPhrases;
    std::optional<QString> m_spokenLine;
    std::optional<QString> m_previousLine;
    std::optional<QString> m_releaseHintLine;
    double m_releaseHintUntil = 0;
    std::function<void()> m_onReleaseHint;
    double m_speechUntil = 0;
    MotionProbe m_onMotionTick;
    FrameProbe m_onFrameDraw;
    FrameProbe m_onFramePrepared;
    bool m_closed = false;
    bool m_inTick = false;
    bool m_redrawAfterTick = false;
    std::mt19937_64 m_random;
};

} // namespace pebbo
