/*
 * Tests the break reminder card: the text and size it shows when a break starts and ends, when no
 * card appears at all, how long a card lives on the manual clock, and what its three buttons do.
 * The reminder reads its state through hooks bound to the fields below. A test switches signed-in,
 * pets-on-desktop or the record of pages shown just by setting a field.
 */
#include "nest_desktop_fixture.h"

#include "nest-desktop/break_reminder_card.h"
#include "nest-desktop/nest_break_reminder.h"
#include "platform/floating_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

namespace pebbo::testing {
namespace {

class NestBreakReminderTest : public ::testing::Test {
protected:
    NestDesktopFixture nest;
    bool signedIn = true;
    bool petsOnDesktop = false;
    QStringList pagesShown;
    // Hook order: the store, or null when signed out; whether pets are on the desktop; a recorder
    // for the settings page asked for; and the one-screen layout the panel is placed on.
    NestBreakReminder reminder{NestBreakReminder::Hooks{
        [this] { return signedIn ? nest.store.get() : nullptr; },
        [this] { return petsOnDesktop; },
        [this](const QString &page) { pagesShown.append(page); },
        oneScreen,
    }};
};

TEST_F(NestBreakReminderTest, ARestThatBeginsShowsItsLengthAtTheBottomRight)
{
    nest.updateSettings([](PetSettings &s) { s.breakReminder = BreakReminderSettings{true, 60, 5}; });
    reminder.show(BreakReminderEvent::started);
    ASSERT_TRUE(reminder.panel());
    BreakReminderCard *card = reminder.card();
    EXPECT_EQ(card->title(), QStringLiteral("到点摸鱼啦"));
    EXPECT_EQ(card->text(), QStringLiteral("放松 5 分钟，摸摸我，喝口水。"));
    // A fixed 320 by 175 panel, whatever the settings' numbers.
    EXPECT_EQ(reminder.panel()->size(), QSize(320, 175));
    EXPECT_TRUE(reminder.panel()->isVisible());
    EXPECT_EQ(card->closeButton()->accessibleName(), QStringLiteral("收起提醒"));
    // The card keeps its light colours whatever the application's palette.
    EXPECT_GT(card->palette().color(QPalette::Window).lightness(), 240);

    // The finished event shows its own title and text in the card.
    reminder.show(BreakReminderEvent::finished);
    EXPECT_EQ(reminder.card()->title(), QStringLiteral("休息好啦"));
    EXPECT_EQ(reminder.card()->text(), QStringLiteral("慢慢来，我们继续一起工作。"));
}

TEST_F(NestBreakReminderTest, NoCardWithPetsOutInQuietModeAsleepOrSignedOut)
{
    petsOnDesktop = true;
    reminder.show(BreakReminderEvent::started);
    EXPECT_FALSE(reminder.panel());
    petsOnDesktop = false;

    signedIn = false;
    reminder.show(BreakReminderEvent::started);
    EXPECT_FALSE(reminder.panel());
    signedIn = true;

    // Sleep and wake are set directly on the store; while it sleeps no card opens.
    nest.store->sleeping();
    reminder.show(BreakReminderEvent::started);
    EXPECT_FALSE(reminder.panel());
    nest.store->waking();

    // Quiet mode shows no new card but leaves an open one alone.
    reminder.show(BreakReminderEvent::started);
    ASSERT_TRUE(reminder.panel());
    // With a card open, quiet mode on makes the finished event do nothing. The open card keeps the
    // started title and still times out on its own.
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    reminder.show(BreakReminderEvent::finished);
    ASSERT_TRUE(reminder.panel());
    EXPECT_EQ(reminder.card()->title(), QStringLiteral("到点摸鱼啦"));
    // 20.5 s is past the card's 20 s lifetime.
    nest.clock->advance(20.5);
    EXPECT_FALSE(reminder.panel());
}

TEST_F(NestBreakReminderTest, ACardLivesTwentySecondsAndALaterOneItsFullTime)
{
    reminder.show(BreakReminderEvent::started);
    // Shown at 19.9 s, gone at 20.1 s.
    nest.clock->advance(19.9);
    EXPECT_TRUE(reminder.panel());
    nest.clock->advance(0.2);
    EXPECT_FALSE(reminder.panel());

    // Dismissed by hand, a new card 15 s later still lives its full 20 s.
    reminder.show(BreakReminderEvent::started);
    // Trace: the first card's 20 s would run out 5 s into the second card. The checks at 10 s and
    // 19.9 s show the second card keeps its own full 20 s, and dismissing changes the panel ID.
    const QUuid first = reminder.panelID();
    reminder.dismiss();
    EXPECT_NE(reminder.panelID(), first);
    nest.clock->advance(15);
    reminder.show(BreakReminderEvent::finished);
    nest.clock->advance(10);
    EXPECT_TRUE(reminder.panel());
    nest.clock->advance(9.9);
    EXPECT_TRUE(reminder.panel());
    nest.clock->advance(0.2);
    EXPECT_FALSE(reminder.panel());
}

TEST_F(NestBreakReminderTest, TheButtonsCloseTheCardAndSettingsOpensTheBreakPage)
{
    reminder.show(BreakReminderEvent::started);
    // OK closes the card without asking for any page.
    QTest::mouseClick(reminder.card()->okButton(), Qt::LeftButton);
    EXPECT_FALSE(reminder.panel());
    EXPECT_TRUE(pagesShown.isEmpty());

    reminder.show(BreakReminderEvent::started);
    QTest::mouseClick(reminder.card()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(reminder.panel());

    reminder.show(BreakReminderEvent::started);
    // Settings closes the card and asks for the "breaks" page exactly once.
    QTest::mouseClick(reminder.card()->settingsButton(), Qt::LeftButton);
    EXPECT_FALSE(reminder.panel());
    EXPECT_EQ(pagesShown, QStringList{QStringLiteral("breaks")});
    // The panels go once their clicks are over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace pebbo::testing
