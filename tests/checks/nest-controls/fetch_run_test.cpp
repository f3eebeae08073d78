/*
 * Tests for the fetch integration run's rules. They cover how command-line flags pick the pet
 * directory, outfit, frame count and clock, and how a fixture entry is found by directory. They
 * also cover how images are packed into a sheet of 384-point squares, four to a row, and the
 * geometry that places a view's mouth on the field and decides contact with a lowering ball. The
 * remaining tests cover the fixed-key round record and what the run frame writes and prints on
 * success and on an early stop. The writer tests launch the app through NestAppFixture and read
 * back the JSON file written into the results folder.
 */
#include "checks/nest-controls/fetch_run_rules.h"
#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_run_frame.h"
#include "core/fetch_character.h"
#include "fetch/fetch_pet_view.h"
#include "fetch/nest_fetch_session.h"
#include "nest-service/nest_http_error.h"

#include "nest_app_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace pebbo::testing {
namespace {

using namespace FetchRunRules;
using Stage = FetchGame::Stage;

// This run's marker key differs from the one used by the control and integration fixtures.
const QString marker = QStringLiteral("pebboTestFixtureOnly");

// The defaults are pebbo, natural, 4800 frames and no realtime clock. Each case changes one of
// these or shows that a near-miss flag is ignored.
TEST(FetchRunFlags, EachModifierCountsAnywhereAndStrawberryWinsOverStripe)
{
    const QString smoke = QStringLiteral("--nest-smoke");
    const QString fixture = QStringLiteral("--nest-fetch-fixture");
    const struct {
        QStringList arguments;
        const char *directory;
        const char *outfit;
        int frames;
        bool realtime;
    } cases[] = {
        {{smoke, QStringLiteral("r"), fixture, QStringLiteral("f.json")}, "pebbo", "natural", 4800, false},
        {{strawberryFlag, smoke, QStringLiteral("r"), fixture, QStringLiteral("f.json"), stripeFlag}, "pebbo",
         "strawberry", 4800, false},
        {{stripeFlag, strawberryFlag}, "pebbo", "strawberry", 4800, false},
        {{fixture, QStringLiteral("f.json"), dustoFlag, stripeFlag}, "dusto", "stripe", 4800, false},
        {{realtimeFlag, clockProbeFlag}, "pebbo", "natural", 150, true},
        // Only the whole flag counts, and a flag taken as another flag's argument still counts.
        {{QStringLiteral("--nest-fetch-dustoo"), QStringLiteral("--nest-fetch-stripes")}, "pebbo", "natural", 4800,
         false},
        {{fixture, dustoFlag}, "dusto", "natural", 4800, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Flags flags = Flags::from(c.arguments);
        EXPECT_EQ(flags.directory(), QLatin1String(c.directory));
        EXPECT_EQ(flags.outfit(), QLatin1String(c.outfit));
        EXPECT_EQ(flags.frames(), c.frames);
        EXPECT_EQ(flags.realtime, c.realtime);
    }
}

NestFixture fixture(const QJsonArray &pets)
{
    // The public key is 32 filler bytes, base64-encoded. Apart from the marker, the parse uses the
    // default rules.
    const QJsonObject object{{marker, true}, {QStringLiteral("publicKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
                             {QStringLiteral("pets"), pets}};
    NestFixtureRules rules;
    rules.markerKey = marker;
    return NestFixture::parse(QJsonDocument(object).toJson(), rules);
}

QJsonObject pet(const char *id, const char *directory)
{
    return QJsonObject{{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("directory"), QLatin1String(directory)}};
}

// This returns true only for a NestHTTPError of kind invalid. A step that completes gives false.
bool refused(const std::function<void()> &step)
{
    try {
        step();
    } catch (const NestHTTPError &error) {
        return error.kind() == NestHTTPError::Kind::invalid;
    }
    return false;
}

TEST(FetchRunFixture, TheFirstEntryOfADirectoryWins)
{
    // "pebbo" appears twice; the earlier entry, p1, is the one returned.
    const NestFixture twice = fixture({pet("w1", "wumi"), pet("p1", "pebbo"), pet("p2", "pebbo"), pet("d1", "dusto")});
    EXPECT_EQ(entryID(twice, QStringLiteral("pebbo")), QStringLiteral("p1"));
    EXPECT_EQ(entryID(twice, QStringLiteral("dusto")), QStringLiteral("d1"));
    EXPECT_EQ(entryID(twice, QStringLiteral("wumi")), QStringLiteral("w1"));
}

TEST(FetchRunFixture, AMissingDirectoryAnEntryWithoutIdOrANonTextValueIsAFixtureFault)
{
    const NestFixture dogs = fixture({pet("p1", "pebbo"), pet("w1", "wumi")});
    // No entry has the directory "dusto", so the lookup refuses rather than returning an empty id.
    EXPECT_TRUE(refused([&] { entryID(dogs, QStringLiteral("dusto")); }));
    const NestFixture withoutID =
        fixture({QJsonObject{{QStringLiteral("directory"), QStringLiteral("pebbo")}}, pet("p2", "pebbo")});
    EXPECT_TRUE(refused([&] { entryID(withoutID, QStringLiteral("pebbo")); }));
    // Another entry's directory never leads the run out of the fixture's folder.
    EXPECT_TRUE(refused([&] { entryID(dogs, QStringLiteral("../pebbo")); }));
    const QJsonArray nonText{QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("directory"), QStringLiteral("pebbo")}}};
    // A numeric id and a pet that is a bare string are both rejected while parsing, before any
    // lookup.
    EXPECT_TRUE(refused([&] { fixture(nonText); }));
    EXPECT_TRUE(refused([&] { fixture({QStringLiteral("pebbo")}); }));
}

QImage square(QColor colour)
{
    // This square is 384 by 384 points, the size of one square on the sheet.
    QImage image(384, 384, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

TEST(FetchRunSheets, FourSquaresARowFromTheTop)
{
    const struct {
        int images;
        int height;
    } cases[] = {{6, 768}, {16, 1536}, {1, 384}, {4, 384}, {5, 768}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.images);
        QList<QImage> images;
        for (int j = 0; j < c.images; ++j)
            images.append(square(QColor::fromHsv(j * 20, 255, 255)));
        const QImage page = sheet(images);
        EXPECT_EQ(page.width(), 1536);
        EXPECT_EQ(page.height(), c.height);
        EXPECT_EQ(sheetRows(c.images) * 384, c.height);
        EXPECT_EQ(page.format(), QImage::Format_ARGB32_Premultiplied);
        for (int j = 0; j < c.images; ++j) {
            // Image j sits in column j % 4 and row j / 4. For example, j = 5 is centred at (576,
            // 576).
            const QPoint centre((j % 4) * 384 + 192, (j / 4) * 384 + 192);
            EXPECT_EQ(page.pixelColor(centre).rgb(), QColor::fromHsv(j * 20, 255, 255).rgb()) << j;
        }
        // The squares after the last image stay clear.
        if (c.images % 4 != 0) {
            // The bottom-right corner lies in an unused square whenever the last row is not full.
            EXPECT_EQ(page.pixelColor(1536 - 10, c.height - 10).alpha(), 0);
        }
    }
    // An empty list gives a null page, not a zero-height image.
    EXPECT_TRUE(sheet({}).isNull());
    EXPECT_EQ(sheetRows(0), 0);
}

TEST(FetchRunSheets, AnImageOfAnotherSizeIsScaledIntoItsSquareAndANullOneLeavesItEmpty)
{
    QImage small(96, 96, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::red);
    // The null first image leaves square 0 transparent. The 96-point second image is scaled up, so
    // points 5 inside both of its edges come out red.
    const QImage page = sheet({QImage(), small});
    EXPECT_EQ(page.pixelColor(192, 192).alpha(), 0);
    EXPECT_EQ(page.pixelColor(384 + 5, 5).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(page.pixelColor(384 + 378, 378).rgb(), QColor(Qt::red).rgb());
}

TEST(FetchRunContact, TheMouthIsPlacedWhereTheRoundDrawsThePetPanel)
{
    // The field is 1400 by 600 with its top at y = 80, the pet is at x = 700, and the pet's size
    // is 200.
    const FetchGame game(QRectF(0, 80, 1400, 600), 700, 200, 0.336);
    // A view 330 points wide centred on the pet, standing 12 points below the floor, its mouth given in
    // y-up view points.
    EXPECT_EQ(fieldMouth(game, 330, QPointF(200, 50)), QPointF(735, 118));
    EXPECT_EQ(fieldMouth(game, 416, QPointF(0, 0)), QPointF(492, 68));
    EXPECT_DOUBLE_EQ(distance(QPointF(3, 4), FetchGame::Point(0, 0)), 5);
    // Not lowering yet: no contact, wherever the mouth is.
    const FetchGame::Point ball = game.ball();
    // This inverts the mapping above, so the mouth lands exactly on the ball. Contact still fails
    // because the game has not reached the lowering stage.
    const QPointF onBall(ball.x - 700 + 165, ball.y - 80 + 12);
    EXPECT_EQ(fieldMouth(game, 330, onBall), QPointF(ball.x, ball.y));
    EXPECT_FALSE(contactHolds(game, 330, onBall));
}

TEST(FetchRunContact, ADroppedBallIsReachedAndTheTrialPassesOnlyWithinThreePoints)
{
    for (const double direction : {-1.0, 1.0}) {
        SCOPED_TRACE(direction);
        FetchGame game(QRectF(0, 80, 1400, 600), 700, 200, 0.336);
        ASSERT_TRUE(game.grabBall());
        // The ball is placed 300 points to one side on the floor and thrown with zero velocity, so
        // it simply drops there.
        game.dragBall(FetchGame::Point(700 + 300 * direction, game.floor()));
        game.throwBall(FetchGame::Point(0, 0));
        advanceToBite(game);
        ASSERT_EQ(game.stage(), Stage::lowering);
        // The game has spent more than 0.78 of its time in the lowering stage.
        EXPECT_GT(game.stageTime(), 0.78);
        const FetchGame::Point ball = game.ball();
        const auto mouthAt = [&](double dx, double dy) {
            // This uses the same inverse mapping, but with the current petX, because the pet has
            // moved towards the ball.
            return QPointF(ball.x + dx - game.petX() + 165, ball.y + dy - 80 + 12);
        };
        EXPECT_TRUE(contactHolds(game, 330, mouthAt(0, 0)));
        // 2.9 points away still holds, while exactly 3 points does not. (2.2, 2.2) is about 3.11
        // points away, so it fails although each offset alone is under 3.
        EXPECT_TRUE(contactHolds(game, 330, mouthAt(2.9, 0)));
        EXPECT_FALSE(contactHolds(game, 330, mouthAt(0, -3)));
        EXPECT_FALSE(contactHolds(game, 330, mouthAt(2.2, 2.2)));
    }
}

TEST(FetchRunContact, APetViewsMouthMeetsTheBallInEveryTrialAndTheMouthCountedFromTheTopMissesIt)
{
    const NestDecodedPack pack;
    for (const FetchCharacter character : {FetchCharacter::pebbo, FetchCharacter::dusto}) {
        FetchPetView view;
        view.resize(NestFetchSession::viewSize(200).toSize());
        FetchPetView::Art art;
        art.character = character;
        view.setArt(art);
        const double reach = FetchCharacterTable::reachRatio(character);
        // The view's mouth in its own y-up coordinates must meet the ball. The same point measured
        // from the top, by flipping y against the view height, must miss.
        const auto yUp = [&](const FetchGame &game) {
            view.configure(game, pack);
            return view.mouth();
        };
        const auto fromTop = [&](const FetchGame &game) {
            view.configure(game, pack);
            return QPointF(view.mouth().x(), view.height() - view.mouth().y());
        };
        for (const double size : {110.0, 200.0, 260.0}) {
            for (const double direction : {-1.0, 1.0}) {
                SCOPED_TRACE(::testing::Message() << int(character) << " " << size << " " << direction);
                EXPECT_TRUE(contactTrial(size, direction, reach, view.width(), yUp));
                EXPECT_FALSE(contactTrial(size, direction, reach, view.width(), fromTop));
            }
        }
    }
}

TEST(FetchRunContact, AGameThatNeverLowersStopsAfterThreeThousandSteps)
{
    FetchGame game(QRectF(0, 80, 1400, 600), 700, 200, 0.336);
    // Without a throw the game never starts lowering, so advanceToBite gives up and leaves the
    // game in ready.
    advanceToBite(game);
    EXPECT_EQ(game.stage(), Stage::ready);
}

TEST(FetchRunRound, TheRecordHasExactlyTwelveKeysWithSortedStagesAndFrames)
{
    RoundRecord record;
    record.displayAwakeAtStart = true;
    record.seconds = 9.5;
    record.stages = {Stage::waitingForPat, Stage::chasing, Stage::celebrating, Stage::lowering, Stage::finished};
    record.stage = Stage::finished;
    record.stageTime = 0.25;
    record.companionElapsed = 1.5;
    record.timerValid = true;
    record.closed = true;
    record.contactSamples = 3;
    record.celebrationSeconds = 1.39;
    record.celebrationFrames = {10, 8, 9};
    const QJsonObject object = round(record);
    const QStringList keys{"celebrationFrames", "celebrationSeconds", "closed", "companionElapsed", "contactSamples",
                           "displayAwakeAtEnd", "displayAwakeAtStart", "seconds", "stage", "stageTime", "stages",
                           "timerValid"};
    EXPECT_EQ(object.keys(), keys);
    // Stages come out sorted by name, not in the order they were recorded.
    EXPECT_EQ(object.value("stages").toArray(),
              (QJsonArray{"celebrating", "chasing", "finished", "lowering", "waitingForPat"}));
    // Frame counts are sorted by number: 10, 8, 9 becomes 8, 9, 10.
    EXPECT_EQ(object.value("celebrationFrames").toArray(), (QJsonArray{8, 9, 10}));
    EXPECT_EQ(object.value("stage"), QJsonValue("finished"));
    EXPECT_EQ(object.value("contactSamples"), QJsonValue(3));
    EXPECT_EQ(object.value("displayAwakeAtStart"), QJsonValue(true));
    // displayAwakeAtEnd was never set, so it keeps its false default while still being written.
    EXPECT_EQ(object.value("displayAwakeAtEnd"), QJsonValue(false));
    EXPECT_EQ(object.value("closed"), QJsonValue(true));
    EXPECT_DOUBLE_EQ(object.value("celebrationSeconds").toDouble(), 1.39);

    // A default record still writes all twelve keys, with an empty stage list and the stage
    // "ready".
    const QJsonObject empty = round(RoundRecord());
    EXPECT_EQ(empty.keys(), keys);
    EXPECT_EQ(empty.value("stages").toArray(), QJsonArray());
    EXPECT_EQ(empty.value("stage"), QJsonValue("ready"));
}

class FetchRunWriterTest : public NestAppFixture {
protected:
    QString results() const { return path(QStringLiteral("results")); }

    NestRunFrame frame()
    {
        LaunchOptions options;
        // Launching with --nest-smoke and a results folder gives the frame a folder to write into.
        options.arguments = QStringList{QStringLiteral("--nest-smoke"), results()};
        launch(options);
        return NestRunFrame(*delegate, *NestRunRow::of(NestCheckRun::fetch));
    }

    QJsonObject written()
    {
        QFile file(QDir(results()).filePath(QStringLiteral("fetch-integration.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

TEST_F(FetchRunWriterTest, ASuccessfulRunWritesFiveKeysAndPrintsNothing)
{
    NestRunFrame run = frame();
    run.check(QStringLiteral("right-click-has-fetch-entry"), true);
    run.check(QStringLiteral("tray-has-fetch-entry"), true);
    RoundRecord record;
    record.closed = true;
    ::testing::internal::CaptureStdout();
    run.write(run.document(ownKeys(run.row().markerKey, true, round(record))));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const QJsonObject document = written();
    EXPECT_EQ(document.keys(), (QStringList{"checks", "passed", "pebboTestFixtureOnly", "realtimeClock", "round"}));
    EXPECT_EQ(document.value("passed"), QJsonValue(true));
    EXPECT_EQ(document.value("pebboTestFixtureOnly"), QJsonValue(true));
    EXPECT_EQ(document.value("realtimeClock"), QJsonValue(true));
    EXPECT_EQ(document.value("round").toObject().value("closed"), QJsonValue(true));
    // A run that completed writes no fixture-loaded check.
    EXPECT_FALSE(document.value("checks").toObject().contains("fixture-loaded"));
}

TEST_F(FetchRunWriterTest, AnEarlyStopEmptiesTheRoundAndPrintsOneLine)
{
    NestRunFrame run = frame();
    run.check(QStringLiteral("right-click-has-fetch-entry"), true);
    ::testing::internal::CaptureStdout();
    // Recording an early stop prints one line naming the error kind. The round written afterwards
    // is emptied even though `closed` was set.
    run.recordEarlyStop(std::make_exception_ptr(NestHTTPError(NestHTTPError::Kind::invalid)));
    RoundRecord record;
    record.closed = true;
    run.write(run.document(ownKeys(run.row().markerKey, false, round(record))));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Fetch integration failure: invalid\n");
    const QJsonObject document = written();
    EXPECT_EQ(document.keys(), (QStringList{"checks", "passed", "pebboTestFixtureOnly", "realtimeClock", "round"}));
    EXPECT_EQ(document.value("round"), QJsonValue(QJsonObject()));
    EXPECT_EQ(document.value("passed"), QJsonValue(false));
    // The early stop also adds fixture-loaded as false next to the checks already made.
    EXPECT_EQ(document.value("checks").toObject(),
              (QJsonObject{{"right-click-has-fetch-entry", true}, {"fixture-loaded", false}}));
}

} // namespace
} // namespace pebbo::testing
