// The gait review's audit on a virtual display without a window manager: it waits for its window to be
// in front, plays the twelve cases on the generated sheets and writes "audit.json". About 65 s.
#include "tools_fixture.h"

#include "tools/local_gait_controller.h"

#include <QFile>
#include <QLabel>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace pebbo::testing {
namespace {

// Runs during static initialization, before main builds the QApplication, so a set DISPLAY
// switches the platform to xcb over main's offscreen default. Without a display the test still
// runs, on offscreen.
const bool onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

TEST(GaitAudit, PlaysTheTwelveCasesOnceTheWindowIsInFront)
{
    // Reading the flag here ties the test to the initializer above; the lambda always returns
    // true.
    ASSERT_TRUE(onDisplay);
    QTemporaryDir reports;
    LocalGaitController::Options options;
    options.resources = QStringLiteral(PEBBO_GAIT_ART_DIR);
    // The second argument arms the audit as the window opens, the same as passing it on the
    // command line.
    options.arguments = {QStringLiteral("pebbo-pet"), QStringLiteral("--audit")};
    options.reportFolder = reports.path();
    LocalGaitController controller(options);
    controller.open(QStringLiteral("zell"));
    ASSERT_NE(controller.window(), nullptr);
    // Allows 20000 ms for the window to reach the front; the audit does not start playing until
    // then.
    ASSERT_TRUE(waitUntil([&] { return controller.auditReady(); }, 20000)) << "the window never came to the front";
    // The whole run of the twelve cases gets 150000 ms once it has started.
    ASSERT_TRUE(waitUntil([&] { return !controller.auditing(); }, 150000));
    EXPECT_EQ(controller.controls().status->text(), LocalGaitController::auditDone);

    const QJsonObject document =
        QJsonDocument::fromJson(readAll(QDir(reports.path()).filePath(QStringLiteral("audit.json")))).object();
    EXPECT_TRUE(document.value(QStringLiteral("auditStartedForeground")).toBool());
    // An audit writes only its own report, never the review report.
    EXPECT_FALSE(QFile::exists(QDir(reports.path()).filePath(QStringLiteral("review.json"))));
    const QJsonArray snapshots = document.value(QStringLiteral("reports")).toArray();
    const QList<LocalGaitController::AuditCase> &cases = LocalGaitController::auditCases();
    // One snapshot per case, in the order of auditCases, so index i of both describes the same
    // case.
    ASSERT_EQ(snapshots.size(), cases.size());
    double largestDrawCost = 0;
    double largestP95 = 0;
    double largestTick = 0;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QJsonObject snapshot = snapshots.at(i).toObject();
        SCOPED_TRACE(i);
        EXPECT_EQ(snapshot.value(QStringLiteral("action")).toString(), cases.at(i).action);
        EXPECT_EQ(snapshot.value(QStringLiteral("size")).toDouble(), cases.at(i).size);
        EXPECT_EQ(snapshot.value(QStringLiteral("direction")).toDouble(), cases.at(i).direction);
        // Each case must have played at least 5.2 cycles of its clip before its snapshot was
        // taken.
        EXPECT_GE(snapshot.value(QStringLiteral("cycles")).toDouble(), 5.2);
        EXPECT_EQ(snapshot.value(QStringLiteral("pets")).toArray(), QJsonArray{QStringLiteral("zell")});
        EXPECT_GT(snapshot.value(QStringLiteral("sampleCount")).toInt(), 0);
        EXPECT_TRUE(snapshot.value(QStringLiteral("visible")).toBool());
        // The three maxima are only printed in the summary below, never asserted, so slow machines
        // do not fail the test.
        largestDrawCost = std::max(largestDrawCost, snapshot.value(QStringLiteral("maxDrawCostSeconds")).toDouble());
        largestP95 = std::max(largestP95, snapshot.value(QStringLiteral("p95FrameChangeSeconds")).toDouble());
        largestTick = std::max(largestTick, snapshot.value(QStringLiteral("maxTickIntervalSeconds")).toDouble());
        // One row per case goes to stdout so the timings can be read from the test log.
        std::printf("%-4s %3.0f %+2.0f cycles %.2f samples %d p95 %.4f s max %.4f s skipped %d draw %.4f s tick %.4f s\n",
                    qPrintable(cases.at(i).action), cases.at(i).size, cases.at(i).direction,
                    snapshot.value(QStringLiteral("cycles")).toDouble(),
                    snapshot.value(QStringLiteral("sampleCount")).toInt(),
                    snapshot.value(QStringLiteral("p95FrameChangeSeconds")).toDouble(),
                    snapshot.value(QStringLiteral("maxFrameChangeSeconds")).toDouble(),
                    snapshot.value(QStringLiteral("skippedPhases")).toInt(),
                    snapshot.value(QStringLiteral("maxDrawCostSeconds")).toDouble(),
                    snapshot.value(QStringLiteral("maxTickIntervalSeconds")).toDouble());
    }
    std::printf("largest draw cost %.4f s, largest frame-change p95 %.4f s, largest tick interval %.4f s\n",
                largestDrawCost, largestP95, largestTick);
}

} // namespace
} // namespace pebbo::testing
