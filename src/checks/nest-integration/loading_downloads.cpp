/*
 * Drives the bounded-download checks through a Fetch function, so the sequence does not depend on
 * which request function serves it. client wraps NestHTTP::get with the download bearer and a
 * captured configuration. run awaits, in order, the exact file, each refused case, a transfer
 * cancelled after a short sleep, and finally the service's stats, calling record after each
 * decision. The stats come last so the service's counts include the earlier refused and cancelled
 * transfers.
 */
#include "checks/nest-integration/loading_downloads.h"

#include "checks/nest-integration/loading_rules.h"
#include "nest-service/nest_http.h"

#include <chrono>

namespace pebbo {

namespace LoadingDownloads {

namespace {

const QString filesPath = QStringLiteral("/api/nest/files/");
// The cancel transfer gets this long to start before its token is cancelled.
constexpr std::chrono::milliseconds cancelAfter{100};

} // namespace

Fetch client(NestConfiguration config)
{
    // The configuration is captured by value, so the returned Fetch keeps working after the
    // caller's copy is gone.
    return [config](QString path, qint64 maximum, CancelToken cancel) {
        return NestHTTP::get(std::move(path), LoadingRules::downloadBearer, config, maximum,
                             QStringLiteral("GET"), std::nullopt, std::move(cancel));
    };
}

Task<> run(Fetch fetch, Record record)
{
    {
        Task<QByteArray> valid =
            fetch(filesPath + QStringLiteral("valid"), LoadingRules::validLimit, CancelToken());
        const QByteArray bytes = co_await std::move(valid);
        record(QStringLiteral("chunkDownloadPreservesExactBytes"), bytes == LoadingRules::referencePattern());
    }
    // A case passes only when its fetch throws; a body that arrives within rejectedLimit counts as
    // not refused.
    for (const QString &name : LoadingRules::rejectedCases) {
        bool rejected = false;
        try {
            Task<QByteArray> refused = fetch(filesPath + name, LoadingRules::rejectedLimit, CancelToken());
            co_await std::move(refused);
        } catch (...) {
            rejected = true;
        }
        record(QStringLiteral("downloadRejects_") + name, rejected);
    }
    {
        // The transfer starts at once and runs while the run sleeps; cancelling the token ends it.
        CancelToken cancel;
        Task<QByteArray> transfer =
            fetch(filesPath + QStringLiteral("cancel"), LoadingRules::cancelLimit, cancel);
        {
            Task<> sleeping = sleepFor(cancelAfter, CancelToken());
            co_await std::move(sleeping);
        }
        cancel.cancel();
        bool stopped = false;
        try {
            // The awaited transfer must throw after cancellation; a completed body means the
            // transfer was not stopped.
            co_await std::move(transfer);
        } catch (...) {
            stopped = true;
        }
        record(QStringLiteral("downloadCancellationStopsTransfer"), stopped);
    }
    Task<QByteArray> asking =
        fetch(filesPath + QStringLiteral("stats"), LoadingRules::statsLimit, CancelToken());
    const QByteArray stats = co_await std::move(asking);
    const LoadingRules::StatsVerdict verdict = LoadingRules::readStats(stats);
    record(QStringLiteral("redirectTargetNeverRequested"), verdict.redirectTargetNeverRequested);
    record(QStringLiteral("sizeLimitsAbortDuringTransfer"), verdict.sizeLimitsAbortDuringTransfer);
    record(QStringLiteral("cancelDoesNotDownloadRemainingFile"), verdict.cancelDoesNotDownloadRemainingFile);
}

} // namespace LoadingDownloads

} // namespace pebbo
