#include "checks/nest-integration/loading_downloads.h"
#include "checks/nest-integration/loading_rules.h"

#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <stdexcept>

namespace pebbo::testing {
namespace {

// A client that gives a transfer up where the nest edition's does (a declared length or a body past
// the limit, a cancelled token, any status but 200) but leaves it running: the service goes on sending
// and the client goes on reading until the client is destroyed.
class LingeringClient {
public:
    explicit LingeringClient(QUrl origin)
        : m_origin(std::move(origin))
    {
    }

    Task<QByteArray> get(QString path, qint64 maximum, CancelToken cancel)
    {
        QNetworkRequest request(m_origin.resolved(QUrl(path)));
        request.setRawHeader("Authorization", "Bearer " + LoadingRules::downloadBearer.toLatin1());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The manager owns the reply: nothing here aborts it.
        QNetworkReply *reply = m_manager.get(request);
        for (;;) {
            Task<> sleeping = sleepFor(std::chrono::milliseconds(5), CancelToken());
            co_await std::move(sleeping);
            // A cancel is reported once the head has come: the transfer is under way at the service.
            const bool underWay = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            if (cancel.isCancelled() && underWay)
                throw CancelledError();
            const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
            if ((declared.isValid() && declared.toLongLong() > maximum) || reply->bytesAvailable() > maximum)
                throw std::runtime_error("refused");
            if (reply->isFinished()) {
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                    throw std::runtime_error("refused");
                co_return reply->readAll();
            }
        }
    }

private:
    QUrl m_origin;
    QNetworkAccessManager m_manager;
};

enum class Lingering { none, refused, cancelled };

// The run's checks against a fresh service, with the client that lingers where asked and the nest
// edition's own client everywhere else.
QMap<QString, bool> downloads(Lingering lingering)
{
    DevServerOptions options;
    options.downloadCases = true;
    DevTestService service(options);
    NestConfiguration config;
    config.origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(service.port));
    config.publicKey = service.packs.publicKey();
    config.development = true;
    const LoadingDownloads::Fetch own = LoadingDownloads::client(config);
    // Declared after the service, so its transfers end before the service stops.
    LingeringClient lingeringClient(config.origin);
    const LoadingDownloads::Fetch fetch = [&](QString path, qint64 maximum, CancelToken cancel) {
        const bool refusedCase =
            path.endsWith(QLatin1String("/large")) || path.endsWith(QLatin1String("/unknown"));
        const bool cancelCase = path.endsWith(QLatin1String("/cancel"));
        if ((lingering == Lingering::refused && refusedCase) ||
            (lingering == Lingering::cancelled && cancelCase))
            return lingeringClient.get(std::move(path), maximum, std::move(cancel));
        return own(std::move(path), maximum, std::move(cancel));
    };
    QMap<QString, bool> checks;
    pebbo::waitFor(LoadingDownloads::run(fetch, [&checks](const QString &check, bool passed) {
        EXPECT_FALSE(checks.contains(check)) << qPrintable(check);
        checks.insert(check, passed);
    }));
    return checks;
}

TEST(LoadingDownloads, OnlyATransferThatWasNotStoppedFailsItsCheck)
{
    const QStringList allChecks{"cancelDoesNotDownloadRemainingFile",
                                "chunkDownloadPreservesExactBytes",
                                "downloadCancellationStopsTransfer",
                                "downloadRejects_large",
                                "downloadRejects_redirect",
                                "downloadRejects_unauthorized",
                                "downloadRejects_unknown",
                                "redirectTargetNeverRequested",
                                "sizeLimitsAbortDuringTransfer"};
    const struct {
        Lingering lingering;
        QStringList falseChecks;
    } cases[] = {
        {Lingering::none, {}},
        // The client reports both refusals, yet keeps reading "large" and "unknown".
        {Lingering::refused, {"sizeLimitsAbortDuringTransfer"}},
        // The awaiting side sees the cancellation, yet the transfer goes on.
        {Lingering::cancelled, {"cancelDoesNotDownloadRemainingFile"}},
    };
    for (const auto &c : cases) {
        const QMap<QString, bool> checks = downloads(c.lingering);
        EXPECT_EQ(QStringList(checks.keys()), allChecks) << int(c.lingering);
        for (auto it = checks.begin(); it != checks.end(); ++it)
            EXPECT_EQ(it.value(), !c.falseChecks.contains(it.key()))
                << int(c.lingering) << ' ' << qPrintable(it.key());
    }
}

} // namespace
} // namespace pebbo::testing
