#pragma once

#include "checks/nest/nest_run_frame.h"
#include "nest-service/nest_resources.h"
#include "platform/task.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
class PetStore;

// The integration run, against the development service's owner and friend accounts the fixture names:
// the owner signs in through the hub page's cookie and gets its two pets delivered; their pack cache,
// walks and looks, letters in quiet mode, an outfit change, pair play, the offline pack, a reminder's
// timing and the offline state are checked; then the owner signs out and the friend hosts a visit of
// both pets and sends them home. The result is "integration.json", with "pet-0.png" and "pet-1.png".
class IntegrationRun {
public:
    static inline const QString reminderTitle = QStringLiteral("隔离提醒测试");
    static inline const QString stripe = QStringLiteral("stripe");
    static inline const QString natural = QStringLiteral("natural");
    static constexpr int observerSamples = 100;
    // The observer wakes at the pets' own frame rate; the sleep takes whole milliseconds.
    static constexpr int observerStepMs = 17;

    // The fixture's owner token and pets, and the friend's token when it names a usable friend;
    // `invalid` for any other shape of the first three.
    struct Fixture {
        QString token;
        QStringList pets;
        std::optional<QString> friendToken;
        static Fixture from(const QJsonObject &object);
    };

    static void start(NestAppDelegate &delegate);

private:
    explicit IntegrationRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<IntegrationRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    Task<> delivery();
    Task<> perPet();
    Task<> walk(NestDesktopPet *pet, int number, double direction);
    Task<> lettersAndPlay();
    Task<> offlineSteps();
    Task<> friendsVisit();
    void finish();

    bool alive() const { return m_frame.delegate() != nullptr; }
    // The application, or `login` when it has gone.
    NestAppDelegate &delegate() const;
    // Signs the account in as the hub page's own login leaves it, without waiting for anything.
    Task<> signIn(QString token);
    // Looks at most `attempts` times, sleeping `step` seconds after each look at which it holds.
    Task<> waitWhile(std::function<bool()> condition, int attempts, double step);
    static Task<> sleepMs(int milliseconds);
    QString first() const { return m_fixture.pets.at(0); }

    NestRunFrame m_frame;
    Fixture m_fixture;
    // The run's own keys of the result: the walk objects and the reminder latency.
    QJsonObject m_report;
    // The owner's store and pack cache as the sign-in left them.
    QPointer<PetStore> m_store;
    std::optional<NestResources> m_resources;
    QString m_ownerAccount;
    bool m_friendSignedIn = false;
};

} // namespace pebbo
