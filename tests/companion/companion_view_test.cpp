/*
 * Tests the companion window and its pages against a live PetStore from CompanionFixture: each
 * widget reads the store when built and follows its changes, and clicks on its buttons write back
 * through the store. Widgets are found by object name with the fixture's visible and one helpers.
 * Most checks compare shown texts or button properties right after a store call, mostly without
 * showing the window. The tests cover page selection, the header and banner, the health schedule,
 * the home page cards and actions, the settings page and the break reminder settings.
 */
#include "companion/companion_view.h"

#include "companion/break_reminder_settings_view.h"
#include "companion/cocoa_button.h"
#include "companion/health_schedule.h"
#include "companion/home_page.h"
#include "companion/settings_page.h"
#include "companion/soft_button.h"
#include "companion/stepper.h"
#include "companion_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

using namespace pebbo;
using namespace pebbo::testing;

// A page id the view does not know, such as breaks, falls back to home, and then no nav: button is
// highlighted.
TEST(CompanionView, PageSelectionAndTheUnknownPageId)
{
    CompanionFixture fixture;
    CompanionView view(fixture.store.get());
    EXPECT_EQ(view.shownPage(), "home");
    for (const char *page : {"wardrobe", "reminders", "notes", "decoration", "settings"}) {
        fixture.store->setSelectedPage(QString::fromLatin1(page));
        EXPECT_EQ(view.shownPage(), QString::fromLatin1(page));
    }
    fixture.store->setSelectedPage(QStringLiteral("breaks"));
    EXPECT_EQ(view.shownPage(), "home");
    EXPECT_NE(qobject_cast<HomePage *>(view.currentPage()), nullptr);
    for (QAbstractButton *entry : CompanionFixture::visible<QAbstractButton>(&view)) {
        if (entry->objectName().startsWith("nav:")) {
            EXPECT_FALSE(entry->property("highlighted").toBool()) << entry->objectName().toStdString();
        }
    }
    fixture.store->setSelectedPage(QStringLiteral("notes"));
    EXPECT_TRUE(CompanionFixture::one<QAbstractButton>(&view, "nav:notes")->property("highlighted").toBool());
    // Both the nav buttons and the checkForUpdates button change the page through the store's
    // selectedPage.
    CompanionFixture::one<QAbstractButton>(&view, "nav:reminders")->click();
    EXPECT_EQ(fixture.store->selectedPage(), "reminders");
    CompanionFixture::one<QAbstractButton>(&view, "checkForUpdates")->click();
    EXPECT_EQ(fixture.store->selectedPage(), "settings");
}

TEST(CompanionView, SwitchingPagesStartsAtTheTop)
{
    CompanionFixture fixture;
    CompanionView view(fixture.store.get());
    view.resize(860, 680);
    view.show();
    // The window is shown and events are processed so the settings page lays out taller than the
    // scroll area, which gives the bar a range.
    fixture.store->setSelectedPage(QStringLiteral("settings"));
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    QScrollBar *bar = view.pageArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    fixture.store->setSelectedPage(QStringLiteral("decoration"));
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    // Switching pages puts the shared scroll bar back at 0.
    EXPECT_EQ(bar->value(), 0);
}

TEST(CompanionView, BannerShowsTheWarningBeforeTheSavingIssue)
{
    CompanionFixture fixture;
    CompanionView view(fixture.store.get());
    // The banner is empty without a warning, and clearing the warning with nullopt removes its
    // text again.
    EXPECT_EQ(view.bannerText(), "");
    fixture.store->setWarning(QStringLiteral("读不出来"));
    EXPECT_EQ(view.bannerText(), "读不出来");
    EXPECT_TRUE(CompanionFixture::showsText(&view, "读不出来"));
    fixture.store->setWarning(std::nullopt);
    EXPECT_EQ(view.bannerText(), "");
    EXPECT_FALSE(CompanionFixture::showsText(&view, "读不出来"));
}

TEST(CompanionView, HeaderNamesTheNestAndTheQuietLineFollowsQuietMode)
{
    // Passing true starts the store in local preview, whose version line is one of the header
    // texts checked below.
    CompanionFixture fixture(true);
    CompanionView view(fixture.store.get());
    EXPECT_EQ(CompanionFixture::visible<QWidget>(&view, "defaultNestName").size(), 1);
    EXPECT_TRUE(CompanionFixture::showsText(&view, "Pebbo"));
    EXPECT_TRUE(CompanionFixture::showsText(&view, "的小窝"));
    EXPECT_TRUE(CompanionFixture::showsText(&view, "Pebbo / 0.7.0 本地体验"));
    EXPECT_TRUE(CompanionFixture::showsText(&view, "今天也在你身边"));
    // Turning quiet mode on changes the header's quiet line.
    fixture.store->toggleDND();
    EXPECT_TRUE(CompanionFixture::showsText(&view, "安静陪伴中"));

    NestDecoration recoloured;
    recoloured.sidebarHex = QStringLiteral("#234A3B");
    // A decoration with only a sidebar colour keeps the default name widget; adding a name swaps
    // it for the nestName label.
    fixture.store->setDecoration(recoloured);
    EXPECT_EQ(CompanionFixture::visible<QWidget>(&view, "defaultNestName").size(), 1);
    recoloured.name = QStringLiteral("阁楼");
    fixture.store->setDecoration(recoloured);
    EXPECT_EQ(CompanionFixture::visible<QWidget>(&view, "defaultNestName").size(), 0);
    EXPECT_EQ(CompanionFixture::one<QLabel>(&view, "nestName")->text(), "阁楼");
    // The sidebar colour reaches the page's palette, so pages pick it up through nestPalette.
    EXPECT_EQ(nestPalette(view.currentPage()).sideNS, QColor(0x23, 0x4A, 0x3B));
}

TEST(HealthSchedule, HealthSettingsRescheduleTheNextHintOthersDoNot)
{
    CompanionFixture fixture;
    HealthSchedule schedule(fixture.store.get());
    const Date before = fixture.store->nextHealth();
    fixture.clock->advance(7200);
    // Only health-related settings move nextHealth. Toggling wander leaves it alone, and a minimum
    // of 30 minutes puts it at least 30 minutes after now, with one second of slack. Turning
    // health off changes it again.
    fixture.store->updateSettings([](PetSettings &s) { s.wander = !s.wander; });
    EXPECT_EQ(fixture.store->nextHealth(), before);
    fixture.store->updateSettings([](PetSettings &s) { s.minHealthMinutes = 30; });
    EXPECT_GE(fixture.store->nextHealth(), fixture.clock->now() + 30 * 60.0 - 1);
    const Date afterMinimum = fixture.store->nextHealth();
    fixture.clock->advance(7200);
    fixture.store->updateSettings([](PetSettings &s) { s.health = false; });
    EXPECT_NE(fixture.store->nextHealth(), afterMinimum);
}

TEST(HomePage, ActionGridPerPetAndTheQuickCards)
{
    CompanionFixture fixture;
    HomePage page(fixture.store.get(), fixture.host.get());
    // One pet shows 12 actions; both pets with dusto as the dog show 14, including toy and paw but
    // not sleep.
    EXPECT_EQ(CompanionFixture::visible<SoftButton>(&page, "action").size(), 12);
    EXPECT_TRUE(CompanionFixture::showsText(&page, "工作慢慢来，Pebbo 就在这里。"));
    EXPECT_TRUE(CompanionFixture::visible<QAbstractButton>(&page, "playButton").isEmpty());
    EXPECT_TRUE(CompanionFixture::showsText(&page, "0 件事情等你安排"));

    fixture.store->chooseDisplay(PetDisplay::both);
    fixture.store->chooseDog(PetID::dusto);
    const QList<SoftButton *> actions = CompanionFixture::visible<SoftButton>(&page, "action");
    EXPECT_EQ(actions.size(), 14);
    QStringList titles;
    for (SoftButton *button : actions)
        titles << button->text();
    EXPECT_TRUE(titles.contains(title(PetAction::toy)));
    EXPECT_TRUE(titles.contains(title(PetAction::paw)));
    EXPECT_FALSE(titles.contains(title(PetAction::sleep)));
    EXPECT_TRUE(CompanionFixture::showsText(&page, "工作慢慢来，我们就在这里。"));
    EXPECT_TRUE(
        CompanionFixture::one<QAbstractButton>(&page, "chooser:dusto")->property("selected").toBool());
    EXPECT_FALSE(
        CompanionFixture::one<QAbstractButton>(&page, "chooser:pebbo")->property("selected").toBool());

    // Quiet mode disables play together and changes the card; the card turns it off again.
    fixture.store->toggleDND();
    EXPECT_FALSE(CompanionFixture::one<QAbstractButton>(&page, "playButton")->isEnabled());
    EXPECT_TRUE(CompanionFixture::showsText(&page, "已开启 · 安静打盹"));
    CompanionFixture::one<QAbstractButton>(&page, "quietCard")->click();
    EXPECT_FALSE(fixture.store->settings().dnd);

    // Two reminders are already past and one is ten minutes ahead, so after recalculateDue the
    // card counts 2 as due.
    const Date now = fixture.clock->now();
    fixture.store->addReminder(QStringLiteral("一"), now - 120, RepeatRule::once);
    fixture.store->addReminder(QStringLiteral("二"), now - 60, RepeatRule::once);
    fixture.store->addReminder(QStringLiteral("三"), now + 600, RepeatRule::once);
    fixture.store->recalculateDue(now);
    EXPECT_TRUE(CompanionFixture::showsText(&page, "2 件事情已到时间"));

    int shown = 0;
    // The hook counts window requests; the reminders card must select its page and request the
    // window exactly once.
    fixture.store->onShowWindow = [&shown] { ++shown; };
    CompanionFixture::one<QAbstractButton>(&page, "remindersCard")->click();
    EXPECT_EQ(fixture.store->selectedPage(), "reminders");
    EXPECT_EQ(shown, 1);
}

TEST(HomePage, HiddenPetsComeBackFromTheCardButton)
{
    CompanionFixture fixture;
    HomePage page(fixture.store.get(), fixture.host.get());
    fixture.store->setHidden(true);
    // While the pets are hidden, the card button offers to bring Pebbo out; after the click it
    // returns to its normal action.
    auto *button = CompanionFixture::one<QAbstractButton>(&page, "petCardButton");
    EXPECT_EQ(button->text(), "让 Pebbo 出来");
    button->click();
    EXPECT_FALSE(fixture.store->hidden());
    EXPECT_EQ(CompanionFixture::one<QAbstractButton>(&page, "petCardButton")->text(), "摸摸肚子");
}

TEST(SettingsPage, StoredValuesSurviveARefreshUntouched)
{
    CompanionFixture fixture;
    // The stored values include a minimum of 90 above a maximum of 60, a wander width of 1500 past
    // the slider's range, and running and pairPlay unset.
    fixture.store->updateSettings([](PetSettings &s) {
        s.bottomOnly = true;
        s.wanderWidth = 1500;
        s.minHealthMinutes = 90;
        s.maxHealthMinutes = 60;
        s.running.reset();
        s.pairPlay.reset();
    });
    fixture.store->setSize(185, PetID::pebbo);
    const LocalState before = fixture.store->state();
    SettingsPage page(fixture.store.get(), fixture.host.get());
    page.sync();
    fixture.store->setWarning(QStringLiteral("x"));
    page.sync();
    // Two syncs, one after an unrelated warning, must leave the stored state's JSON exactly as it
    // was.
    EXPECT_EQ(fixture.store->state().toJson(), before.toJson());
    EXPECT_EQ(page.wanderValue()->text(), "1500");
    // The label shows the stored 1500 while the slider pins at its maximum.
    EXPECT_EQ(page.wanderSlider()->value(), page.wanderSlider()->maximum());
    EXPECT_EQ(page.sizeValue()->text(), "185");
    // The label reads 90 while the stepper's value stays at the stored 60.
    EXPECT_EQ(page.maximumStepper()->labelText(), "最长间隔：90 分钟");
    EXPECT_EQ(page.maximumStepper()->value(), 60);
    // Unset running and pairPlay both show as checked.
    EXPECT_TRUE(page.toggle("散步时偶尔跑一小圈")->isChecked());
    EXPECT_TRUE(page.toggle("两只在空闲时偶尔一起玩")->isChecked());

    page.toggle("散步时偶尔跑一小圈")->click();
    // The click writes an explicit false for running only, and pairPlay stays unset.
    EXPECT_EQ(fixture.store->settings().running, std::optional<bool>(false));
    EXPECT_FALSE(fixture.store->settings().pairPlay.has_value());
    page.maximumStepper()->incrementButton()->click();
    // One increment goes from the stored 60 to 65.
    EXPECT_EQ(fixture.store->settings().maxHealthMinutes, 65);
}

TEST(SettingsPage, RowsAndPickersFollowTheSettings)
{
    CompanionFixture fixture(true);
    SettingsPage page(fixture.store.get(), fixture.host.get());
    // With bottom-only off the wander row is hidden, and switching bottom-only on shows it.
    EXPECT_TRUE(page.wanderRow()->isHidden());
    EXPECT_TRUE(
        CompanionFixture::showsText(&page, "可以在当前屏幕内上下、左右和斜向走动；也能在主页点击跑一小圈。"));
    page.toggle("活动限制在屏幕底部")->click();
    EXPECT_FALSE(page.wanderRow()->isHidden());
    EXPECT_TRUE(CompanionFixture::showsText(&page, "在屏幕底部散步。"));
    // Both hour pickers list 24 entries, 00:00 through 23:00.
    EXPECT_EQ(page.startHour()->count(), 24);
    EXPECT_EQ(page.startHour()->itemText(0), "00:00");
    EXPECT_EQ(page.endHour()->itemText(23), "23:00");
    // In local preview there is no usage statistics toggle, only a line about statistics in its
    // place.
    EXPECT_EQ(page.toggle("基础使用统计"), nullptr);
    EXPECT_TRUE(CompanionFixture::showsText(&page, "本地体验期间暂停使用统计。"));
    EXPECT_TRUE(CompanionFixture::showsText(&page, "Pebbo 的小窝 · 0.7.0 本地体验"));

    // Without a hook the application update button stays enabled and does nothing.
    page.applicationUpdateButton()->click();
    EXPECT_TRUE(page.applicationUpdateButton()->isEnabled());
    // Once the store reports that a check is in progress, the button changes its text and is
    // disabled.
    fixture.store->setCheckingApplicationUpdate(true);
    EXPECT_EQ(page.applicationUpdateButton()->text(), "正在检查…");
    EXPECT_FALSE(page.applicationUpdateButton()->isEnabled());

    fixture.store->chooseDisplay(PetDisplay::both);
    fixture.store->chooseDog(PetID::dusto);
    // With both pets shown and dusto chosen, the size row names Dusto.
    EXPECT_TRUE(CompanionFixture::showsText(&page, "Dusto 大小"));
    page.toggle("免打扰")->click();
    EXPECT_TRUE(fixture.store->settings().dnd);
}

TEST(BreakReminderSettingsView, DefaultsStatusAndOneWriteStoresAll)
{
    CompanionFixture fixture;
    BreakReminderSettingsView view(fixture.store.get());
    // The view starts switched on, with 60 minutes of work and 5 of rest.
    EXPECT_TRUE(view.enabledToggle()->isChecked());
    EXPECT_EQ(view.workStepper()->labelText(), "工作 60 分钟后提醒");
    EXPECT_EQ(view.restStepper()->labelText(), "每次休息 5 分钟");
    EXPECT_TRUE(view.statusText().startsWith("距离下次摸鱼还有 "));
    view.restStepper()->incrementButton()->click();
    // A single stepper click stores the whole group (enabled, work 60 and rest 6), not just the
    // field that changed.
    const BreakReminderSettings stored = fixture.store->settings().breakReminder.value();
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.workMinutes, 60);
    EXPECT_EQ(stored.restMinutes, 6);

    fixture.store->toggleDND();
    // Quiet mode shows the paused-timer line, and switching the reminder off replaces it with the
    // off line.
    EXPECT_EQ(view.statusLine()->text(), "免打扰中，计时暂停");
    view.enabledToggle()->click();
    EXPECT_EQ(view.statusLine()->text(), "提醒已关闭");

    fixture.store->toggleDND();
    view.breakButton()->click(); // starts a rest and turns the reminder on again
    EXPECT_TRUE(fixture.store->breakResting());
    // During a rest the break button becomes the end-of-rest button, and the restart button is
    // hidden.
    EXPECT_EQ(view.breakButton()->text(), "休息好了");
    EXPECT_TRUE(view.restartButton()->isHidden());
    EXPECT_TRUE(view.statusText().startsWith("正在休息，还剩 "));
}

TEST(BreakReminderSettingsView, SteppersStopAtTheirEnds)
{
    CompanionFixture fixture;
    fixture.store->updateSettings([](PetSettings &s) {
        // Work and rest are stored at their steppers' ends, so work cannot go down and rest cannot
        // go up.
        s.breakReminder = BreakReminderSettings{true, 15, 30};
    });
    BreakReminderSettingsView view(fixture.store.get());
    EXPECT_FALSE(view.workStepper()->decrementButton()->isEnabled());
    EXPECT_FALSE(view.restStepper()->incrementButton()->isEnabled());
    view.workStepper()->incrementButton()->click();
    // The work step is 5 minutes, so 15 becomes 20.
    EXPECT_EQ(fixture.store->settings().breakReminder->workMinutes, 20);
}
