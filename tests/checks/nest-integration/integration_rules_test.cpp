#include "checks/nest-integration/integration_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <unistd.h>

namespace pebbo::testing {
namespace {

using namespace IntegrationRules;

const QString first = QString(32, QLatin1Char('a'));
const QString second = QString(32, QLatin1Char('b'));

NestLetterRecord letter(const QString &pet, const QJsonValue &readAt, bool withReadAt = true)
{
    QJsonObject object{{QStringLiteral("id"), QStringLiteral("l-") + pet.left(4)},
                       {QStringLiteral("pet"), pet},
                       {QStringLiteral("created"), 1}};
    if (withReadAt)
        object.insert(QStringLiteral("read_at"), readAt);
    return NestLetterRecord::fromJson(object);
}

TEST(IntegrationRulesTest, UnreadLettersAreThoseWithoutAReadTime)
{
    struct Case {
        const char *name;
        QList<NestLetterRecord> letters;
        bool unread;
    };
    const QList<Case> cases{
        {"read_at absent", {letter(first, {}, false)}, true},
        {"read_at null", {letter(first, QJsonValue::Null)}, true},
        {"read_at 0", {letter(first, 0)}, false},
        {"read_at a time", {letter(first, 1765000000.5)}, false},
        {"another pet's letter", {letter(second, {}, false)}, false},
        {"one read, one unread", {letter(first, 3), letter(first, {}, false)}, true},
        {"no letters", {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasUnreadLetter(c.letters, first), c.unread) << c.name;
}

TEST(IntegrationRulesTest, EveryPetNeedsItsUnreadLetterInTheState)
{
    NestSnapshot state;
    state.letters = {letter(first, {}, false), letter(second, 12)};
    EXPECT_FALSE(lettersStillUnread(state, {first, second}));
    state.letters.append(letter(second, QJsonValue::Null));
    EXPECT_TRUE(lettersStillUnread(state, {first, second}));
    EXPECT_FALSE(lettersStillUnread(std::nullopt, {first, second}));
}

TEST(IntegrationRulesTest, OwnedPetsCompareAsASet)
{
    NestSnapshot state;
    NestPetRecord a;
    a.id = first;
    NestPetRecord b;
    b.id = second;
    state.pets = {b, a};
    EXPECT_TRUE(ownsExactly(state, {first, second}));
    EXPECT_TRUE(ownsExactly(state, {second, first, first}));
    EXPECT_FALSE(ownsExactly(state, {first}));
    NestPetRecord third;
    third.id = QString(32, QLatin1Char('c'));
    state.pets.append(third);
    EXPECT_FALSE(ownsExactly(state, {first, second}));
    EXPECT_FALSE(ownsExactly(std::nullopt, {first, second}));
}

TEST(IntegrationRulesTest, MovementNeedsMoreThanThirtyPointsInTheWalkingDirection)
{
    struct Case {
        double start, end, direction;
        bool moved;
    };
    const QList<Case> cases{
        {100, 130, 1, false},  {100, 130.5, 1, true}, {100, 70, -1, false}, {100, 69.5, -1, true},
        {100, 200, -1, false}, {100, 0, 1, false},    {100, 100, 1, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(movedInDirection(c.start, c.end, c.direction), c.moved)
            << c.start << " -> " << c.end << " heading " << c.direction;
    }
    EXPECT_EQ(directionWord(1), QStringLiteral("right"));
    EXPECT_EQ(directionWord(-1), QStringLiteral("left"));
}

TEST(IntegrationRulesTest, FramesCountByObjectNotByContent)
{
    const Image frame = std::make_shared<const QImage>(4, 4, QImage::Format_RGBA8888_Premultiplied);
    const Image copy = std::make_shared<const QImage>(*frame);
    ASSERT_EQ(*frame, *copy);
    WalkTally tally;
    tally.addFrame(frame);
    tally.addFrame(frame);
    EXPECT_EQ(tally.distinctFrames(), 1);
    tally.addFrame(copy);
    EXPECT_EQ(tally.distinctFrames(), 2);
    tally.addFrame(nullptr);
    EXPECT_EQ(tally.distinctFrames(), 2);

    EXPECT_FALSE(animated(7));
    EXPECT_TRUE(animated(8));
}

TEST(IntegrationRulesTest, ObserverP95IsTheValueAtIndex95OfTheSortedIntervals)
{
    WalkTally tally;
    EXPECT_EQ(tally.observerP95ms(), 0);
    // 1 ms ... 100 ms, added in descending order: the 96th smallest is 96 ms.
    for (int i = 100; i >= 1; --i)
        tally.addInterval(i / 1000.0);
    EXPECT_DOUBLE_EQ(tally.observerP95ms(), 96);

    WalkTally steady;
    for (int i = 0; i < 95; ++i)
        steady.addInterval(0.017);
    for (int i = 0; i < 5; ++i)
        steady.addInterval(0.250);
    EXPECT_DOUBLE_EQ(steady.observerP95ms(), 250);

    const QJsonObject report = steady.report(212.5);
    EXPECT_EQ(report.keys(), (QStringList{"distance", "distinctFrames", "observerP95ms"}));
    EXPECT_EQ(report.value(QStringLiteral("distance")).toDouble(), 212.5);
    EXPECT_EQ(report.value(QStringLiteral("distinctFrames")).toInteger(), 0);
    EXPECT_DOUBLE_EQ(report.value(QStringLiteral("observerP95ms")).toDouble(), 250);
}

TEST(IntegrationRulesTest, CacheHoldsOnlyTheOutfitsPictures)
{
    struct Case {
        const char *name;
        QStringList entries;
        bool leftWalk, leftRun, only;
    };
    const QStringList three{"a1.png", "b2.png", "c3.png"};
    const QList<Case> cases{
        {"atlas and both strips", three, true, true, true},
        {"a fourth picture", three + QStringList{"d4.png"}, true, true, false},
        {"three without strips", three, false, false, false},
        {"atlas alone", {"a1.png"}, false, false, true},
        {"atlas and walk strip", {"a1.png", "b2.png"}, true, false, true},
        {"manifest beside the pictures", three + QStringList{"manifest.json"}, true, true, true},
        {"an unlistable folder", {}, true, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(onlyOutfitCached(c.entries, c.leftWalk, c.leftRun), c.only) << c.name;
}

TEST(IntegrationRulesTest, PublicOutfitsMustAllBeListed)
{
    EXPECT_TRUE(allPublicOutfits({"natural", "sunny", "strawberry", "stripe"}));
    EXPECT_TRUE(allPublicOutfits({"natural", "sunny", "strawberry", "stripe", "party"}));
    EXPECT_FALSE(allPublicOutfits({"natural", "sunny", "stripe"}));
    EXPECT_FALSE(allPublicOutfits({}));
}

TEST(IntegrationRulesTest, LatencyMustLieInTheHalfOpenSecond)
{
    struct Case {
        double latency;
        bool within;
    };
    const QList<Case> cases{{-0.01, false}, {0, true}, {0.999, true}, {1.0, false}};
    for (const Case &c : cases)
        EXPECT_EQ(deliveredWithinOneSecond(true, c.latency), c.within) << c.latency;
    EXPECT_FALSE(deliveredWithinOneSecond(false, 0.2));
}

TEST(IntegrationRulesTest, OnlyGuestsNotYetListedShownOrLoadingAreSwitchedOn)
{
    const QString third = QString(32, QLatin1Char('c'));
    struct Case {
        const char *name;
        QStringList active;
        QSet<QString> shown, loading;
        QStringList switched;
    };
    const QList<Case> cases{
        {"none yet", {}, {}, {}, {first, second}},
        {"both listed on arrival", {first, second}, {}, {}, {}},
        {"one shown", {}, {second}, {}, {first}},
        {"one loading", {}, {}, {first}, {second}},
        {"another pet listed", {third}, {third}, {}, {first, second}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(guestsToSwitchOn({first, second}, c.active, c.shown, c.loading), c.switched) << c.name;
}

TEST(IntegrationRulesTest, CacheListing)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("pets"));
    EXPECT_EQ(cacheEmpty(folder), std::nullopt) << "a missing folder cannot be listed";

    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(cacheEmpty(folder), std::optional<bool>(true));

    QFile file(QDir(folder).filePath(QStringLiteral("left.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(cacheEmpty(folder), std::optional<bool>(false));
    ASSERT_TRUE(file.remove());
    ASSERT_TRUE(QDir(folder).mkdir(QString(32, QLatin1Char('d'))));
    EXPECT_EQ(cacheEmpty(folder), std::optional<bool>(false)) << "a pet's folder left behind";

    EXPECT_EQ(cacheEmpty(QDir(folder).filePath(QString(32, QLatin1Char('d')) + "/none")), std::nullopt);
    const QString plain = root.filePath(QStringLiteral("plain"));
    QFile plainFile(plain);
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    EXPECT_EQ(cacheEmpty(plain), std::nullopt) << "a file where the folder belongs";

    if (::geteuid() != 0) {
        const QString locked = root.filePath(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkdir(locked));
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        EXPECT_EQ(cacheEmpty(locked), std::nullopt);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

} // namespace
} // namespace pebbo::testing
