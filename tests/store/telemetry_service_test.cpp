/*
 * Checks the service that queues usage metrics, keeps them in a private JSON file under a data
 * folder and uploads them in batches. Each test builds the service over a temporary folder, using
 * either a fake transport that records batches or a loopback HTTPS server. The tests drive record,
 * persist, flush and setEnabled in the order a program would, then inspect the queue in memory,
 * the file on disk and what was uploaded. The fixture swaps the main bundle so that uploaded
 * batches carry a known version, and restores it afterwards.
 */
#include "store/telemetry_service.h"

#include "core/json_coding.h"
#include "core/text_rules.h"
#include "platform/bundle.h"
#include "store/https_test_server_fixture.h"
#include "store/private_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTimer>

#include <sys/stat.h>

using namespace std::chrono_literals;
using pebbo::Bundle;
using pebbo::Metric;
using pebbo::MetricBatch;
using pebbo::MetricName;
using pebbo::PrivateFile;
using pebbo::ServiceConfiguration;
using pebbo::Task;
using pebbo::TelemetryService;
using pebbo::testing::HttpsTestServer;
using pebbo::testing::TestRequest;
using pebbo::testing::TestResponse;
using pebbo::testing::waitUntil;

namespace {

// Gives the permission bits of a path, or 0 if stat fails, so a missing file can never match an
// expected 0600 or 0700.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Masking with 07777 drops the file-type bits, leaving the permission, setuid, setgid and
    // sticky bits for direct comparison.
    return info.st_mode & 07777;
}

// A stand-in uploader: records every batch, fails when asked, and can hold an upload open until the
// test releases it.
struct FakeUploader {
    // Every batch handed to the transport, kept even when the upload then fails or is held by the
    // gate.
    QList<MetricBatch> batches;
    bool fails = false;
    // While set, an upload waits for this running timer's time-out; the test restarts it with no delay
    // to let the upload finish.
    QTimer *gate = nullptr;

    TelemetryService::Transport transport()
    {
        // The coroutine captures this, so the FakeUploader must outlive every flush started on a
        // service built from it.
        return [this](MetricBatch batch) -> Task<> {
            // Appending before the gate and the failure check means a held or failed upload still
            // counts as one attempt.
            batches.append(batch);
            if (gate)
                co_await *gate;
            if (fails)
                throw std::runtime_error("upload failed");
        };
    }
};

// The duration field carries the event's number in these tests, so order can be checked.
QList<qint64> durations(const QList<Metric> &events)
{
    QList<qint64> result;
    for (const Metric &event : events)
        result.append(event.duration);
    return result;
}

QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> result;
    for (qint64 i = from; i < to; ++i)
        result.append(i);
    return result;
}

// Returns nullopt when the file cannot be read within the service's own size cap; callers that
// dereference the result expect the file to exist.
std::optional<TelemetryService::Saved> readUsageFile(const QString &path)
{
    const std::optional<QByteArray> bytes = PrivateFile::read(path, TelemetryService::maximumFileBytes);
    if (!bytes)
        return std::nullopt;
    return TelemetryService::Saved::fromJson(pebbo::parseJson(*bytes));
}

class TelemetryServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved so TearDown can put the real bundle back, so the version set here does not leak
        // into other tests.
        m_previousBundle = Bundle::main();
        // An info dictionary with version 0.7.0, which FlushSendsTheOldest100 expects to find in
        // each uploaded batch.
        Bundle::setMainForTesting(Bundle(
            QString(), QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.7.0")}}));
        PrivateFile::createFolder(root());
    }
    void TearDown() override { Bundle::setMainForTesting(m_previousBundle); }

    QString root() const { return m_dir.filePath(QStringLiteral("PebboPet")); }
    QString usageFile() const { return m_dir.filePath(QStringLiteral("PebboPet/usage.json")); }

    std::unique_ptr<TelemetryService> makeService(FakeUploader &uploader, bool suspended = false)
    {
        // With no service configuration the service can only reach the fake transport, so nothing
        // goes over the network.
        return std::make_unique<TelemetryService>(root(), std::nullopt, suspended, uploader.transport());
    }

    static void recordNumbered(TelemetryService &service, qint64 from, qint64 to)
    {
        for (qint64 i = from; i < to; ++i)
            service.record(MetricName::action, 1, i);
    }

    QTemporaryDir m_dir;
    Bundle m_previousBundle;
};

} // namespace

// A new service starts disabled, so recording, persisting and flushing all leave the queue empty,
// write no file and send nothing.
TEST_F(TelemetryServiceTest, RecordsWritesAndSendsNothingWhileOff)
{
    FakeUploader uploader;
    auto service = makeService(uploader);
    service->record(MetricName::launch, 0, 0);
    service->persist();
    pebbo::waitFor(service->flush());
    EXPECT_TRUE(service->saved().events.isEmpty());
    EXPECT_FALSE(QFile::exists(usageFile()));
    EXPECT_TRUE(uploader.batches.isEmpty());
}

// A first, enabled service writes three events to disk. A suspended second service then ignores
// that file, gets a different installation, refuses to be enabled and leaves the file byte for
// byte as it was.
TEST_F(TelemetryServiceTest, SuspendedServiceIsInertForTheWholeRun)
{
    FakeUploader first;
    auto writer = makeService(first);
    writer->setEnabled(true);
    recordNumbered(*writer, 0, 3);
    writer->persist();
    ASSERT_TRUE(QFile::exists(usageFile()));
    const QByteArray before = *PrivateFile::read(usageFile(), TelemetryService::maximumFileBytes);

    FakeUploader uploader;
    auto service = makeService(uploader, /*suspended=*/true);
    EXPECT_TRUE(service->saved().events.isEmpty()) << "the file is not read";
    EXPECT_NE(service->saved().installation, writer->saved().installation);
    service->setEnabled(true);
    EXPECT_FALSE(service->isEnabled());
    service->record(MetricName::launch, 0, 0);
    pebbo::waitFor(service->flush());
    EXPECT_TRUE(service->saved().events.isEmpty());
    EXPECT_TRUE(uploader.batches.isEmpty());
    EXPECT_EQ(PrivateFile::read(usageFile(), TelemetryService::maximumFileBytes), before);
}

// 600 events are recorded and only the newest 512 are kept, which is numbers 88 to 599. The same
// list is persisted with owner-only permissions, written without newlines.
TEST_F(TelemetryServiceTest, KeepsTheNewest512EventsInAPrivateFile)
{
    FakeUploader uploader;
    auto service = makeService(uploader);
    service->setEnabled(true);
    recordNumbered(*service, 0, 600);
    EXPECT_EQ(durations(service->saved().events), range(600 - 512, 600));
    service->persist();

    const std::optional<TelemetryService::Saved> stored = readUsageFile(usageFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->installation, service->saved().installation);
    EXPECT_EQ(durations(stored->events), range(600 - 512, 600));
    EXPECT_EQ(modeOf(usageFile()), 0600u);
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_FALSE(PrivateFile::read(usageFile(), 1 << 20)->contains('\n')) << "written compactly";
}

// 700 events are written straight to the file, and a new service loads only numbers 188 to 699. It
// does not write the file again at start-up.
TEST_F(TelemetryServiceTest, StartsFromTheNewest512StoredEvents)
{
    TelemetryService::Saved saved;
    saved.installation = QUuid::createUuid();
    for (qint64 i = 0; i < 700; ++i) {
        Metric event(MetricName::heartbeat, 0, 0, pebbo::Date());
        // Stored events are read back as written, unclamped, which lets the number run past 600.
        event.duration = i;
        saved.events.append(event);
    }
    PrivateFile::write(pebbo::compactJson(saved.toJson()), usageFile());
    const QByteArray written = *PrivateFile::read(usageFile(), TelemetryService::maximumFileBytes);

    FakeUploader uploader;
    auto service = makeService(uploader);
    EXPECT_EQ(service->saved().installation, saved.installation);
    EXPECT_EQ(durations(service->saved().events), range(700 - 512, 700));
    EXPECT_EQ(PrivateFile::read(usageFile(), TelemetryService::maximumFileBytes), written)
        << "not rewritten at start";
}

TEST_F(TelemetryServiceTest, UnusableFileGivesANewIdentityAndAnEmptyQueue)
{
    TelemetryService::Saved saved;
    saved.installation = QUuid::createUuid();
    saved.events.append(Metric(MetricName::launch, 0, 0, pebbo::Date()));
    QByteArray tooLarge = pebbo::compactJson(saved.toJson());
    // Padding a valid document with spaces to 2,000,000 bytes leaves it well-formed, so only its
    // size can make it unusable.
    tooLarge.append(QByteArray(2000000 - tooLarge.size(), ' '));
    // Four unusable files: one too large, one with a bad uuid, one whose top level is an array and
    // one with truncated JSON.
    const QByteArray files[] = {tooLarge, "{\"installation\": \"not-a-uuid\", \"events\": []}", "[]", "{"};
    for (const QByteArray &file : files) {
        PrivateFile::write(file, usageFile());
        FakeUploader uploader;
        auto service = makeService(uploader);
        // Each case must give a fresh, non-null installation rather than the one in the padded
        // file.
        EXPECT_NE(service->saved().installation, saved.installation);
        EXPECT_FALSE(service->saved().installation.isNull());
        EXPECT_TRUE(service->saved().events.isEmpty());
    }
}

// 250 queued events and one flush make one batch of the oldest 100 (0 to 99), with schema 1, the
// installation and the bundle version. Only after success are those 100 removed, from memory and
// from the file alike.
TEST_F(TelemetryServiceTest, FlushSendsTheOldest100AndRemovesThemAfterSuccess)
{
    FakeUploader uploader;
    auto service = makeService(uploader);
    service->setEnabled(true);
    recordNumbered(*service, 0, 250);

    pebbo::waitFor(service->flush());
    ASSERT_EQ(uploader.batches.size(), 1);
    const MetricBatch &batch = uploader.batches.first();
    EXPECT_EQ(batch.schema, 1);
    EXPECT_EQ(batch.installation, service->saved().installation);
    EXPECT_EQ(batch.version, QStringLiteral("0.7.0"));
    EXPECT_EQ(durations(batch.events), range(0, 100));
    EXPECT_EQ(durations(service->saved().events), range(100, 250));
    EXPECT_EQ(durations(readUsageFile(usageFile())->events), range(100, 250));
    EXPECT_FALSE(service->isFlushing());
}

// The transport throws, but flush absorbs the error. All 250 events stay in memory and on disk.
TEST_F(TelemetryServiceTest, FailedUploadKeepsTheQueueOnDisk)
{
    FakeUploader uploader;
    uploader.fails = true;
    auto service = makeService(uploader);
    service->setEnabled(true);
    recordNumbered(*service, 0, 250);

    EXPECT_NO_THROW(pebbo::waitFor(service->flush()));
    EXPECT_EQ(uploader.batches.size(), 1);
    EXPECT_EQ(durations(service->saved().events), range(0, 250));
    EXPECT_EQ(durations(readUsageFile(usageFile())->events), range(0, 250));

    // A restart picks the queue up again, and the next upload carries the same events.
    uploader.fails = false;
    // The same uploader, now succeeding, backs a new service that reads the kept file and sends
    // events 0 to 99 again.
    auto restarted = makeService(uploader);
    restarted->setEnabled(true);
    pebbo::waitFor(restarted->flush());
    EXPECT_EQ(durations(uploader.batches.last().events), range(0, 100));
    EXPECT_EQ(durations(restarted->saved().events), range(100, 250));
}

// The gate timer, started for an hour, holds the first upload open until the test restarts it with
// no delay.
TEST_F(TelemetryServiceTest, OneUploadAtATimeAndEventsRecordedMeanwhileStay)
{
    QTimer gate;
    gate.setSingleShot(true);
    gate.start(1h);
    FakeUploader uploader;
    uploader.gate = &gate;
    auto service = makeService(uploader);
    service->setEnabled(true);
    recordNumbered(*service, 0, 250);

    Task<> running = service->flush();
    EXPECT_TRUE(service->isFlushing());
    // A second flush while one is in flight finishes without starting another upload.
    pebbo::waitFor(service->flush());
    EXPECT_EQ(uploader.batches.size(), 1) << "a second flush during an upload returns at once";

    // Events 1000 to 1002 are recorded mid-upload; they are expected back as 600 each, so record
    // caps the duration at 600.
    recordNumbered(*service, 1000, 1003);
    gate.start(0);
    pebbo::waitFor(std::move(running));
    EXPECT_FALSE(service->isFlushing());
    // Only the 100 events that were sent are removed. The three recorded during the upload stay
    // after the rest, in order.
    EXPECT_EQ(durations(service->saved().events), (range(100, 250) + QList<qint64>{600, 600, 600}));
}

// Turning the service off mid-upload deletes the file and empties the queue. When the held upload
// then completes after re-enabling, it restores nothing and removes nothing, and the installation
// stays the same.
TEST_F(TelemetryServiceTest, SwitchingOffDuringAnUploadErasesEverything)
{
    QTimer gate;
    gate.setSingleShot(true);
    gate.start(1h);
    FakeUploader uploader;
    uploader.gate = &gate;
    auto service = makeService(uploader);
    service->setEnabled(true);
    recordNumbered(*service, 0, 10);

    Task<> running = service->flush();
    ASSERT_TRUE(QFile::exists(usageFile()));
    service->setEnabled(false);
    EXPECT_FALSE(QFile::exists(usageFile()));
    EXPECT_TRUE(service->saved().events.isEmpty());

    const QUuid installation = service->saved().installation;
    service->setEnabled(true);
    gate.start(0);
    pebbo::waitFor(std::move(running));
    EXPECT_TRUE(service->saved().events.isEmpty()) << "nothing of the cancelled batch comes back";
    EXPECT_FALSE(service->isFlushing());
    EXPECT_EQ(service->saved().installation, installation);
}

// Without a configuration or transport, flush only writes the file. All five events stay queued
// and no flush is left running.
TEST_F(TelemetryServiceTest, WithoutServiceOrTransportFlushOnlyPersists)
{
    TelemetryService service(root(), std::nullopt, false);
    service.setEnabled(true);
    recordNumbered(service, 0, 5);
    pebbo::waitFor(service.flush());
    EXPECT_FALSE(service.isFlushing());
    EXPECT_EQ(durations(readUsageFile(usageFile())->events), range(0, 5));
    EXPECT_EQ(service.saved().events.size(), 5);
}

// A version value that is not text makes the uploaded batch fall back to version 0.8.0.
TEST_F(TelemetryServiceTest, VersionFallsBackWhenTheInfoValueIsNotText)
{
    for (const QJsonValue &value : {QJsonValue(), QJsonValue(7)}) {
        QJsonObject info;
        if (!value.isUndefined())
            info.insert(QStringLiteral("CFBundleShortVersionString"), value);
        Bundle::setMainForTesting(Bundle(QString(), info));
        FakeUploader uploader;
        auto service = makeService(uploader);
        service->setEnabled(true);
        service->record(MetricName::launch, 0, 0);
        pebbo::waitFor(service->flush());
        ASSERT_EQ(uploader.batches.size(), 1);
        EXPECT_EQ(uploader.batches.first().version, QStringLiteral("0.8.0"));
    }
}

// The service is destroyed while its upload is held. When the upload then finishes, the file on
// disk must be exactly as it was before.
TEST_F(TelemetryServiceTest, ServiceReleasedDuringAnUploadIsLeftAlone)
{
    QTimer gate;
    gate.setSingleShot(true);
    gate.start(1h);
    FakeUploader uploader;
    uploader.gate = &gate;
    auto service = makeService(uploader);
    service->setEnabled(true);
    recordNumbered(*service, 0, 10);
    Task<> running = service->flush();
    const QByteArray onDisk = *PrivateFile::read(usageFile(), TelemetryService::maximumFileBytes);
    service.reset();

    gate.start(0);
    pebbo::waitFor(std::move(running));
    EXPECT_EQ(PrivateFile::read(usageFile(), TelemetryService::maximumFileBytes), onDisk);
}

// Runs the real HTTPS transport against a loopback server, whose test certificate must be trusted
// first.
class TelemetryUploadTest : public TelemetryServiceTest {
protected:
    void SetUp() override
    {
        TelemetryServiceTest::SetUp();
        ASSERT_TRUE(HttpsTestServer::trustTestCertificate());
    }
    static ServiceConfiguration configurationFor(const HttpsTestServer &server)
    {
        ServiceConfiguration configuration;
        // Requests go under the /api/ path, so the events endpoint is expected at /api/v1/events.
        configuration.baseURL = server.url(QStringLiteral("/api/"));
        configuration.deviceToken = QString(40, QLatin1Char('d'));
        // A 32-byte key in base64; these tests only need the configuration to be well-formed.
        configuration.wardrobePublicKey = QString::fromLatin1(QByteArray(32, '\1').toBase64());
        return configuration;
    }
};

// 120 events are queued and one POST carries the first 100 as JSON with a bearer token. Events 100
// to 119 remain.
TEST_F(TelemetryUploadTest, PostsTheBatchToTheService)
{
    HttpsTestServer server([](const TestRequest &) {
        TestResponse response;
        response.body = "{\"accepted\":true}";
        return response;
    });
    ASSERT_TRUE(server.start());
    TelemetryService service(root(), configurationFor(server), false);
    service.setEnabled(true);
    recordNumbered(service, 0, 120);

    pebbo::waitFor(service.flush());
    ASSERT_EQ(server.requests().size(), 1);
    const TestRequest &request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/events");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + QByteArray(40, 'd'));
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const QJsonObject body = pebbo::parseJson(request.body).toObject();
    EXPECT_EQ(body.value(QStringLiteral("schema")).toInt(), 1);
    EXPECT_EQ(body.value(QStringLiteral("installation")).toString(),
              pebbo::uuidText(service.saved().installation));
    EXPECT_EQ(body.value(QStringLiteral("events")).toArray().size(), 100);
    EXPECT_EQ(durations(service.saved().events), range(100, 120));
}

// Only a 200 reply of at most 4096 bytes counts as accepted. A 4097-byte reply, a 500 and an
// unfollowed 302 redirect all keep the three events in memory and on disk.
TEST_F(TelemetryUploadTest, RefusedOrOversizedRepliesKeepTheEvents)
{
    const struct {
        int status;
        qsizetype replyBytes;
        bool accepted;
    } cases[] = {{200, 4096, true}, {200, 4097, false}, {500, 10, false}, {302, 0, false}};
    for (const auto &c : cases) {
        HttpsTestServer server([&](const TestRequest &) {
            TestResponse response;
            response.status = c.status;
            response.body = QByteArray(c.replyBytes, 'r');
            if (c.status == 302)
                response.headers.append(
                    std::pair<QByteArray, QByteArray>("Location", "https://elsewhere.example/"));
            return response;
        });
        ASSERT_TRUE(server.start());
        // Removes the previous case's file so each new service starts with an empty queue.
        QFile::remove(usageFile());
        TelemetryService service(root(), configurationFor(server), false);
        service.setEnabled(true);
        recordNumbered(service, 0, 3);
        pebbo::waitFor(service.flush());
        EXPECT_EQ(server.requests().size(), 1);
        EXPECT_EQ(service.saved().events.size(), c.accepted ? 0 : 3) << c.status << " " << c.replyBytes;
        EXPECT_EQ(readUsageFile(usageFile())->events.size(), c.accepted ? 0 : 3);
    }
}

// The server announces a 100-byte body and never sends it, so only an abort can end the request.
// Turning the service off must end the flush within 5 seconds, close the connection and delete the
// file.
TEST_F(TelemetryUploadTest, SwitchingOffAbortsTheRunningRequest)
{
    HttpsTestServer server([](const TestRequest &) {
        TestResponse response;
        response.declaredLength = 100;
        response.holdOpen = true;
        return response;
    });
    ASSERT_TRUE(server.start());
    TelemetryService service(root(), configurationFor(server), false);
    service.setEnabled(true);
    recordNumbered(service, 0, 3);

    Task<> running = service.flush();
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    service.setEnabled(false);
    QElapsedTimer clock;
    clock.start();
    pebbo::waitFor(std::move(running));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(service.isFlushing());
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    EXPECT_FALSE(QFile::exists(usageFile()));
}
