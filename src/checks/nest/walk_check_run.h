#pragma once

#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_run_frame.h"
#include "checks/nest/walk_leg.h"
#include "platform/task.h"

#include <QJsonArray>
#include <QPointer>
#include <QString>

#include <memory>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
class PetStore;

// The walk timing run: one fixture pet in the "strawberry" outfit with its left strips walks 6.3 s to
// the left and 6.3 s to the right on the shared frame clock, and the run reports how regularly it was
// drawn and moved, in "walk-timing.json". It judges nothing; a fault writes "walk-error.txt" instead.
class WalkCheckRun {
public:
    struct Leg {
        double direction = 1;
        double startX = 0;
        double destinationX = 0;
    };
    static const QList<Leg> &legs();
    static constexpr double legSeconds = 6.3;
    static inline const QString outfit = QStringLiteral("strawberry");
    static inline const QString petFolder = QStringLiteral("pebbo");
    static inline const QString leftWalkFile = QStringLiteral("strawberry-walk-left.png");
    static inline const QString leftRunFile = QStringLiteral("strawberry-run-left.png");

    // The id of the first fixture pet whose directory is "pebbo"; `invalid` when there is none or it
    // has no id.
    static QString petID(const NestFixture &fixture);

    // Starts the run on the launched delegate; a failed guard leaves the application running.
    static void start(NestAppDelegate &delegate);

private:
    explicit WalkCheckRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<WalkCheckRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    Task<> walkLeg(Leg leg);
    void writeReport() const;
    void closePet();
    bool alive() const { return m_frame.delegate() != nullptr; }
    double uptime() const;

    NestRunFrame m_frame;
    QPointer<PetStore> m_store;
    QPointer<NestDesktopPet> m_pet;
    QString m_petID;
    QJsonArray m_reports;
};

} // namespace pebbo
