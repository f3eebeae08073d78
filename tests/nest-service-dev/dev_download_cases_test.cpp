/*
 * Tests the dev service's download cases: routes under /api/nest/files that send a fixed pattern,
 * refuse, send too much, send without a length, run until cancelled, or redirect. A stats route
 * reports how many bytes each case sent. The cases exist only when DevServerOptions.downloadCases
 * is set, and here each case route is called with the placeholder Authorization header. The last
 * test turns to pack files, which need a real token and can be slowed by filePaceSeconds.
 */
#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>

#include <atomic>
#include <chrono>
#include <thread>

using namespace pebbo;

namespace {

// Sent with every case request; without it the valid case answers 401.
const httplib::Headers placeholder{{"Authorization", "Bearer quietmoss"}};

DevServerOptions withCases()
{
    DevServerOptions options;
    options.downloadCases = true;
    return options;
}

// The service's own count of what a case sent, once the count has stopped growing.
qint64 settledCount(DevTestService &service, const char *key)
{
    // Polls stats up to 100 times, 60 ms apart, and returns once two reads in a row give the same
    // non-negative count; a missing key reads as -1. For example, reads of 40960, 65536 and 65536
    // return 65536 on the third poll. If no two reads agree, it returns the last read.
    qint64 previous = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const httplib::Result stats = service.client->Get("/api/nest/files/stats", placeholder);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(stats->body)).object();
        const qint64 now = object.contains(QLatin1String(key)) ? object.value(QLatin1String(key)).toInteger() : -1;
        if (now >= 0 && now == previous)
            return now;
        previous = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    return previous;
}

} // namespace

TEST(DevDownloadCases, ValidSendsTheExactPatternWithItsLength)
{
    DevTestService service(withCases());
    const httplib::Result valid = service.client->Get("/api/nest/files/valid", placeholder);
    ASSERT_EQ(valid->status, 200);
    EXPECT_EQ(valid->get_header_value("Content-Length"), "32768");
    // The body is 32768 'Z' bytes, matching its Content-Length exactly.
    EXPECT_EQ(valid->body, std::string(32768, 'Z'));
    EXPECT_EQ(service.client->Get("/api/nest/files/valid")->status, 401);
    // The unauthorized case answers 401 even with the header.
    EXPECT_EQ(service.client->Get("/api/nest/files/unauthorized", placeholder)->status, 401);
}

TEST(DevDownloadCases, RefusedTransfersStopSoonAfterTheClientGivesUp)
{
    DevTestService service(withCases());
    // "large" declares more than the client accepts; the client closes on seeing the head.
    service.client->Get("/api/nest/files/large", placeholder,
                        [](const httplib::Response &response) {
                            EXPECT_GT(std::stoll(response.get_header_value("Content-Length")), 65536);
                            // Returning false from the response handler closes the connection
                            // after the head, before any body is read.
                            return false;
                        },
                        [](const char *, size_t) { return false; });
    // "unknown" declares no length; the client stops reading past its ceiling.
    size_t received = 0;
    service.client->Get("/api/nest/files/unknown", placeholder,
                        [](const httplib::Response &response) {
                            EXPECT_FALSE(response.has_header("Content-Length"));
                            return true;
                        },
                        [&](const char *, size_t length) {
                            received += length;
                            // Keeps reading until more than 65536 bytes have arrived, so the
                            // client takes a little more than that before stopping.
                            return received <= 65536;
                        });
    // "cancel" is still running when the client cancels it 0.1 s in.
    QElapsedTimer clock;
    clock.start();
    // Stops reading once 100 ms have passed.
    service.client->Get("/api/nest/files/cancel", placeholder, [&](const char *, size_t) { return clock.elapsed() < 100; });
    EXPECT_GE(clock.elapsed(), 100);

    // The counts are read after all three clients have given up. Each must stay below 262144, so
    // the service stopped sending soon after. The unknown case must be above 65536 because the
    // client read past that before stopping.
    const qint64 large = settledCount(service, "large");
    const qint64 unknown = settledCount(service, "unknown");
    const qint64 cancel = settledCount(service, "cancel");
    EXPECT_GE(large, 0);
    EXPECT_LT(large, 262144);
    EXPECT_GT(unknown, 65536);
    EXPECT_LT(unknown, 262144);
    EXPECT_GT(cancel, 0);
    EXPECT_LT(cancel, 262144);
}

TEST(DevDownloadCases, AskedWhileATransferIsStillBeingSentTheCountHoldsItsWholeBody)
{
    DevTestService service(withCases());
    // A client that keeps reading "cancel" until told to stop.
    std::atomic<bool> reading{true};
    // Atomic because the reader thread adds to it while the main thread polls it.
    std::atomic<size_t> received{0};
    httplib::Client reader("127.0.0.1", service.port);
    std::thread transfer([&] {
        reader.Get("/api/nest/files/cancel", placeholder, [&](const char *, size_t length) {
            received += length;
            return reading.load();
        });
    });
    // Stats are requested only after the transfer has started sending.
    while (received == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // Still open after the second the count waits for it: its whole body.
    QElapsedTimer clock;
    clock.start();
    const httplib::Result open = service.client->Get("/api/nest/files/stats", placeholder);
    EXPECT_GE(clock.elapsed(), 1000);
    // 4 MiB is the full size of the cancel case's body.
    EXPECT_EQ(
        QJsonDocument::fromJson(QByteArray::fromStdString(open->body)).object().value("cancel").toInteger(),
        4 * 1024 * 1024);

    // Given up: the count waits for the service to notice, then holds what it sent.
    reading = false;
    clock.restart();
    const httplib::Result closed = service.client->Get("/api/nest/files/stats", placeholder);
    EXPECT_LT(clock.elapsed(), 1000);
    const qint64 sent =
        QJsonDocument::fromJson(QByteArray::fromStdString(closed->body)).object().value("cancel").toInteger();
    // The service's count cannot be less than what the reader received, and it stays under the
    // full 4 MiB because the reader stopped early.
    EXPECT_GE(sent, qint64(received.load()));
    EXPECT_LT(sent, 4 * 1024 * 1024);
    // Joined last; the reader thread ends once its receiver returns false.
    transfer.join();
}

TEST(DevDownloadCases, TheRedirectTargetIsCountedOnlyWhenSomebodyFollows)
{
    DevTestService service(withCases());
    const httplib::Result redirect = service.client->Get("/api/nest/files/redirect", placeholder);
    EXPECT_EQ(redirect->status, 302);
    EXPECT_EQ(redirect->get_header_value("Location"), "/api/nest/files/redirect-target");
    const httplib::Result before = service.client->Get("/api/nest/files/stats", placeholder);
    // Before anyone follows the redirect, stats has no redirect-target entry and its body stays
    // under 8192 bytes.
    EXPECT_EQ(before->body.find("redirect-target"), std::string::npos);
    EXPECT_LT(before->body.size(), 8192u);
    service.client->Get("/api/nest/files/redirect-target", placeholder);
    // Following the redirect once makes the target's count 1.
    EXPECT_NE(service.client->Get("/api/nest/files/stats", placeholder)->body.find("\"redirect-target\":1"),
              std::string::npos);
}

TEST(DevDownloadCases, PackFilesCanBePacedAndTheCasesAreOffByDefault)
{
    DevServerOptions options;
    options.filePaceSeconds = 0.3;
    DevTestService service(options);
    const QString owner = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString token = service.world->issueToken(owner);
    const QString pet = service.world->addPet(owner, QStringLiteral("zell"));
    const QString asset = service.packs.assetIDs(QStringLiteral("zell")).first();
    QElapsedTimer clock;
    clock.start();
    const httplib::Result file = service.get("/api/nest/files/" + asset.toStdString(), token);
    ASSERT_EQ(file->status, 200);
    // The elapsed check uses 250 ms, a little below the 0.3 s pace.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(file->get_header_value("Content-Length"), std::to_string(service.packs.asset(asset)->bytes.size()));
    EXPECT_EQ(QByteArray::fromStdString(file->body), service.packs.asset(asset)->bytes);
    // Without downloadCases, the valid case refuses even the placeholder header, and stats is 404
    // even with a real token.
    EXPECT_EQ(service.client->Get("/api/nest/files/valid", placeholder)->status, 401);
    EXPECT_EQ(service.get("/api/nest/files/stats", token)->status, 404);
}
