// What the nest edition does when nobody is there to answer: in check mode an alert takes its default at
// once, so a refused invitation answer never holds the run; quiet mode closes an open break card.
#include "nest_desktop_fixture.h"

#include "nest-desktop/nest_desktop_visits.h"
#include "platform/alerts.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

namespace pebbo::testing {
namespace {

class NestUnattendedTest : public NestDesktopFixture {
protected:
    QString invite(const QStringList &pets)
    {
        const QPair<QString, QString> host = service->account(QStringLiteral("阿树"));
        hostID = host.first;
        service->world->makeFriends(owner.first, host.first);
        const DevReply created = service->world->createVisit(
            host.first, QJsonObject{{QStringLiteral("owner"), owner.first},
                                    {QStringLiteral("pets"), QJsonArray::fromStringList(pets)}});
        return QJsonDocument::fromJson(created.body).object().value(QStringLiteral("id")).toString();
    }

    QString hostID;
};

TEST_F(NestUnattendedTest, InCheckModeARefusedDesktopAcceptanceAnswersItsAlertWithoutADialog)
{
    // The fixture answers alerts for every test; here only the application may install an answer.
    Alerts::clearScript();
    LaunchOptions options;
    options.arguments = {QStringLiteral("--nest-smoke"), path(QStringLiteral("check"))};
    start(0, options);
    ASSERT_TRUE(delegate->smoke());
    ASSERT_TRUE(Alerts::hasScript());

    const QString visitID = invite({bean});
    refresh();
    ASSERT_NE(delegate->visits().panel(visitID), nullptr);
    // The host takes the invitation back before the owner answers: the service refuses the acceptance.
    ASSERT_EQ(service->world->cancelVisit(hostID, visitID).status, 200);

    // A dialog that did open would wait for a person: note it and close it, so the test fails instead
    // of hanging.
    bool dialogShown = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&dialogShown] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                dialogShown = true;
                box->reject();
            }
        }
    });
    watcher.start(20);

    QSignalSpy finished(&delegate->visits(), &NestDesktopVisits::answerFinished);
    delegate->respondToDesktopInvitation(visitID, true);
    EXPECT_EQ(delegate->visits().visitRequests(), QSet<QString>{visitID});
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_TRUE(delegate->visits().visitRequests().isEmpty());
    EXPECT_FALSE(dialogShown);
    // The service logs a request once its answer is sent, so the line may come just after the answer.
    const QString accept = QStringLiteral("/api/nest/visits/") + visitID + QStringLiteral("/accept");
    waitUntil([&] { return logged(QStringLiteral("POST"), accept) > 0; }, 5000);
    EXPECT_EQ(logged(QStringLiteral("POST"), accept), 1);
}

TEST_F(NestUnattendedTest, OutsideCheckModeNoAlertIsAnsweredForTheUser)
{
    Alerts::clearScript();
    start();
    EXPECT_FALSE(delegate->smoke());
    EXPECT_FALSE(Alerts::hasScript());
}

TEST_F(NestUnattendedTest, QuietModeClosesABreakCardOpenWithoutDesktopPets)
{
    start();
    refresh();
    ASSERT_TRUE(delegate->store());
    ASSERT_TRUE(delegate->pets().isEmpty());
    ASSERT_FALSE(delegate->store()->settings().dnd);
    delegate->store()->startBreak();
    const QPointer<FloatingPanel> card = delegate->breakPanel();
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->isVisible());

    delegate->toggleDND();
    EXPECT_TRUE(delegate->store()->settings().dnd);
    EXPECT_EQ(delegate->breakPanel(), nullptr);
    EXPECT_TRUE(!card || !card->isVisible());

    // Quiet mode on: a break started now never opens one.
    delegate->store()->startBreak();
    EXPECT_EQ(delegate->breakPanel(), nullptr);
}

} // namespace
} // namespace pebbo::testing
