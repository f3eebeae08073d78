/*
 * Tests PetSpeechCheck::run, which in check mode drives a desktop pet through its speech
 * behaviours, returns one pass flag per behaviour, writes speech pictures into a results folder
 * and then puts the pet and store back as they were. Faults are injected through the pack, by
 * leaving out touch animations, or through the store, by disabling saving, and each must turn only
 * its own key false. Restoring is checked also when the picture write throws, and outside check
 * mode the run must leave the state and the folder untouched. Pure helpers cover the long phrase,
 * picture naming and the art run's scope options.
 */
#include "checks/nest/art_check_run.h"
#include "checks/nest/pet_speech_check.h"
#include "core/local_state.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "store/private_file.h"

#include "nest_desktop_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace pebbo::testing {
namespace {

NestDecodedPack speakingPack()
{
    TestPackOptions options;
    options.animations.insert(QStringLiteral("wave"), animationOf(1, 2, 8, false));
    return makeTestPack(options);
}

// Speech settings that a later test stores before running the check and expects back, equal as a
// whole, after every run.
PetSpeechSettings ownSettings()
{
    PetSpeechSettings settings;
    settings.includeBasic = false;
    settings.phrases = {PetPhrase(QStringLiteral("出门前记得带伞")), PetPhrase(QStringLiteral("喝口水吧"))};
    settings.shareWithVisitors = true;
    return settings;
}

class PetSpeechCheckTest : public ::testing::Test {
protected:
    NestDesktopFixture desktop;
    QTemporaryDir results;
};

TEST_F(PetSpeechCheckTest, EveryBehaviourHoldsAndTheSettingsReachTheFile)
{
    const auto pet = desktop.makePet(speakingPack());
    // QMap keeps its keys sorted, so the expected list is alphabetical, and any missing or extra
    // key fails the comparison.
    const QMap<QString, bool> table = PetSpeechCheck::run(true, *pet, results.path());
    const QStringList keys{"bubbleInteractive", "clickAndAnimation", "disabled",        "dismiss",
                           "dragDoesNotTalk",   "expires",           "guestExcludesPrivatePhrases",
                           "longTextFits110",   "longTextFits260",   "savedLocally"};
    EXPECT_EQ(QStringList(table.keys()), keys);
    for (auto it = table.begin(); it != table.end(); ++it)
        EXPECT_TRUE(it.value()) << qPrintable(it.key());
    const QString name = pet->pack().ready.manifest.name;
    // One picture per width, matching the longTextFits110 and longTextFits260 keys; pictureName
    // builds each file name from the pack's manifest name.
    EXPECT_TRUE(QFileInfo::exists(QDir(results.path()).filePath(PetSpeechCheck::pictureName(name, 110))));
    EXPECT_TRUE(QFileInfo::exists(QDir(results.path()).filePath(PetSpeechCheck::pictureName(name, 260))));

    // Put back as it was: no speech settings, the size, no line, no guest time, sitting.
    EXPECT_FALSE(desktop.store->settings().speech.has_value());
    EXPECT_EQ(pet->size(), 200);
    EXPECT_FALSE(pet->spokenLine());
    EXPECT_FALSE(pet->guestUntil());
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
    EXPECT_FALSE(pet->canvas()->dragging());
}

// A fault makes exactly its own key false; every other key stays true.
void expectOnlyFalse(const QMap<QString, bool> &table, const QString &falseKey)
{
    // Ten is the full key count from the first test, so a fault may neither drop nor add a key.
    EXPECT_EQ(table.size(), 10);
    EXPECT_TRUE(table.contains(falseKey));
    for (auto it = table.begin(); it != table.end(); ++it)
        EXPECT_EQ(it.value(), it.key() != falseKey) << qPrintable(it.key());
}

TEST_F(PetSpeechCheckTest, APackWithoutBellyWaveOrPawFailsTheClick)
{
    TestPackOptions options;
    options.without = {QStringLiteral("belly"), QStringLiteral("wave"), QStringLiteral("paw")};
    const auto pet = desktop.makePet(makeTestPack(options));
    // The click can only sit down: the pack has no touch reaction to perform.
    expectOnlyFalse(PetSpeechCheck::run(true, *pet, results.path()), QStringLiteral("clickAndAnimation"));
}

TEST_F(PetSpeechCheckTest, AStoreThatCannotSaveFailsSavedLocally)
{
    const auto pet = desktop.makePet(speakingPack());
    // An older "personal.json" without speech settings stays as it is: the store's save writes nothing.
    desktop.store->save();
    // Confirms the file exists before saving is switched off, so only the check's own save attempt
    // can fail.
    ASSERT_TRUE(QFileInfo::exists(QDir(desktop.store->root()).filePath(QStringLiteral("personal.json"))));
    desktop.store->disableSaving();
    expectOnlyFalse(PetSpeechCheck::run(true, *pet, results.path()), QStringLiteral("savedLocally"));
}

TEST_F(PetSpeechCheckTest, SettingsComeBackWithTheirIdsAlsoAfterAFailedPictureWrite)
{
    const auto pet = desktop.makePet(speakingPack());
    pet->setSize(180);
    const PetSpeechSettings before = ownSettings();
    desktop.store->updateSettings([&before](PetSettings &settings) { settings.speech = before; });

    // The first run succeeds; afterwards the stored settings and the size 180 must be what they
    // were before it.
    PetSpeechCheck::run(true, *pet, results.path());
    EXPECT_EQ(desktop.store->settings().speech, before);
    EXPECT_EQ(pet->size(), 180);

    // The results path points into a folder that does not exist, so the picture write throws
    // PrivateFileError, yet the settings, size and spoken line must still be restored afterwards.
    EXPECT_THROW(PetSpeechCheck::run(true, *pet, results.filePath(QStringLiteral("missing/folder"))), PrivateFileError);
    EXPECT_EQ(desktop.store->settings().speech, before);
    EXPECT_EQ(pet->size(), 180);
    EXPECT_FALSE(pet->spokenLine());
}

TEST_F(PetSpeechCheckTest, OutsideCheckModeNothingIsTouched)
{
    const auto pet = desktop.makePet(speakingPack());
    // The encoded state is compared byte for byte, so any change the run made to the store would
    // show.
    const QByteArray state = desktop.store->state().encode();
    EXPECT_TRUE(PetSpeechCheck::run(false, *pet, results.path()).isEmpty());
    EXPECT_EQ(desktop.store->state().encode(), state);
    EXPECT_TRUE(QDir(results.path()).isEmpty());
}

TEST(PetSpeechCheck, TheLongPhraseIsSeventyTwoCharacters)
{
    // QString::size counts UTF-16 code units, so 72 is the phrase's length in those units.
    EXPECT_EQ(PetSpeechCheck::longPhrase().size(), 72);
    EXPECT_TRUE(PetSpeechCheck::longPhrase().startsWith(QStringLiteral("一起慢慢来，一起")));
}

TEST(PetSpeechCheck, PictureNamesCannotLeaveTheResultFolder)
{
    const struct {
        QString name;
        QString file;
    } cases[] = {
        {QStringLiteral("Tamba"), QStringLiteral("speech-Tamba-110.png")},
        {QStringLiteral("团子"), QStringLiteral("speech-团子-110.png")},
        {QStringLiteral("../up"), QStringLiteral("speech-_._up-110.png")},
        {QStringLiteral("a\\b"), QStringLiteral("speech-a_b-110.png")},
        {QStringLiteral(".hidden"), QStringLiteral("speech-_hidden-110.png")},
        {QStringLiteral("tab\there"), QStringLiteral("speech-tab_here-110.png")},
        {QStringLiteral("a.b"), QStringLiteral("speech-a.b-110.png")},
    };
    // Names keep letters and inner dots but lose path separators, control characters and a leading
    // dot. For example, "../up" becomes "_._up": its first dot and the slash are replaced and its
    // second dot is kept. Every result has the form speech-<name>-<width>.png.
    for (const auto &c : cases)
        EXPECT_EQ(PetSpeechCheck::pictureName(c.name, 110), c.file) << qPrintable(c.name);
    EXPECT_EQ(PetSpeechCheck::pictureName(QStringLiteral("Zell"), 260), QStringLiteral("speech-Zell-260.png"));
}

TEST(ArtRunOptions, ScopeFollowsTheOptions)
{
    const struct {
        QStringList arguments;
        bool daily;
        bool samplesGait;
    } cases[] = {
        {{}, false, true},
        {{"--nest-art-gait-only"}, false, true},
        {{"--nest-art-lick-only"}, true, false},
        {{"--nest-art-rest-only"}, true, false},
        {{"--nest-art-daily-only"}, true, false},
        {{"--nest-art-daily-only", "--nest-art-gait-only"}, true, false},
    };
    for (const auto &c : cases) {
        // Any of the lick, rest or daily only flags selects the daily scope and stops gait
        // sampling. Daily-only still wins when gait-only is also given, while gait-only alone
        // keeps the native scope.
        const ArtCheckRun::Options options = ArtCheckRun::Options::from(c.arguments);
        EXPECT_EQ(options.scope(), c.daily ? ArtCheckRun::dailyScope : ArtCheckRun::nativeScope)
            << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(options.samplesGait(), c.samplesGait) << qPrintable(c.arguments.join(' '));
    }
    // The scope texts are fixed strings, pinned here word for word.
    EXPECT_EQ(ArtCheckRun::nativeScope, QStringLiteral("native rendering, motion timing, blink anchors and size bounds"));
    EXPECT_EQ(ArtCheckRun::dailyScope,
              QStringLiteral("daily actions, blink anchors and size bounds; historical gait NOT accepted or timing-tested"));
}

} // namespace
} // namespace pebbo::testing
