// Friends' visits, head letters, release notices and the owner's travel phrases, on the real delegate
// against the development service in this process.
#include "nest_desktop_fixture.h"

#include "nest-app/nest_bridge.h"
#include "nest-app/nest_local_view.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_head_letters.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_letter_card.h"
#include "nest-desktop/nest_release_notices.h"
#include "nest-desktop/nest_speech_settings_view.h"
#include "nest-desktop/nest_speech_sync.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace pebbo::testing {
namespace {

// Helpers for the social tests: invite and visitState work on the development service's world
// directly, fromPage hands a message to the delegate's bridge as the hub page would, and notice
// only builds the JSON of a release hint.
class NestSocialTest : public NestDesktopFixture {
protected:
    // A friend, the host, invites the owner's pets; returns the waiting visit's id.
    QString invite(const QStringList &pets)
    {
        // The host's id is the pair's first member, the same form as owner.first; the friendship
        // is made before the visit is created, so the invitation comes from a friend of the owner.
        const QPair<QString, QString> host = service->account(QStringLiteral("阿树"));
        service->world->makeFriends(owner.first, host.first);
        const DevReply created = service->world->createVisit(
            host.first, QJsonObject{{QStringLiteral("owner"), owner.first},
                                    {QStringLiteral("pets"), QJsonArray::fromStringList(pets)}});
        // The id is read from the reply's JSON body; a body that is not JSON or lacks "id" yields
        // an empty string, and later lookups by it find no visit.
        return QJsonDocument::fromJson(created.body).object().value(QStringLiteral("id")).toString();
    }

    QString visitState(const QString &visitID) const
    {
        const std::optional<DevVisit> visit = service->world->visit(visitID);
        // An unknown visit reads as an empty state, so a comparison with "active" or "cancelled"
        // fails instead of dereferencing an empty optional.
        return visit ? visit->state : QString();
    }

    void fromPage(const QJsonObject &body)
    {
        // The message enters the bridge the way the hub page's would: flagged `true` and coming
        // from a URL at the service's own /nest path.
        delegate->bridge().receive(body, true, QUrl(service->origin() + QStringLiteral("/nest")));
    }

    // The notice id joins "client:", the version and a trailing colon, e.g. "client:0.8.0:" for
    // the default version, so each version makes a distinct id.
    QJsonObject notice(const QString &accountID, const QString &version = QStringLiteral("0.8.0"))
    {
        return QJsonObject{{QStringLiteral("accountId"), accountID},
                           {QStringLiteral("notice"),
                            QJsonObject{{QStringLiteral("id"), QStringLiteral("client:") + version + QStringLiteral(":")},
                                        {QStringLiteral("kind"), QStringLiteral("client")},
                                        {QStringLiteral("version"), version}}}};
    }
};

TEST_F(NestSocialTest, AnInvitationOpensWithTheStateAndThePagesAnswerAcceptsIt)
{
    start();
    const QString visitID = invite({bean});
    refresh();
    ASSERT_EQ(delegate->visits().openIDs(), QStringList{visitID});
    ASSERT_NE(delegate->visits().panel(visitID), nullptr);

    // A message the page sent wrong answers nothing.
    fromPage(QJsonObject{{QStringLiteral("action"), QStringLiteral("visit-response")},
                         {QStringLiteral("visitId"), visitID},
                         {QStringLiteral("accept"), QStringLiteral("yes")}});
    // Only the string "yes" in place of a boolean separates this message from the one below, so an
    // empty request list here pins the refusal on that value.
    EXPECT_TRUE(delegate->visits().visitRequests().isEmpty());

    QSignalSpy finished(&delegate->visits(), &NestDesktopVisits::answerFinished);
    fromPage(QJsonObject{{QStringLiteral("action"), QStringLiteral("visit-response")},
                         {QStringLiteral("visitId"), visitID},
                         {QStringLiteral("accept"), true}});
    // The count check covers a signal already emitted during receive(), which wait() would miss
    // because it waits for the next emission; 10 s bounds the wait.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_EQ(visitState(visitID), QStringLiteral("active"));
    // The card closes after the answer finishes, so the test polls until no card is open and
    // settle() holds before refreshing.
    ASSERT_TRUE(waitUntil([&] { return delegate->visits().openIDs().isEmpty() && settle(); }));
    refresh();
    // The pet is away as a guest: it is not the owner's to show now.
    EXPECT_FALSE(delegate->pets().contains(bean));
}

TEST_F(NestSocialTest, ADeclinedInvitationIsCancelledAndLogoutClosesTheCards)
{
    start();
    const QString declined = invite({bean});
    const QString waiting = invite({roll});
    refresh();
    ASSERT_EQ(delegate->visits().openIDs().size(), 2);
    QSignalSpy finished(&delegate->visits(), &NestDesktopVisits::answerFinished);
    delegate->respondToDesktopInvitation(declined, false);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_EQ(visitState(declined), QStringLiteral("cancelled"));
    // Declining one visit leaves the other one pending, so the answer acts only on the visit whose
    // id it names.
    EXPECT_EQ(visitState(waiting), QStringLiteral("pending"));

    // The QPointer becomes null if logout deletes the panel, so the check below accepts a panel
    // that is either gone or hidden.
    const QPointer<FloatingPanel> panel = delegate->visits().panel(waiting);
    ASSERT_TRUE(panel);
    delegate->logout();
    EXPECT_TRUE(delegate->visits().openIDs().isEmpty());
    EXPECT_TRUE(!panel || !panel->isVisible());
}

TEST_F(NestSocialTest, AnUnreadLetterOpensItsCardOnceAndTheEnvelopeOpensItAgain)
{
    start();
    refresh();
    show(bean);
    const QString letterID = service->world->addLetter(bean, QStringLiteral("周末来玩呀"), QStringLiteral("阿树"));
    refresh();
    NestDesktopPet *dog = pet(bean);
    ASSERT_NE(dog, nullptr);
    EXPECT_TRUE(dog->letterPending());
    ASSERT_TRUE(dog->letterCard());
    EXPECT_EQ(dog->letterCard()->letterID(), letterID);
    // The letter id is recorded as delivered, and the next refresh opens no card for it even
    // though the letter stays unread.
    EXPECT_TRUE(delegate->preferences().deliveredLetters.contains(letterID));

    // Delivered once: the next state opens nothing by itself; the pet's envelope does.
    dog->dismissLetter();
    refresh();
    EXPECT_FALSE(dog->letterCard());
    // Asserting that onLetter is set before calling it keeps the test from invoking an empty
    // callable.
    ASSERT_TRUE(dog->onLetter);
    dog->onLetter();
    ASSERT_TRUE(dog->letterCard());
    EXPECT_EQ(dog->letterCard()->letterID(), letterID);

    // A pet not on the desktop has no card to open.
    delegate->showHeadLetter(mochi, false);
    // mochi was never shown, so asking for its letter creates no desktop pet for it.
    EXPECT_EQ(pet(mochi), nullptr);
}

TEST_F(NestSocialTest, AReleaseNoticeShowsOnceOnAFreePetAndItsClickOpensTheUpdates)
{
    start();
    refresh();
    show(bean);
    NestDesktopPet *dog = pet(bean);
    ASSERT_NE(dog, nullptr);

    // Another account's notice, or one for an older version, shows nothing.
    delegate->receiveReleaseHint(notice(accountID('b')));
    EXPECT_FALSE(delegate->releaseNotices().pending());
    // 0.6.9 is older than the default 0.8.0, so this hint is rejected like the other account's.
    delegate->receiveReleaseHint(notice(owner.first, QStringLiteral("0.6.9")));
    EXPECT_FALSE(delegate->releaseNotices().pending());

    // The page's message carries the same notice object that notice() builds, taken from under its
    // "notice" key, so the bridge path and receiveReleaseHint see the same data.
    fromPage(QJsonObject{{QStringLiteral("action"), QStringLiteral("release-notice")},
                         {QStringLiteral("accountId"), owner.first},
                         {QStringLiteral("notice"), notice(owner.first).value(QStringLiteral("notice"))}});
    ASSERT_TRUE(delegate->releaseNotices().pending());
    ASSERT_EQ(dog->releaseHintLine(), std::optional<QString>(QStringLiteral("我有新本领啦，点这里看看。")));
    const QString id = delegate->releaseNotices().pending()->id;
    // seenReleaseHints is optional, and the id must be marked in memory and in the saved
    // preferences alike, which is why the next refresh below shows nothing.
    ASSERT_TRUE(delegate->preferences().seenReleaseHints);
    EXPECT_TRUE(delegate->preferences().seenReleaseHints->contains(id));
    ASSERT_TRUE(savedPreferences().seenReleaseHints);
    EXPECT_TRUE(savedPreferences().seenReleaseHints->contains(id));

    clearMessages();
    // A release at the centre of the speech rectangle acts as a click on the hint line;
    // openUpdates is then sent with an empty object.
    dog->canvas()->releaseAt(dog->canvas()->speechRect().center());
    EXPECT_EQ(messages(QStringLiteral("openUpdates")), QList<QJsonValue>{QJsonObject()});
    EXPECT_FALSE(dog->releaseHintLine());

    // Seen: the next state does not show it again.
    refresh();
    EXPECT_FALSE(dog->releaseHintLine());

    // Logout forgets a notice still waiting.
    delegate->receiveReleaseHint(notice(owner.first, QStringLiteral("0.9.0")));
    // A newer version has a fresh id, so the mark left by 0.8.0 does not hide it.
    ASSERT_TRUE(delegate->releaseNotices().pending());
    delegate->logout();
    EXPECT_FALSE(delegate->releaseNotices().pending());
}

TEST_F(NestSocialTest, SharedPhrasesAreSentAfterAnOnlineStateAndTheSettingsTabEditsThem)
{
    start();
    refresh();
    PetStore *store = delegate->store();
    ASSERT_NE(store, nullptr);
    delegate->showLocal(QStringLiteral("settings"));
    auto *view = qobject_cast<NestLocalView *>(delegate->localWindow()->findChild<NestLocalView *>());
    ASSERT_NE(view, nullptr);
    NestSpeechSettingsView *speech = view->speechSettings();
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(speech->model().store(), store);

    QSignalSpy sent(&delegate->speechSync(), &NestSpeechSync::sendFinished);
    speech->model().setDraft(QStringLiteral("早点休息哦"));
    // The phrase is saved before sharing is switched on, so it is already in the store when the
    // sync sends.
    ASSERT_TRUE(speech->model().save());
    speech->model().setBinding(NestSpeechSettingsModel::Toggle::shareOnVisits, true);
    // The test waits for a finished send and a stopped sync task, so the confirmed phrases read
    // below cannot still change.
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty() && !delegate->speechSync().task().isRunning(); }));
    // The first argument of sendFinished reports whether the send succeeded.
    EXPECT_TRUE(sent.last().at(0).toBool());
    EXPECT_TRUE(service->world->account(owner.first)->speechEnabled);
    ASSERT_TRUE(delegate->speechSync().confirmed());
    EXPECT_EQ(delegate->speechSync().confirmed()->phrases, QStringList{QStringLiteral("早点休息哦")});
    // After the service confirms, the store shows the sync's enabledText as its message.
    EXPECT_EQ(store->speechSyncMessage(), std::optional<QString>(NestSpeechSync::enabledText));
}

} // namespace
} // namespace pebbo::testing
