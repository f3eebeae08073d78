// The art run after a pet's last outfit: its speech, gait sampling, species menu, daily actions and
// envelope.
#include "checks/nest/art_check_run.h"

#include "checks/nest/art_statistics.h"
#include "checks/nest/pet_speech_check.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_clock.h"
#include "nest-desktop/nest_pet_rules.h"
#include "platform/uptime.h"

#include <QSet>

namespace pebbo {

// Runs the speech checks, then, unless the options rule out gait, samples walk and run leftwards
// then rightwards, then checks the species menu and the daily actions, and ends on the envelope.
// Every await is followed by a test that the pet and delegate still exist.
Task<> ArtCheckRun::epilogue(FixturePet fixturePet)
{
    QPointer<NestDesktopPet> shown = pet(fixturePet.id);
    if (!shown)
        co_return;
    const QMap<QString, bool> speech = PetSpeechCheck::run(*m_frame.delegate(), *shown, m_frame.folder());
    // Each speech result becomes its own check named "<directory>-speech-<name>".
    for (auto it = speech.begin(); it != speech.end(); ++it)
        m_frame.check(fixturePet.directory + QStringLiteral("-speech-") + it.key(), it.value());

    if (m_options.samplesGait()) {
        for (const QString &gait : {QStringLiteral("walk"), QStringLiteral("run")}) {
            for (const double direction : {-1.0, 1.0}) {
                Task<> sampling = sampleGait(shown, fixturePet.directory, gait, direction);
                co_await std::move(sampling);
                if (!shown || !alive())
                    co_return;
            }
        }
    }
    checkSpeciesMenu(fixturePet);
    Task<> acting = checkDailyActions(shown, fixturePet.directory);
    co_await std::move(acting);
    if (!shown || !alive())
        co_return;

    // A received letter is ticked in and captured, then manual control and the envelope are
    // cleared and the pet sits again.
    shown->receiveLetter();
    shown->tick();
    captureFrame(*shown, fixturePet.directory + QStringLiteral("-envelope"));
    shown->setManualUntil(NestPetRules::distantPast);
    shown->setEnvelope(false);
    shown->perform(QStringLiteral("sit"), false);
}

// Starts the pet 150 px left of centre and sends it 250 px in the given direction and 60 px down,
// then samples 90 steps of about 1/60 s each (about 1.5 s), recording real intervals and each
// distinct image object; frames at steps 10, 30, 50 and 70 are captured under a key like
// "<directory>-walk-left".
Task<> ArtCheckRun::sampleGait(NestDesktopPet *target, QString directory, QString gait, double direction)
{
    const QPointer<NestDesktopPet> shown(target);
    const QString key = QStringList{directory, gait, direction < 0 ? QStringLiteral("left") : QStringLiteral("right")}
                            .join(QLatin1Char('-'));
    const QRectF visible = shown->visibleFrame();
    shown->setPosition(QPointF(visible.center().x() - 150, visible.y() + 40));
    shown->clamp();
    shown->perform(gait, true);
    shown->chooseDestination(shown->position() + QPointF(250 * direction, 60));
    const QPointF start = shown->position();

    // Counting distinct image addresses gives how many different frames the canvas drew during the
    // walk.
    QSet<const QImage *> images;
    QList<double> intervals;
    double last = Uptime::seconds();
    for (int step = 0; step < 90; ++step) {
        Task<> pausing = NestRunFrame::pause(0.0167);
        co_await std::move(pausing);
        if (!shown || !alive())
            co_return;
        const double now = Uptime::seconds();
        intervals.append(now - last);
        last = now;
        if (const Image image = shown->canvas()->lastImage())
            images.insert(image.get());
        if (step == 10 || step == 30 || step == 50 || step == 70)
            captureFrame(*shown, key + QStringLiteral("-sample-") + QString::number(step));
    }
    const NestAnimation animation = shown->pack().ready.manifest.animations.value(gait);
    ArtStatistics::GaitLeg leg = ArtStatistics::gaitLeg(images.size(), intervals, start, shown->position(), direction,
                                                        ArtStatistics::requiredGaitImages(animation));
    leg.timerValid = shown->timer() && shown->timer()->isValid();
    // Registered means the application's pet table still maps this id to this same object.
    leg.registered = pet(shown->id()) == shown.data();
    m_frame.check(key, leg.passed);
    m_frame.section(QStringLiteral("metrics")).insert(key, leg.toJson());
}

void ArtCheckRun::checkSpeciesMenu(const FixturePet &fixturePet)
{
    const QStringList titles = ArtStatistics::itemTitles(m_frame.delegate()->petMenu(fixturePet.id));
    m_frame.check(fixturePet.directory + QStringLiteral("-speciesMenu"),
                  ArtStatistics::speciesMenuOffers(fixturePet.directory, titles));
}

// Performs each epilogue action the pet's manifest has and, 0.1 s later, checks that the pet's
// current action is that one, under the key "<directory>-<action>".
Task<> ArtCheckRun::checkDailyActions(NestDesktopPet *target, QString directory)
{
    const QPointer<NestDesktopPet> shown(target);
    for (const QString &action : epilogueActions()) {
        if (!shown->pack().ready.manifest.animations.contains(action))
            continue;
        shown->perform(action, true);
        Task<> pausing = NestRunFrame::pause(0.1);
        co_await std::move(pausing);
        if (!shown || !alive())
            co_return;
        m_frame.check(directory + QLatin1Char('-') + action, shown->action() == action);
    }
}

} // namespace pebbo
