// The loading run's download cases as the nest edition's own request function meets them: the bytes
// arrive exactly, every refused case fails, a cancelled transfer stops, and the service's count shows
// that each refused or cancelled transfer was cut short.
#include "dev_test_service.h"
#include "nest-service/nest_http.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

using namespace pebbo;

namespace {

NestConfiguration configurationFor(const DevTestService &service)
{
    NestConfiguration config;
    config.origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(service.port));
    config.publicKey = service.packs.publicKey();
    config.development = true;
    return config;
}

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(DownloadCasesWithTheClient, BehaveAsTheLoadingRunExpects)
{
    DevServerOptions options;
    options.downloadCases = true;
    DevTestService service(options);
    const NestConfiguration config = configurationFor(service);
    const QString token = QStringLiteral("quietmoss");

    const QByteArray valid = pebbo::waitFor(NestHTTP::get(QStringLiteral("/api/nest/files/valid"), token, config, 32768));
    EXPECT_EQ(valid, QByteArray(32768, 'Z'));
    for (const char *name : {"large", "unknown", "redirect", "unauthorized"}) {
        EXPECT_ANY_THROW(pebbo::waitFor(NestHTTP::get(QStringLiteral("/api/nest/files/") + QLatin1String(name), token, config, 65536)))
            << name;
    }
    CancelToken cancel;
    Task<QByteArray> running = NestHTTP::get(QStringLiteral("/api/nest/files/cancel"), token, config, 8388608,
                                             QStringLiteral("GET"), std::nullopt, cancel);
    spin(100);
    cancel.cancel();
    EXPECT_ANY_THROW(pebbo::waitFor(std::move(running)));

    spin(300); // the service notices a closed connection at its next paced piece
    const QJsonObject stats = QJsonDocument::fromJson(
        pebbo::waitFor(NestHTTP::get(QStringLiteral("/api/nest/files/stats"), token, config, 8192))).object();
    EXPECT_FALSE(stats.contains(QStringLiteral("redirect-target")));
    for (const char *key : {"large", "unknown", "cancel"}) {
        ASSERT_TRUE(stats.contains(QLatin1String(key))) << key;
        EXPECT_LT(stats.value(QLatin1String(key)).toInteger(), 262144) << key;
    }
}
