/*
 * Signs a visit copy of the application in against a local development service and checks its
 * state. An account and token are created on the service. The application is launched in check
 * mode for the visit run with its origin on that service's loopback port. NestRunSteps::login is
 * then awaited with the visit style, followed by NestRunSteps::settled.
 */
#include "checks/nest/nest_run_steps.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_session.h"
#include "store/pet_store.h"

#include "nest-service-dev/dev_test_service.h"
#include "nest_app_fixture.h"

#include <gtest/gtest.h>

#include <QMainWindow>

namespace pebbo::testing {
namespace {

class NestRunLoginTest : public NestAppFixture {
protected:
    // The origin is the service's port on the loopback address, and the arguments select check
    // mode with the visit run.
    void launchAgainst(const DevTestService &service)
    {
        LaunchOptions options;
        options.origin = QStringLiteral("http://127.0.0.1:%1").arg(service.port);
        options.arguments = {QStringLiteral("--nest-smoke"), path(QStringLiteral("results")),
                             QStringLiteral("--nest-visit-fixture"), QStringLiteral("visit.json")};
        launch(options);
    }
};

TEST_F(NestRunLoginTest, TheVisitCopySignsInWithTheLiveSettingsOffAndHidesTheWindow)
{
    // The account and the token are made on the service before launch, so login presents a token
    // the service issued.
    DevTestService service;
    const QString account =
        service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString token = service.world->issueToken(account);
    launchAgainst(service);
    ASSERT_NE(delegate->window(), nullptr);
    // The window is shown first, so that its hiding by the visit login can be seen.
    delegate->window()->show();

    pebbo::waitFor(NestRunSteps::login(delegate.get(), token, LoginStyle::visit));
    EXPECT_EQ(delegate->session().token(), token);
    ASSERT_TRUE(delegate->state());
    EXPECT_EQ(delegate->state()->account.id, account);
    ASSERT_NE(delegate->store(), nullptr);
    const PetSettings &settings = delegate->store()->settings();
    EXPECT_FALSE(settings.dnd);
    EXPECT_FALSE(settings.wander);
    EXPECT_FALSE(settings.idleBehavior);
    EXPECT_FALSE(settings.health);
    EXPECT_FALSE(delegate->window()->isVisible());

    // Once settled, no download is left and no session refresh is in progress.
    pebbo::waitFor(NestRunSteps::settled(delegate.get()));
    EXPECT_TRUE(delegate->downloads().isEmpty());
    EXPECT_FALSE(delegate->session().isRefreshing());
}

} // namespace
} // namespace pebbo::testing
