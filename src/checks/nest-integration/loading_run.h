#pragma once

#include "checks/nest/nest_run_frame.h"
#include "core/nest_snapshot.h"
#include "nest-service/nest_configuration.h"
#include "platform/task.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;

// The loading run, against the development service's loopback fixture: how desktop pets take and give
// back their places. A pet without resources or with a failed download keeps no slot; a preparation
// started on the hub page is cancelled there; a cancelled request cannot disturb a newer one; the pets
// share one frame clock that keeps running while one of them remains. Then the bounded download
// against the service's download cases. The result is "loading-checks.json".
class LoadingRun {
public:
    static void start(NestAppDelegate &delegate);

private:
    explicit LoadingRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<LoadingRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    Task<> setUp(QString fixturePath);
    Task<> unavailablePet();
    Task<> hubPage();
    Task<> secondPet();
    Task<> desktopPet(QPointer<NestDesktopPet> shown);
    Task<> nativeCancellation();
    // Whether downloads follow: false when the download fixture is missing or unusable.
    bool ownedPetsAndFixture(const QByteArray &stateReply, const QString &fixturePath);
    Task<> downloads();
    void closeAndWrite();
    void finish();

    bool alive() const { return m_frame.delegate() != nullptr; }
    NestAppDelegate &delegate() const;
    QPointer<NestAppDelegate> pointer() const;
    // The owner's account state from the service, strictly decoded.
    Task<QByteArray> stateReply();
    // Sleeps one poll step while the condition holds, at most `attempts` times; a cancelled sleep counts
    // as slept.
    Task<> waitWhile(std::function<bool()> condition, int attempts);
    bool onDesktopList(const QString &petID) const;
    bool loading(const QString &petID) const;
    bool shown(const QString &petID) const;
    Task<> click(QString expression);

    NestRunFrame m_frame;
    QString m_token;
    // The owned pets at the start, in the service's order.
    QStringList m_owned;
    QString m_first;
    QString m_second;
    NestConfiguration m_downloadConfig;
};

} // namespace pebbo
