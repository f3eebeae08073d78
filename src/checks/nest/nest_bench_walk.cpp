#include "checks/nest/nest_bench_walk.h"

#include "checks/local/bench_walk.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_rules.h"
#include "store/pet_store.h"

#include <QPointer>
#include <QTimer>

namespace pebbo {

namespace {

const QString walk = QStringLiteral("walk");
// A walk that is never meant to end by its clock: the driver turns the pets round at the edges.
constexpr double walkSeconds = 3600;
// Further than any screen: the pet clamps it to the edge of the ground it may walk on.
constexpr double farAway = 1e6;

class NestBenchWalk : public QObject {
public:
    NestBenchWalk(NestAppDelegate &delegate, QString file)
        : QObject(&delegate)
        , m_delegate(&delegate)
    {
        new BenchSpans(std::move(file), this);
        // Checking twice a second adds nothing noticeable to the walking pets' own wake-ups.
        auto *driver = new QTimer(this);
        driver->setInterval(500);
        connect(driver, &QTimer::timeout, this, [this] {
            if (m_delegate)
                keepNestPetsWalking(*m_delegate);
        });
        driver->start();
    }

private:
    QPointer<NestAppDelegate> m_delegate;
};

} // namespace

void keepNestPetsWalking(NestAppDelegate &delegate)
{
    for (NestDesktopPet *pet : delegate.pets()) {
        if (!pet || pet->isClosed() || pet->hasFetch() || pet->suspendedForPlaza() || pet->canvas()->dragging())
            continue;
        if (NestPetRules::isLocomotion(pet->action()) && pet->destination())
            continue;
        PetStore *store = pet->store();
        if (!store || !pet->animation(walk))
            continue;
        pet->perform(walk, false);
        pet->setDeadline(store->clock().now() + walkSeconds);
        const bool rightward = pet->position().x() + pet->panelFrame().width() / 2 < pet->visibleFrame().center().x();
        pet->chooseDestination(QPointF(rightward ? farAway : -farAway, pet->position().y()));
    }
}

void installNestBenchWalk(const QStringList &arguments)
{
    const std::optional<QString> file = benchWalkFile(arguments);
    if (!file)
        return;
    NestAppDelegate::installLaunchObserver([file = *file](NestAppDelegate &delegate) {
        if (delegate.launched() && !delegate.smoke())
            new NestBenchWalk(delegate, file);
    });
}

} // namespace pebbo
