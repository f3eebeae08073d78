/*
 * Tests NestRunFrame, which carries one check run: it reads the launch arguments through a guard,
 * collects named checks and early stops, and writes a sorted, owner-only JSON result or error
 * file. It also captures widgets to PNG, makes the run's store and quiets the application's
 * timers. The fixture first launches the application in check mode, with "--nest-smoke", a results
 * folder and one run flag. Only after that is a frame built from a NestRunRow, since each frame
 * reads the delegate's launch state. Most tests use the art row. The walk, loading, update and
 * early-stop tests take other rows to show where their behaviour differs.
 */
#include "checks/nest/nest_run_frame.h"
#include "core/json_coding.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-service/nest_http_error.h"
#include "store/pet_store.h"
#include "store/private_file.h"

#include "nest_app_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMainWindow>

#include <sys/stat.h>

namespace pebbo::testing {
namespace {

// Reads the file's permission bits through stat, masked to the lower nine (owner, group, other),
// or returns -1 when stat fails, so a missing file never compares equal to 0600.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Launches the application per test and builds frames over the launched delegate.
class NestRunFrameTest : public NestAppFixture {
protected:
    // The folder that follows "--nest-smoke"; every result, error file and capture below is looked
    // for here.
    QString results() const { return path(QStringLiteral("results")); }

    // By default the art flag is followed by a path, which is the case the guard accepts; tests
    // pass other flags or a bare flag, or clear development, to reach the refusing cases.
    void launchCheckMode(QStringList extra = {QStringLiteral("--nest-art-fixture"), QStringLiteral("art.json")},
                         bool development = true)
    {
        LaunchOptions options;
        options.development = development;
        options.arguments = QStringList{QStringLiteral("--nest-smoke"), results()} + extra;
        launch(options);
    }

    // NestRunRow::of returns an optional and is dereferenced directly, so the art run must have a
    // row.
    NestRunFrame artFrame() { return NestRunFrame(*delegate, *NestRunRow::of(NestCheckRun::art)); }

    // Opening uses EXPECT rather than ASSERT, so a missing file records a failure and yields an
    // empty object rather than ending the test.
    QJsonObject readResult(const QString &name) const
    {
        QFile file(QDir(results()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

// On success the guard yields the argument after the run's flag, here the fixture path.
TEST_F(NestRunFrameTest, GuardNeedsCheckModeDevelopmentAndTheFlagWithAPath)
{
    launchCheckMode();
    EXPECT_EQ(artFrame().guard(), QStringLiteral("art.json"));
}

// With the flag last there is no path, so the guard fails; refuse must then call end for this row
// and must not leave a result file behind.
TEST_F(NestRunFrameTest, GuardFailsWhenTheFlagIsLast)
{
    launchCheckMode({QStringLiteral("--nest-art-fixture")});
    NestRunFrame frame = artFrame();
    EXPECT_FALSE(frame.guard());
    bool ended = false;
    frame.end = [&ended] { ended = true; };
    frame.refuse();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(QFileInfo::exists(QDir(results()).filePath(QStringLiteral("art-integration.json"))));
}

TEST_F(NestRunFrameTest, GuardFailsWithoutTheDevelopmentConfiguration)
{
    launchCheckMode({QStringLiteral("--nest-art-fixture"), QStringLiteral("art.json")}, false);
    EXPECT_FALSE(artFrame().guard());
}

// The walk row keeps the application running, so refusing after a failed guard leaves end
// uncalled.
TEST_F(NestRunFrameTest, ARunThatKeepsTheApplicationRunningDoesNotEndOnAFailedGuard)
{
    launchCheckMode({QStringLiteral("--nest-walk-fixture")});
    NestRunFrame frame(*delegate, *NestRunRow::of(NestCheckRun::walk));
    bool ended = false;
    frame.end = [&ended] { ended = true; };
    EXPECT_FALSE(frame.guard());
    frame.refuse();
    EXPECT_FALSE(ended);
}

// A verdict needs at least one check, and any false check fails it.
TEST(NestRunVerdict, AtLeastOneCheckAndAllTrue)
{
    EXPECT_FALSE(NestRunFrame::passed(QJsonObject()));
    EXPECT_TRUE(NestRunFrame::passed(QJsonObject{{QStringLiteral("a"), true}}));
    EXPECT_FALSE(NestRunFrame::passed(QJsonObject{{QStringLiteral("a"), true}, {QStringLiteral("b"), false}}));
}

// The early stop marks "completed" false and puts the error's text under metrics.failure; document
// adds "checks" and "passed" beside the given keys.
TEST_F(NestRunFrameTest, TheResultIsPrivateSortedAndCarriesTheEarlyStop)
{
    launchCheckMode();
    NestRunFrame frame = artFrame();
    frame.check(QStringLiteral("pebbo-stripe-decoded"), true);
    frame.section(QStringLiteral("metrics")).insert(QStringLiteral("zz"), QJsonObject{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}});
    frame.recordEarlyStop(std::make_exception_ptr(NestHTTPError(NestHTTPError::Kind::invalid)));
    frame.write(frame.document(QJsonObject{{QStringLiteral("scope"), QStringLiteral("x")}}));

    const QString file = QDir(results()).filePath(QStringLiteral("art-integration.json"));
    // 0600 means read and write for the owner only.
    EXPECT_EQ(modeOf(file), 0600);
    const QJsonObject result = readResult(QStringLiteral("art-integration.json"));
    // QJsonObject::keys is sorted anyway, so the key order in the file is checked separately on
    // the raw text below.
    EXPECT_EQ(result.keys(), (QStringList{"checks", "metrics", "passed", "scope"}));
    EXPECT_EQ(result.value("checks").toObject().value("completed"), QJsonValue(false));
    EXPECT_EQ(result.value("checks").toObject().value("pebbo-stripe-decoded"), QJsonValue(true));
    EXPECT_EQ(result.value("metrics").toObject().value("failure"), QJsonValue("invalid"));
    EXPECT_EQ(result.value("passed"), QJsonValue(false));

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    // indexOf on the written text shows the order on disk: nested "a" before "b" although "b" was
    // inserted first.
    EXPECT_LT(text.indexOf("\"a\": 2"), text.indexOf("\"b\": 1")) << "nested keys sorted";
    EXPECT_LT(text.indexOf("\"checks\""), text.indexOf("\"metrics\""));
    // No file with ".tmp" in its name, hidden ones included, is left in the folder once the write
    // has finished.
    EXPECT_TRUE(QDir(results()).entryList(QDir::Files | QDir::Hidden).filter(".tmp").isEmpty());
}

// For the walk row an early stop goes to "walk-error.txt" as bare text, and no check entry is
// recorded.
TEST_F(NestRunFrameTest, TheWalkRunsEarlyStopWritesItsErrorFileAlone)
{
    launchCheckMode({QStringLiteral("--nest-walk-fixture"), QStringLiteral("walk.json")});
    NestRunFrame frame(*delegate, *NestRunRow::of(NestCheckRun::walk));
    frame.recordEarlyStop(std::make_exception_ptr(NestHTTPError(NestHTTPError::Kind::invalid)));
    QFile file(QDir(results()).filePath(QStringLiteral("walk-error.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("invalid"));
    EXPECT_TRUE(frame.checks().isEmpty());
}

// The frame reads the display only through its display callback, so the test changes state between
// the start and the end reading.
TEST_F(NestRunFrameTest, ADisplayAsleepAtTheEndFailsTheCheckAndKeepsBothValues)
{
    launchCheckMode();
    NestRunFrame frame = artFrame();
    DisplayState state;
    state.connected = true;
    frame.display = [&state] { return state; };
    frame.noteDisplayAtStart();
    state.power = DisplayState::Power::standby;
    // Standby at the end fails even though the display was awake at the start, and the combined
    // check is stored as false.
    EXPECT_FALSE(frame.checkDisplayAtEnd());
    EXPECT_TRUE(frame.awakeAtStart());
    EXPECT_EQ(frame.checks().value("displayAwakeAtStartAndEnd"), QJsonValue(false));

    state.power = DisplayState::Power::on;
    // A later end reading overwrites the same check, so the result follows the last call.
    EXPECT_TRUE(frame.checkDisplayAtEnd());
    EXPECT_EQ(frame.checks().value("displayAwakeAtStartAndEnd"), QJsonValue(true));
}

// Captures are rendered at twice the widget's points, 120 by 40 becoming 240 by 80, and are
// written as owner-only PNG files.
TEST_F(NestRunFrameTest, CapturesArePrivateAndAFailedWriteThrows)
{
    launchCheckMode();
    NestRunFrame frame = artFrame();
    QLabel view(QStringLiteral("Pebbo"));
    view.resize(120, 40);
    frame.capture(&view, QStringLiteral("pebbo-stripe-sit"));
    const QString file = QDir(results()).filePath(QStringLiteral("pebbo-stripe-sit.png"));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QImage(file).size(), QSize(240, 80)) << "at twice the points";
    EXPECT_EQ(modeOf(file), 0600);

    QLabel empty;
    empty.resize(0, 0);
    // A widget of zero size writes no file and throws nothing.
    frame.capture(&empty, QStringLiteral("nothing"));
    EXPECT_FALSE(QFileInfo::exists(QDir(results()).filePath(QStringLiteral("nothing.png"))));

    // A name under a folder that does not exist makes the private write fail, and capture lets
    // PrivateFileError escape.
    EXPECT_THROW(frame.capture(&view, QStringLiteral("no-folder/picture")), PrivateFileError);
}

// makeStore installs the store on the delegate, rooted at the "art-store" folder inside results.
TEST_F(NestRunFrameTest, TheTestStoreIsTheApplicationsAndStartsQuiet)
{
    launchCheckMode();
    NestRunFrame frame = artFrame();
    PetStore *store = frame.makeStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(delegate->store(), store);
    EXPECT_EQ(store->root(), QDir(results()).filePath(QStringLiteral("art-store")));
    // All four live settings are switched on first so that turnOffLiveSettings is seen to clear
    // each one.
    store->updateSettings([](PetSettings &settings) {
        settings.dnd = true;
        settings.wander = true;
        settings.idleBehavior = true;
        settings.health = true;
    });
    NestRunFrame::turnOffLiveSettings(*store);
    EXPECT_FALSE(store->settings().dnd);
    EXPECT_FALSE(store->settings().wander);
    EXPECT_FALSE(store->settings().idleBehavior);
    EXPECT_FALSE(store->settings().health);
}

TEST_F(NestRunFrameTest, QuietingStopsThePollAndThePairTimer)
{
    launchCheckMode();
    // The poll must be running after launch, or the later false would prove nothing.
    ASSERT_TRUE(delegate->poll().isActive());
    NestRunFrame frame = artFrame();
    frame.quiet();
    EXPECT_FALSE(delegate->poll().isActive());
    EXPECT_FALSE(delegate->pairTimer().isActive());
}

// Each row places its early-stop error in its own spot, and the table lists the document each row
// is expected to write.
TEST_F(NestRunFrameTest, EachRunsEarlyStopWritesItsOwnEntry)
{
    const NestHTTPError offline(NestHTTPError::Kind::offline);
    // Captures the exception that parseJson throws on the unfinished text "{", which is not an
    // HTTP error.
    const auto jsonError = [] {
        try {
            parseJson(QByteArray("{"));
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }();
    struct Case {
        NestCheckRun run;
        std::exception_ptr error;
        // The result document beside "checks" and "passed".
        QJsonObject extra;
        const char *earlyStop;
        QString printed;
    };
    // The fixture row uses the HTTP error's description and falls back to its own text for any
    // other error. The fetch row prints a line, empties "round" and marks "fixture-loaded" rather
    // than "completed".
    const Case cases[] = {
        {NestCheckRun::control, std::make_exception_ptr(offline), {}, "completed", {}},
        {NestCheckRun::visit, std::make_exception_ptr(offline), {}, "completed", {}},
        {NestCheckRun::update, std::make_exception_ptr(offline),
         {{"metrics", QJsonObject{{"error", "offline"}}}}, "completed", {}},
        {NestCheckRun::loading, std::make_exception_ptr(offline),
         {{"diagnostics", QJsonObject{{"error", "offline"}}}}, "completed", {}},
        {NestCheckRun::fixture, std::make_exception_ptr(offline), {{"failure", offline.description()}}, "completed", {}},
        {NestCheckRun::fixture, jsonError, {{"failure", QStringLiteral("隔离验证未完成")}}, "completed", {}},
        {NestCheckRun::fetch, std::make_exception_ptr(offline), {{"round", QJsonObject()}}, "fixture-loaded",
         QStringLiteral("Fetch integration failure: offline\n")},
    };
    // One launch with the control flag serves every case; each frame still writes to its own row's
    // result file.
    launchCheckMode({QStringLiteral("--nest-control-fixture"), QStringLiteral("control.json")});
    for (const Case &c : cases) {
        NestRunFrame frame(*delegate, *NestRunRow::of(c.run));
        // Both fixture cases share a result file, so the trace adds the error text to tell them
        // apart.
        SCOPED_TRACE(frame.row().resultFile.toStdString() + " " + frame.errorText(c.error).toStdString());
        ::testing::internal::CaptureStdout();
        frame.recordEarlyStop(c.error);
        const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(printed, c.printed);
        frame.write(frame.document());

        const QString file = QDir(results()).filePath(frame.row().resultFile);
        EXPECT_EQ(modeOf(file), 0600);
        QJsonObject expected = c.extra;
        expected.insert("checks", QJsonObject{{QLatin1String(c.earlyStop), false}});
        expected.insert("passed", false);
        EXPECT_EQ(readResult(frame.row().resultFile), expected);
        // Removing the file keeps the second fixture case from reading what the first one wrote.
        QFile::remove(file);
    }
}

// "localhost" names loopback but is not written as an address, so the loading row's
// loopback-origin guard refuses it.
TEST_F(NestRunFrameTest, TheLoadingRunRefusesALoopbackNameThatIsNotWrittenAsTheAddress)
{
    const QStringList loading{QStringLiteral("--nest-loading-fixture"), QStringLiteral("loading.json")};
    LaunchOptions options;
    options.arguments = QStringList{QStringLiteral("--nest-smoke"), results()} + loading;
    options.origin = QStringLiteral("http://localhost:9");
    launch(options);
    EXPECT_FALSE(NestRunFrame(*delegate, *NestRunRow::of(NestCheckRun::loading)).guard());
}

// With the fixture's default origin the loading guard passes and returns the fixture path.
TEST_F(NestRunFrameTest, ALoopbackOriginLetsTheLoadingRunStart)
{
    launchCheckMode({QStringLiteral("--nest-loading-fixture"), QStringLiteral("loading.json")});
    EXPECT_EQ(NestRunFrame(*delegate, *NestRunRow::of(NestCheckRun::loading)).guard(), QStringLiteral("loading.json"));
}

// The window is shown first, so that its hiding by quiet on the update row can be seen.
TEST_F(NestRunFrameTest, TheUpdateRunQuietsThePageAndHidesTheWindow)
{
    launchCheckMode({QStringLiteral("--nest-update-fixture"), QStringLiteral("update.json")});
    ASSERT_NE(delegate->window(), nullptr);
    delegate->window()->show();
    NestRunFrame frame(*delegate, *NestRunRow::of(NestCheckRun::update));
    frame.quiet();
    EXPECT_FALSE(delegate->poll().isActive());
    EXPECT_FALSE(delegate->pairTimer().isActive());
    EXPECT_FALSE(delegate->window()->isVisible());
}

} // namespace
} // namespace pebbo::testing
