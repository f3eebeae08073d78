/*
 * Tests what a pet says when asked to speak: how long a line stays up, how the next line is picked
 * from the configured phrases, whose phrases a guest or an own pet uses, and how speaking meets a
 * release notice or disabled speech. Each test has its own fixture and pet. `phrases` swaps the
 * store's speech settings between calls to `saySomething`.
 */
#include "nest_desktop_fixture.h"

#include "core/pet_speech.h"
#include "nest-desktop/nest_pet_rules.h"

#include <gtest/gtest.h>

namespace pebbo::testing {
namespace {

class ClickSpeechTest : public ::testing::Test {
protected:
    NestDesktopFixture nest;

    // Replaces the whole speech settings with a fresh PetSpeechSettings that holds only `texts`.
    // With `basic` false the built-in phrases stay out, so the candidates are exactly these texts.
    void phrases(const QStringList &texts, bool basic = false)
    {
        nest.updateSettings([&](PetSettings &s) {
            PetSpeechSettings speech;
            speech.includeBasic = basic;
            for (const QString &text : texts)
                speech.phrases.append(PetPhrase(text));
            s.speech = speech;
        });
    }
};

TEST_F(ClickSpeechTest, ALineStaysASecondForEverySevenCharactersWithinFiveToTen)
{
    auto pet = nest.makePet(makeTestPack());
    struct Case {
        int characters;
        double seconds;
    };
    // Worked cases: 21 characters / 7 = 3 s, raised to the 5 s floor; 49 / 7 = 7 s, inside the
    // range; 60 / 7 ≈ 8.57 s, kept as is. 100 characters would give about 14.3 s, which the check
    // below shows capped at 10.
    for (const Case &c : {Case{21, 5}, Case{49, 7}, Case{60, 60.0 / 7}}) {
        // The line repeats one character, so its length is exactly `c.characters`.
        phrases({QString(c.characters, QChar(0x55B5))});
        pet->saySomething();
        ASSERT_TRUE(pet->spokenLine());
        EXPECT_NEAR(pet->speechUntil() - nest.uptime(), c.seconds, 1e-9) << c.characters;
    }
    EXPECT_EQ(NestPetRules::speechSeconds(QString(100, QLatin1Char('a'))), 10);
    // With no line at all the duration is the 5 s floor.
    EXPECT_EQ(NestPetRules::speechSeconds(std::nullopt), 5);

    // The line goes when its time is up.
    phrases({QString(49, QChar(0x55B5))});
    pet->saySomething();
    // 49 characters give 7 s: at 6.9 s the line is still shown, and at 7.1 s it has gone.
    nest.frames(*pet, 6.9, 0.1);
    EXPECT_TRUE(pet->spokenLine());
    nest.frames(*pet, 0.2, 0.1);
    EXPECT_FALSE(pet->spokenLine());
}

TEST_F(ClickSpeechTest, TheOnlyCandidateIsSaidEveryTime)
{
    auto pet = nest.makePet(makeTestPack());
    phrases({QStringLiteral("只有这一句")});
    // With a single candidate the no-repeat rule cannot apply, so the same line comes back each
    // time.
    for (int i = 0; i < 3; ++i) {
        pet->saySomething();
        EXPECT_EQ(pet->spokenLine(), QStringLiteral("只有这一句"));
    }
    // With two, the previous line is never said again at once.
    phrases({QStringLiteral("第一句"), QStringLiteral("第二句")});
    // Starts from the line left from the one-phrase list, which is neither new phrase, so the
    // first pick may be either of the two.
    std::optional<QString> last = pet->spokenLine();
    for (int i = 0; i < 10; ++i) {
        pet->saySomething();
        EXPECT_NE(pet->spokenLine(), last);
        last = pet->spokenLine();
    }
}

TEST_F(ClickSpeechTest, AGuestSpeaksItsOwnersPhrasesAndAnOwnPetNever)
{
    const QStringList basic = PetSpeechSettings::basicPhrases(QStringLiteral("cat"));
    auto guest = nest.makePet(makeTestPack());
    // A visit end in the future makes this pet a guest; only a guest adds its owner's phrases to
    // the candidates.
    guest->setGuestUntil(nest.now() + 600);
    guest->setGuestPhrases({QStringLiteral("主人说你好")});
    auto own = nest.makePet(makeTestPack());
    own->setGuestPhrases({QStringLiteral("主人说你好")});
    QSet<QString> guestLines;
    QSet<QString> ownLines;
    // 200 draws per pet make every candidate turn up. The set sizes then show the guest draws from
    // the basic phrases plus the one owner phrase, and the own pet from exactly the basic phrases.
    for (int i = 0; i < 200; ++i) {
        guest->saySomething();
        guestLines.insert(*guest->spokenLine());
        own->saySomething();
        ownLines.insert(*own->spokenLine());
    }
    EXPECT_TRUE(guestLines.contains(QStringLiteral("主人说你好")));
    EXPECT_EQ(guestLines.size(), basic.size() + 1);
    EXPECT_FALSE(ownLines.contains(QStringLiteral("主人说你好")));
    EXPECT_EQ(ownLines, QSet<QString>(basic.begin(), basic.end()));
}

TEST_F(ClickSpeechTest, ASpokenLineReplacesAReleaseNoticeAndDropsItsAction)
{
    auto pet = nest.makePet(makeTestPack());
    int runs = 0;
    // A notice with a 30 s lifetime and an action that counts its runs.
    pet->showReleaseHint(QStringLiteral("我有新本领啦，点这里看看。"), nest.uptime() + 30, [&runs] { ++runs; });
    pet->saySomething();
    EXPECT_FALSE(pet->releaseHintLine());
    EXPECT_FALSE(pet->hasReleaseHintAction());
    EXPECT_TRUE(pet->spokenLine());
    // The replaced notice's action is dropped without running.
    EXPECT_EQ(runs, 0);
}

TEST_F(ClickSpeechTest, DisabledSpeechSaysNothingAndForgetsThePreviousLine)
{
    auto pet = nest.makePet(makeTestPack());
    // Default settings produce a line, so there is a previous line to be forgotten.
    pet->saySomething();
    ASSERT_TRUE(pet->previousLine());
    nest.updateSettings([](PetSettings &s) {
        PetSpeechSettings speech;
        speech.enabled = false;
        s.speech = speech;
    });
    // A line on screen goes at the next frame.
    nest.frames(*pet, 1.0 / 60);
    EXPECT_FALSE(pet->spokenLine());
    pet->saySomething();
    EXPECT_FALSE(pet->spokenLine());
    EXPECT_FALSE(pet->previousLine());
    // Disabled speech still sets the speech deadline, at the 5 s floor used when there is no line.
    EXPECT_NEAR(pet->speechUntil() - nest.uptime(), 5, 1e-9);
}

} // namespace
} // namespace pebbo::testing
