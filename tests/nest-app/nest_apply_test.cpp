// Applying account states, logging out and loading pets, on the real delegate against the development
// service in this process.
#include "nest_desktop_fixture.h"

#include "core/test_fixture_marker.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_break_reminder.h"
#include "nest-service/nest_resources.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"
#include "store/telemetry_service.h"
#include "nest-desktop/nest_pet_clock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>

#include <sys/stat.h>

namespace pebbo::testing {
namespace {

// Returns the permission bits of path in octal form, so an owner-only folder reads 0700. It
// returns -1 when stat fails, which makes a missing file fail the equality checks instead of
// passing by chance.
int mode(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// Builds one pet's cache folder inside the signed-in account. It dereferences accountRoot, so it
// may only be called after an account has been applied.
QString petFolder(NestAppDelegate &delegate, const QString &id)
{
    return QDir(*delegate.accountRoot()).filePath(QStringLiteral("pets/") + id);
}

class NestApplyTest : public NestDesktopFixture {
protected:
    // A friend whose two pets visit the signed-in owner now.
    QStringList guests(int count)
    {
        // The account comes back as a pair whose first member is its id, the same shape as owner,
        // whose second member is sent as the token in the preview test below.
        const QPair<QString, QString> friendAccount = service->account(QStringLiteral("阿树"));
        QStringList ids;
        // Guests are named 客0, 客1 and so on by index; those are the names their notices carry.
        for (int i = 0; i < count; ++i)
            ids << service->world->addPet(friendAccount.first, QStringLiteral("mochi"), QStringLiteral("客%1").arg(i));
        // The visit toward owner is what makes these pets guests; callers refresh afterwards so
        // the delegate picks the visit up.
        service->visit(friendAccount.first, owner.first, ids);
        return ids;
    }
};

// Re-applying an unchanged account must reuse the same store and resources, write a removed
// decoration again and post exactly one status.
TEST_F(NestApplyTest, TheSameSnapshotTwiceKeepsTheAccountAndWritesTheDecorationAgain)
{
    start();
    refresh();
    PetStore *store = delegate->store();
    NestResources *resources = delegate->resources();
    ASSERT_NE(store, nullptr);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(*delegate->accountRoot(), QDir(delegate->root()).filePath(owner.first));
    // The account folder is created owner-only.
    EXPECT_EQ(mode(*delegate->accountRoot()), 0700);
    clearMessages();
    // Removing the decoration locally shows that the second refresh writes it again even though
    // the snapshot did not change.
    store->updateState([](LocalState &state) { state.decoration.reset(); });
    refresh();
    // Comparing pointers is enough here because the store lives on between the two refreshes,
    // unlike in the account switch below.
    EXPECT_EQ(delegate->store(), store);
    EXPECT_EQ(delegate->resources(), resources);
    EXPECT_TRUE(store->state().decoration.has_value());
    EXPECT_EQ(messages(QStringLiteral("status")).size(), 1);
}

TEST_F(NestApplyTest, AnotherAccountClosesPetsAndTheLocalWindowFirstAndReadsItsOwnPreferences)
{
    start();
    refresh();
    show(bean);
    const QPointer<NestDesktopPet> shown = pet(bean);
    ASSERT_TRUE(shown);
    // A local window is opened so the switch can be seen closing it.
    delegate->showLocal(QStringLiteral("notes"));
    ASSERT_NE(delegate->localWindow(), nullptr);
    // A new store may well be allocated where the old one was: its end is what tells.
    const QPointer<PetStore> before = delegate->store();
    ASSERT_TRUE(before);

    // A second account's folder is prepared before the switch, with a desktop.json holding one pet
    // preference, so the delegate has a file of its own to read.
    const QString other = NestAppFixture::accountID('c');
    const QString folder = QDir(delegate->root()).filePath(other);
    QDir().mkpath(folder);
    NestPreferences saved;
    saved.pets.insert(QStringLiteral("x"), NestPetPreference{QStringLiteral("sunny"), 5.0, 6.0, 150});
    QFile file(QDir(folder).filePath(QStringLiteral("desktop.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(saved.encode());
    file.close();

    // Applying the other account's snapshot takes down bean's pet, the local window and the old
    // store before the new store opens on the other folder.
    delegate->apply(NestAppFixture::snapshot(other), false);
    EXPECT_TRUE(delegate->pets().isEmpty());
    // The pet may already be deleted, which nulls the QPointer, or still exist but closed; either
    // case passes.
    EXPECT_TRUE(!shown || shown->isClosed());
    EXPECT_EQ(delegate->localWindow(), nullptr);
    // The guarded pointer going null proves the old store was destroyed, not just replaced.
    EXPECT_FALSE(before);
    EXPECT_EQ(delegate->store()->root(), folder);
    // The visit bookkeeping is the state's own; the rest comes from the account's file.
    EXPECT_EQ(delegate->preferences().pets, saved.pets);
    EXPECT_EQ(delegate->preferences().active, saved.active);
}

TEST_F(NestApplyTest, TwoOwnPetsAtMostAndOneMorePerGuestUpToTwo)
{
    start();
    refresh();
    QStringList visitors;
    // Each round after the first adds one guest, so rounds with 0, 1 and 2 guests expect caps of
    // 2, 3 and 4 pets.
    for (const int shown : {2, 3, 4}) {
        if (shown > 2) {
            visitors += guests(1);
            refresh();
            ASSERT_TRUE(settle());
        }
        ASSERT_EQ(delegate->activeGuestIDs().size(), shown - 2);
        const QStringList wanted = QStringList{bean, roll, mochi} + visitors;
        // Starting each round from an empty desktop makes the count depend on the cap alone.
        delegate->clearPets();
        // Places are handed out in list order. With two guests the cap is 4, and the order bean,
        // roll, mochi, guest 0, guest 1 leaves guest 1 without a place.
        delegate->preferences().active = wanted;
        // Re-applies the current snapshot so the new wanted list is used at once.
        delegate->apply(*delegate->state(), false);
        // Even before the loads end, shown pets plus running loads stay within the cap, so loads
        // in flight already count against it.
        EXPECT_LE(delegate->petCount() + delegate->downloads().size(), shown);
        ASSERT_TRUE(settle());
        EXPECT_EQ(delegate->petCount(), shown);
        // The pet that found no place stays wanted for a later application.
        EXPECT_EQ(delegate->preferences().active, wanted);
    }
    // The last round bears out the worked order: the first guest is shown and the second is not.
    EXPECT_TRUE(delegate->pets().contains(visitors[0]));
    EXPECT_FALSE(delegate->pets().contains(visitors[1]));
}

TEST_F(NestApplyTest, OfflineClosesGuestsRemovesTheirCacheAndReloadsNothing)
{
    start();
    // The guest is set up before the first refresh, so it arrives with the first state fetched.
    const QStringList visitors = guests(1);
    refresh();
    show(bean);
    // A guest that arrived is on the desktop list already.
    ASSERT_TRUE(delegate->preferences().active.contains(visitors[0]));
    // The two pets are bean and the guest.
    ASSERT_EQ(delegate->petCount(), 2);
    ASSERT_TRUE(QDir(petFolder(*delegate, visitors[0])).exists());
    const QPointer<NestDesktopPet> own = pet(bean);

    // Stopping the server makes the next refresh fail, which puts the delegate offline.
    service->server->stop();
    refresh();
    EXPECT_FALSE(delegate->online());
    EXPECT_EQ(delegate->pets().keys(), QStringList{bean});
    // The own pet is the very same object, so going offline did not reload it.
    EXPECT_EQ(pet(bean), own.data());
    EXPECT_TRUE(delegate->downloads().isEmpty());
    // The guest's cache is removed asynchronously, hence the wait, while bean's pack is kept.
    EXPECT_TRUE(waitUntil([&] { return !QDir(petFolder(*delegate, visitors[0])).exists(); }));
    EXPECT_TRUE(QDir(petFolder(*delegate, bean)).exists());
}

TEST_F(NestApplyTest, AGuestComesBackAfterALoadEndedWhileOffline)
{
    start(1.0);
    const QStringList visitors = guests(1);
    refresh();
    ASSERT_TRUE(settle());
    ASSERT_NE(pet(visitors[0]), nullptr);

    // An own pet's pack is still on its way when a refresh fails (its answer cannot be kept).
    delegate->togglePet(bean);
    // The session cache file is replaced by a folder of the same name, so the next refresh cannot
    // save its answer and fails.
    const QString cache = QDir(delegate->root()).filePath(NestSession::cacheFileName);
    ASSERT_TRUE(QFile::remove(cache));
    ASSERT_TRUE(QDir().mkpath(cache));
    refresh();
    ASSERT_FALSE(delegate->online());
    // Bean's load, started before the failed refresh, is still running.
    ASSERT_TRUE(delegate->downloads().contains(bean));
    // Going offline took the guest off the desktop at once.
    EXPECT_EQ(pet(visitors[0]), nullptr);
    // The load that began online still ends by showing bean while offline.
    ASSERT_TRUE(settle());
    ASSERT_NE(pet(bean), nullptr);

    // The service answers again: the guest's visit goes on, so the guest is back on the desktop.
    ASSERT_TRUE(QDir().rmdir(cache));
    refresh();
    ASSERT_TRUE(delegate->online());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(delegate->preferences().active.contains(visitors[0]));
    EXPECT_NE(pet(visitors[0]), nullptr);
}

TEST_F(NestApplyTest, ANewerRevisionReloadsOnlineOnlyAndAFailedReloadKeepsTheShownPack)
{
    start();
    refresh();
    show(bean);
    NestSnapshot newer = *delegate->state();
    // Every own pet gets revision 2, newer than the revision 1 the service still signs.
    for (NestPetRecord &record : newer.pets)
        record.revision = 2;

    // While offline a newer revision starts no reload.
    delegate->session().setOnline(false);
    delegate->apply(newer, true);
    EXPECT_TRUE(delegate->downloads().isEmpty());

    delegate->session().setOnline(true);
    clearMessages();
    const QPointer<NestDesktopPet> shown = pet(bean);
    // The revision of the pack on show, kept to compare after the refused reload.
    const qint64 revision = shown->pack().ready.manifest.revision;
    // Back online, the same snapshot does start reloading bean.
    delegate->apply(newer, false);
    EXPECT_TRUE(delegate->downloads().contains(bean));
    ASSERT_TRUE(settle());
    // The service still signs revision 1: the reload is refused and the pet keeps what it shows.
    EXPECT_EQ(pet(bean), shown.data());
    EXPECT_EQ(shown->pack().ready.manifest.revision, revision);
    EXPECT_TRUE(delegate->preferences().active.contains(bean));
    // The notice is the pet's display name, the same text as its panel title, then the load error
    // text that loadErrors keeps alone.
    EXPECT_EQ(notices(), QStringList{QStringLiteral("豆豆：素材未能准备好，请重试。")});
    EXPECT_EQ(delegate->loadErrors().value(bean), QStringLiteral("素材未能准备好，请重试。"));
}

TEST_F(NestApplyTest, FivePreviewIDsGiveTheFirstTwoOwnPets)
{
    // The preview session file the launch is pointed at through its arguments.
    const QString session = path(QStringLiteral("preview-session.json"));
    LaunchOptions options;
    // The service's ids are known once it runs, just before the launch.
    options.environment = [&](NestAppDelegate::Environment &environment) {
        QFile file(session);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Of these five ids only bean, roll and mochi are owner pets; the test expects the first
        // two of those, bean and roll, in list order.
        const QJsonArray pets{QString(32, QLatin1Char('f')), bean, QStringLiteral("x"), roll, mochi};
        file.write(QJsonDocument(QJsonObject{{QLatin1String(testFixtureMarkerKey), true},
                                             {QStringLiteral("origin"), service->origin()},
                                             {QStringLiteral("token"), owner.second},
                                             {QStringLiteral("pets"), pets}})
                       .toJson());
        // The session file is named on the command line of this launch.
        environment.arguments << QStringLiteral("--local-preview-session") << session;
    };
    start(0, options);
    // No refresh is called: the preview session alone brings the state in.
    ASSERT_TRUE(waitUntil([&] { return delegate->state().has_value(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->preferences().active, (QStringList{bean, roll}));
    // The preview list is used up once applied.
    EXPECT_TRUE(delegate->previewPets().isEmpty());
    EXPECT_EQ(delegate->petCount(), 2);
}

TEST_F(NestApplyTest, AnAccountIDThatIsNotLowerHexChangesNothing)
{
    start();
    // Thirty-two uppercase characters, refused.
    NestSnapshot upper = NestAppFixture::snapshot(QString(32, QLatin1Char('A')));
    delegate->apply(upper, false);
    // "../" plus 29 letters is also 32 characters but holds a path step; it is refused as well.
    delegate->apply(NestAppFixture::snapshot(QStringLiteral("../") + QString(29, QLatin1Char('a'))), false);
    // Neither refused snapshot left a state, a store, an account root or a status message behind.
    EXPECT_FALSE(delegate->state().has_value());
    EXPECT_EQ(delegate->store(), nullptr);
    EXPECT_FALSE(delegate->accountRoot().has_value());
    EXPECT_TRUE(messages(QStringLiteral("status")).isEmpty());
}

TEST_F(NestApplyTest, TheHomeGoesIntoTheDecorationCleanedAndTheTitleAsWritten)
{
    start();
    struct Case {
        NestHome home;
        NestDecoration stored;
    };
    // A default decoration supplies the values that invalid fields fall back to.
    const NestDecoration plain;
    // The first case keeps every field. In the second, a blank name with a control character, an
    // unknown style and non-hex colours all fall back to defaults. In the third, the name is
    // trimmed and cut from 26 to 24 characters, the uppercase hex is kept and the non-colour page
    // value is replaced.
    const QList<Case> cases{
        {{QStringLiteral("小满的窝"), QStringLiteral("dusto"), QStringLiteral("#112233"), QStringLiteral("#aabbcc")},
         {QStringLiteral("小满的窝"), NestStyle::dusto, QStringLiteral("#112233"), QStringLiteral("#aabbcc")}},
        {{QStringLiteral(" \t\u0007 "), QStringLiteral("neon"), QStringLiteral("red"), QStringLiteral("#12345")},
         {plain.name, NestStyle::original, plain.sidebarHex, plain.pageHex}},
        {{QStringLiteral("  一二三四五六七八九十一二三四五六七八九十一二三四五六  "), QStringLiteral("pebbo"),
          QStringLiteral("#ABCDEF"), QStringLiteral("javascript:1")},
         {QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四"), NestStyle::pebbo, QStringLiteral("#ABCDEF"),
          plain.pageHex}},
    };
    for (const Case &c : cases) {
        NestSnapshot snapshot = NestAppFixture::snapshot(owner.first);
        snapshot.home = c.home;
        delegate->apply(snapshot, false);
        ASSERT_TRUE(delegate->store()->state().decoration.has_value());
        EXPECT_EQ(*delegate->store()->state().decoration, c.stored) << c.home.name.toStdString();
        EXPECT_TRUE(delegate->store()->state().decoration->valid());
        // The title takes the home name as sent, untrimmed, even the blank one from the second
        // case.
        EXPECT_EQ(delegate->window()->windowTitle(),
                  QStringLiteral("Velko · ") + c.home.name + QStringLiteral(" · 本地体验"));
    }
}

// ---- Logout and teardown ----

TEST_F(NestApplyTest, ALoadRunningAtLogoutNeverShowsItsPet)
{
    start(1.0);
    refresh();
    // The load of bean is now running.
    delegate->togglePet(bean);
    ASSERT_TRUE(delegate->downloads().contains(bean));
    // Logout cancels the running load, clears the pets and drops the store.
    delegate->logout();
    EXPECT_TRUE(delegate->downloads().isEmpty());
    EXPECT_TRUE(delegate->pets().isEmpty());
    EXPECT_FALSE(delegate->store());
    // Pumping 2.5 seconds lets the cancelled load run out; it must neither show bean nor leave a
    // notice.
    pump(2500);
    EXPECT_TRUE(delegate->pets().isEmpty());
    EXPECT_TRUE(notices().isEmpty());
    // No pet is still registered with the shared clock.
    EXPECT_TRUE(NestPetClock::shared().members().isEmpty());
}

TEST_F(NestApplyTest, TheBreakCardSurvivesClearingThePetsButNotLogout)
{
    start();
    refresh();
    delegate->showBreakReminder(BreakReminderEvent::started);
    ASSERT_NE(delegate->breakPanel(), nullptr);
    // Clearing the pets leaves the break card up.
    delegate->clearPets();
    EXPECT_NE(delegate->breakPanel(), nullptr);
    // Its id is noted to show that logout replaces it as well as closing the card.
    const QUuid before = delegate->breakPanelID();
    delegate->logout();
    EXPECT_EQ(delegate->breakPanel(), nullptr);
    EXPECT_NE(delegate->breakPanelID(), before);
}

TEST_F(NestApplyTest, TheStoresUsageIsNotSentInTheDevelopmentConfiguration)
{
    start();
    refresh();
    ASSERT_TRUE(delegate->store());
    TelemetryService &telemetry = delegate->store()->telemetry();
    // Recording one event gives the flush something to send.
    telemetry.record(MetricName::dnd, 1, 0);
    const qsizetype queued = telemetry.saved().events.size();
    ASSERT_GT(queued, 0);
    // Waits for the flush to finish before checking its effect.
    pebbo::waitFor(telemetry.flush());
    // The event is still queued and no usage POST reached the service, so the development
    // configuration sends nothing.
    EXPECT_EQ(telemetry.saved().events.size(), queued);
    EXPECT_EQ(logged(QStringLiteral("POST"), QStringLiteral("/api/nest/usage")), 0);
}

// ---- Loads ----

TEST_F(NestApplyTest, OffAndOnWhileDownloadingLeavesTheSecondLoadToDecide)
{
    start(1.0);
    refresh();
    delegate->togglePet(bean);
    // The first load's id, to tell it apart from the one that replaces it.
    const QUuid first = delegate->downloadIDs().value(bean);
    // 300 ms into the load, toggling bean off cancels it.
    pump(300);
    delegate->togglePet(bean);
    EXPECT_FALSE(delegate->downloads().contains(bean));
    // Toggling it on again starts a new load under a new id; that load alone decides the outcome.
    delegate->togglePet(bean);
    EXPECT_NE(delegate->downloadIDs().value(bean), first);
    ASSERT_TRUE(settle());
    // One pet, no error and no notice, so the cancelled first load left no trace.
    EXPECT_EQ(delegate->petCount(), 1);
    EXPECT_EQ(delegate->preferences().active, QStringList{bean});
    EXPECT_TRUE(delegate->loadErrors().isEmpty());
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(NestApplyTest, AFailedFirstLoadNamesThePetAndLeavesTheDesktopList)
{
    // With this NestResourceKey in place of the fixture's, loading bean fails.
    start(0, [] {
        LaunchOptions options;
        options.info.insert(QStringLiteral("NestResourceKey"), QString::fromLatin1(QByteArray(32, 'z').toBase64()));
        return options;
    }());
    refresh();
    show(bean);
    // The failed load shows nothing, names the pet in its notice and records the error text under
    // bean's id.
    EXPECT_TRUE(delegate->pets().isEmpty());
    EXPECT_EQ(notices(), QStringList{QStringLiteral("豆豆：素材未能准备好，请重试。")});
    EXPECT_EQ(delegate->loadErrors(), (QHash<QString, QString>{{bean, QStringLiteral("素材未能准备好，请重试。")}}));
    // Bean leaves the desktop list in memory and in the saved preferences alike.
    EXPECT_FALSE(delegate->preferences().active.contains(bean));
    EXPECT_FALSE(savedPreferences().active.contains(bean));
    ASSERT_TRUE(lastStatus().has_value());
    // The status no longer lists bean as loading.
    EXPECT_EQ(lastStatus()->value(QStringLiteral("loading")).toArray().size(), 0);
}

TEST_F(NestApplyTest, NewPetsStandSideBySideFromTheBottomRightUnlessAPlaceWasSaved)
{
    start();
    refresh();
    show(bean);
    show(roll);
    // An arriving guest comes onto the desktop by itself.
    const QStringList visitors = guests(1);
    refresh();
    ASSERT_TRUE(settle());
    ASSERT_NE(pet(visitors[0]), nullptr);
    // The visible frame runs from x 0 to 1440 and from y 40 up.
    EXPECT_EQ(pet(bean)->position(), QPointF(1090, 52));
    EXPECT_EQ(pet(roll)->position(), QPointF(810, 52));
    EXPECT_EQ(pet(visitors[0])->position(), QPointF(530, 52));

    delegate->togglePet(bean);
    // Only x is saved, so the saved place is ignored. Bean takes the slot for a third pet, 530,
    // the same x the guest already holds, but keeps the saved size.
    delegate->preferences().pets[bean] = NestPetPreference{QStringLiteral("natural"), 300.0, std::nullopt, 150};
    show(bean);
    EXPECT_EQ(pet(bean)->position(), QPointF(530, 52));
    EXPECT_EQ(pet(bean)->size(), 150);

    delegate->togglePet(bean);
    // With both x and y saved, bean stands exactly there and takes the saved size.
    delegate->preferences().pets[bean] = NestPetPreference{QStringLiteral("natural"), 300.0, 400.0, 180};
    show(bean);
    EXPECT_EQ(pet(bean)->position(), QPointF(300, 400));
    EXPECT_EQ(pet(bean)->size(), 180);
}

TEST_F(NestApplyTest, AGuestWhosePackLacksTheOwnersOutfitIsNotShown)
{
    start();
    refresh();
    // The guest arrives with this state, so no earlier one has brought it onto the desktop.
    const QStringList visitors = guests(1);
    // The snapshot is read straight from the service's world rather than through a refresh, so the
    // guest only arrives with this application.
    NestSnapshot snapshot = NestSnapshot::decode(service->world->state(owner.first).body);
    // Every guest record is given outfit "stripe", which the notice below shows the guest cannot
    // wear.
    for (NestVisitRecord &visit : snapshot.visits) {
        for (NestPetRecord &guest : visit.pets)
            guest.outfit = QStringLiteral("stripe");
    }
    // Only the guest is wanted, so any pet shown would have to be it.
    delegate->preferences().active = {visitors[0]};
    delegate->apply(snapshot, false);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(delegate->pets().isEmpty());
    // The notice names the guest by the name guests() gave it.
    EXPECT_EQ(notices(), QStringList{QStringLiteral("客0：主人搭配的衣服暂未准备好，请稍后重试。")});
}

TEST_F(NestApplyTest, ACancelledLoadShowsNoText)
{
    start(1.0);
    refresh();
    delegate->togglePet(bean);
    pump(200);
    // The pet stops being available while its load runs: the load is cancelled and stays silent.
    NestSnapshot without = *delegate->state();
    // Bean is dropped from the pet list while its load runs.
    without.pets.removeIf([&](const NestPetRecord &record) { return record.id == bean; });
    delegate->apply(without, false);
    ASSERT_TRUE(settle());
    // A cancelled load posts no notice, records no error and takes bean off the desktop list.
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_TRUE(delegate->loadErrors().isEmpty());
    EXPECT_TRUE(delegate->pets().isEmpty());
    EXPECT_FALSE(delegate->preferences().active.contains(bean));
}

TEST_F(NestApplyTest, AShownPetHasItsHooksItsCacheAndItsPlaceSaved)
{
    start();
    refresh();
    show(bean);
    NestDesktopPet *shown = pet(bean);
    ASSERT_NE(shown, nullptr);
    // The shown pet has its speech hook and a panel titled with its display name.
    EXPECT_TRUE(shown->speaks());
    EXPECT_EQ(shown->panel()->windowTitle(), QStringLiteral("豆豆"));
    // The status lists bean as visible.
    EXPECT_EQ(lastStatus()->value(QStringLiteral("visible")).toArray(), QJsonArray{bean});
    // The pet's cache folder is owner-only, 0700, and each of its files and the desktop file is
    // 0600.
    EXPECT_EQ(mode(petFolder(*delegate, bean)), 0700);
    for (const QString &file : QDir(petFolder(*delegate, bean)).entryList(QDir::Files))
        EXPECT_EQ(mode(QDir(petFolder(*delegate, bean)).filePath(file)), 0600) << file.toStdString();
    EXPECT_EQ(mode(desktopFile()), 0600);
    // The move hook must be set; calling it writes the new place straight into the saved
    // preferences.
    ASSERT_TRUE(shown->onMove);
    shown->onMove(QPointF(123, 45));
    EXPECT_EQ(savedPreferences().pets.value(bean).x, 123.0);
    EXPECT_EQ(savedPreferences().pets.value(bean).y, 45.0);
    // The owner's outfit went to the service once.
    EXPECT_TRUE(waitUntil([&] { return logged(QStringLiteral("POST"), QStringLiteral("/api/nest/pets/") + bean + QStringLiteral("/outfit")) == 1; }));
}

TEST_F(NestApplyTest, ClearingThePetsKeepsOnlyTheOwnPacks)
{
    start();
    const QStringList visitors = guests(1);
    refresh();
    show(bean);
    ASSERT_NE(pet(visitors[0]), nullptr);
    // Clearing the pets empties the desktop.
    delegate->clearPets();
    EXPECT_TRUE(delegate->pets().isEmpty());
    // The guest's cache is removed asynchronously, while bean's own pack is kept.
    EXPECT_TRUE(waitUntil([&] { return !QDir(petFolder(*delegate, visitors[0])).exists(); }));
    EXPECT_TRUE(QDir(petFolder(*delegate, bean)).exists());
}

} // namespace
} // namespace pebbo::testing
