/*
 * Runs the walk bench on an ordinary launch that has "--bench-walk FILE". A launch observer makes
 * a BenchWalk on the delegate when a store exists. The BenchWalk owns a BenchSpans recorder and a
 * half-second timer that sends any pet that is not already in locomotion walking toward the far
 * edge of its ground. BenchSpans listens to the main event dispatcher's aboutToBlock, records each
 * span of thread processor time, and writes them all to the file as JSON on aboutToQuit.
 */
#include "checks/local/bench_walk.h"

#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "platform/uptime.h"
#include "store/pet_store.h"
#include "store/private_file.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace pebbo {

namespace {

const QString flag = QStringLiteral("--bench-walk");
// A walk that is never meant to end by its clock: the driver turns the dogs round at the edges.
constexpr double walkSeconds = 3600;
// Enough for hours of wake-ups at a few hundred a second; later ones are dropped, not grown into.
constexpr size_t maximumSpans = 4'000'000;

class BenchWalk : public QObject {
public:
    // It is parented to the delegate, and the recorder and the timer are in turn its own children.
    BenchWalk(AppDelegate &delegate, QString file)
        : QObject(&delegate)
        , m_delegate(&delegate)
    {
        new BenchSpans(std::move(file), this);
        // Checking twice a second adds nothing noticeable to the walking dogs' own wake-ups.
        auto *driver = new QTimer(this);
        driver->setInterval(500);
        connect(driver, &QTimer::timeout, this, &BenchWalk::keepWalking);
        driver->start();
        // One call right away starts the dogs without waiting for the first 500 ms timeout.
        keepWalking();
    }

private:
    void keepWalking()
    {
        // The QPointer reads null once the delegate is gone, and the check then does nothing.
        if (!m_delegate)
            return;
        PetStore &store = *m_delegate->store();
        for (DesktopPet *pet : {m_delegate->pet(), m_delegate->dustoPet()}) {
            // A missing pet, or one whose action already counts as locomotion, is left alone, so a
            // walk in progress is never restarted.
            if (!pet || isLocomotion(pet->dog().action()))
                continue;
            const PetID id = pet->dog().id();
            store.perform(PetAction::walk, id, true);
            // The walk's deadline is pushed an hour out, so it does not lapse between the
            // half-second checks.
            pet->dog().setActionUntil(store.clock().now() + walkSeconds);
            const QRectF bounds = pet->movementBounds();
            // A pet left of centre heads for the right edge; any other pet heads for the left
            // edge.
            const double x = pet->origin().x() < bounds.center().x() ? bounds.right() : bounds.left();
            pet->beginMovement(QPointF(x, pet->origin().y()));
        }
    }

    QPointer<AppDelegate> m_delegate;
};

} // namespace

BenchSpans::BenchSpans(QString file, QObject *parent)
    : QObject(parent)
    , m_file(std::move(file))
{
    // Room for 65536 spans is reserved up front, so the early wake-ups do not reallocate.
    m_spans.reserve(1 << 16);
    // This is the starting baseline, so the first span counts only the work done since
    // construction.
    m_threadSeconds = threadSeconds();
    // The direct connection runs the slot at the moment the thread is about to sleep, rather than
    // queueing it for after.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &BenchSpans::aboutToBlock,
                Qt::DirectConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &BenchSpans::write);
}

double BenchSpans::threadSeconds()
{
    timespec now{};
    // This is the calling thread's own processor clock. aboutToBlock runs on the main thread, so
    // these are main-thread seconds.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BenchSpans::aboutToBlock()
{
    const double worked = threadSeconds();
    // Once maximumSpans spans are stored, new ones are dropped, but the baseline below still
    // advances.
    if (m_spans.size() < maximumSpans)
        m_spans.push_back({Uptime::seconds(), worked - m_threadSeconds});
    m_threadSeconds = worked;
}

void BenchSpans::write()
{
    QJsonArray spans;
    for (const Span &span : m_spans)
        spans.append(QJsonArray{span.end, span.seconds});
    try {
        // PrivateFile::write reports failure by throwing. The message goes to stderr and quitting
        // carries on.
        PrivateFile::write(QJsonDocument(QJsonObject{{QStringLiteral("spans"), spans}}).toJson(QJsonDocument::Compact),
                           m_file);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pebbo-pet: the bench record was not written: %s\n", error.what());
    }
}

std::optional<QString> benchWalkFile(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(flag);
    // The flag must come after the program name and be followed by a value. For example, [app,
    // --bench-walk] gives none, and so does a flag at index 0.
    if (at < 1 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments[at + 1];
}

void installBenchWalk(const QStringList &arguments)
{
    const std::optional<QString> file = benchWalkFile(arguments);
    if (!file) {
        // Every launch goes through here, whichever edition it starts.
        if (arguments.indexOf(flag) >= 1)
            std::fputs("pebbo-pet: --bench-walk needs the file to record into\n", stderr);
        return;
    }
    // The path is copied into the observer, which makes a BenchWalk only when the delegate has a
    // store.
    AppDelegate::installLaunchObserver([file = *file](AppDelegate &delegate) {
        if (delegate.store())
            new BenchWalk(delegate, file);
    });
}

} // namespace pebbo
