/*
 * Keeps usage events queued in memory and in a private JSON file, and uploads the oldest of them
 * in batches. record appends and trims, persist writes the whole queue, and flush persists, builds
 * a batch, sends it through the injected transport or an HTTPS POST, then drops only the events it
 * sent. setEnabled gates all three and, when switching off, cancels the running upload and erases
 * queue and file. A shared lifetime pointer lets an upload that outlives the service return
 * without touching it.
 */
#include "store/telemetry_service.h"

#include "core/json_coding.h"
#include "platform/bundle.h"
#include "store/bounded_https.h"
#include "store/private_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSysInfo>

namespace pebbo {

namespace {

constexpr qsizetype eventsPerUpload = MetricBatch::maximumEvents;
const QString fallbackVersion = QStringLiteral("0.8.0");

// The leading number of the running system's version ("12" on Debian 12, "24" on Ubuntu 24.04),
// else of the kernel's.
qint64 systemMajorVersion()
{
    // The product version is tried first, then the kernel's: "24.04" gives 24 and a kernel
    // "6.1.0-13-amd64" gives 6. Text before the first dot that is not a whole number moves on, and
    // 0 comes back when neither parses.
    for (const QString &version : {QSysInfo::productVersion(), QSysInfo::kernelVersion()}) {
        bool isNumber = false;
        const qint64 major = version.section(QLatin1Char('.'), 0, 0).toLongLong(&isNumber);
        if (isNumber)
            return major;
    }
    return 0;
}

// Runs off the service's state: it takes everything it needs by value, so the service may go away
// while it waits.
Task<> upload(MetricBatch batch, std::optional<ServiceConfiguration> config,
              TelemetryService::Transport transport, CancelToken token)
{
    // A transport, when given, replaces the HTTPS request entirely; otherwise config must hold a
    // value, which flush ensures by not uploading when both are absent.
    if (transport) {
        co_await transport(std::move(batch));
        co_return;
    }
    BoundedHTTPS::Request request;
    request.url = config->endpoint(QStringLiteral("v1/events"));
    request.method = "POST";
    request.headers = {{"Authorization", config->authorization()}, {"Content-Type", "application/json"}};
    request.body = compactJson(batch.toJson());
    request.timeout = TelemetryService::uploadTimeout;
    co_await BoundedHTTPS::request(std::move(request), TelemetryService::maximumReplyBytes, token);
}

} // namespace

TelemetryService::Saved TelemetryService::Saved::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Saved saved;
    saved.installation = reader.get<QUuid>(QStringLiteral("installation"));
    saved.events = reader.get<QList<Metric>>(QStringLiteral("events"));
    return saved;
}

QJsonObject TelemetryService::Saved::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("installation"), installation);
    putJson(object, QStringLiteral("events"), events);
    return object;
}

TelemetryService::TelemetryService(const QString &root, std::optional<ServiceConfiguration> config,
                                   bool suspended, Transport transport)
    : m_file(QDir(root).filePath(QStringLiteral("usage.json")))
    , m_config(std::move(config))
    , m_transport(std::move(transport))
    , m_isSuspended(suspended)
{
    // Set before loading, so a missing or malformed file, or a suspended service that never loads,
    // still has an id.
    m_saved.installation = QUuid::createUuid();
    if (!m_isSuspended)
        load();
}

TelemetryService::~TelemetryService() = default;

void TelemetryService::load()
{
    const std::optional<QByteArray> bytes = PrivateFile::read(m_file, maximumFileBytes);
    if (!bytes)
        return;
    try {
        Saved saved = Saved::fromJson(parseJson(*bytes));
        // An oversized saved queue keeps its newest entries: with 600 stored events, last(512)
        // drops the 88 oldest.
        if (saved.events.size() > maximumQueuedEvents)
            saved.events = saved.events.last(maximumQueuedEvents);
        m_saved = std::move(saved);
    } catch (const JsonDecodingError &) {
        // A new identity and an empty queue, as for a missing file.
    }
}

void TelemetryService::setEnabled(bool enabled)
{
    // A suspended service ignores this, so m_enabled stays false and record, persist and flush do
    // nothing for the whole run.
    if (m_isSuspended)
        return;
    m_enabled = enabled;
    if (enabled)
        return;
    if (m_pendingRequest)
        m_pendingRequest->cancel();
    m_saved.events.clear();
    QFile::remove(m_file);
}

void TelemetryService::record(MetricName name, qint64 code, qint64 duration)
{
    if (!m_enabled)
        return;
    const Date now = Date::fromUnixSeconds(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    m_saved.events.append(Metric(name, code, duration, now));
    // Trims from the front, the oldest end: a 513th event removes one, so the queue never exceeds
    // maximumQueuedEvents.
    if (m_saved.events.size() > maximumQueuedEvents)
        m_saved.events.remove(0, m_saved.events.size() - maximumQueuedEvents);
}

void TelemetryService::persist()
{
    if (!m_enabled)
        return;
    try {
        PrivateFile::write(compactJson(m_saved.toJson()), m_file);
    } catch (const PrivateFileError &) {
        // The queue stays in memory and the next persist tries again.
    }
}

// The batch takes the head of the queue, its oldest events, up to MetricBatch::maximumEvents; the
// version falls back to a fixed string when the bundle has none.
MetricBatch TelemetryService::makeBatch() const
{
    const QJsonValue version = Bundle::main().value(QStringLiteral("CFBundleShortVersionString"));
    return MetricBatch(m_saved.installation, version.isString() ? version.toString() : fallbackVersion,
                       systemMajorVersion(),
                       m_saved.events.first(std::min(m_saved.events.size(), eventsPerUpload)));
}

Task<> TelemetryService::flush()
{
    // Persists first, so the queue reaches the disk even when no upload follows.
    persist();
    if (!m_enabled || (!m_config && !m_transport) || m_flushing || m_saved.events.isEmpty())
        co_return;
    m_flushing = true;
    const MetricBatch batch = makeBatch();
    const CancelToken token;
    m_pendingRequest = token;
    // If the service is destroyed during the wait, alive expires and the code below returns
    // without touching any member.
    const std::weak_ptr<int> alive = m_lifetime;

    bool delivered = false;
    try {
        co_await upload(batch, m_config, m_transport, token);
        delivered = true;
    } catch (...) {
        // A failed, refused, oversized, timed-out or cancelled upload keeps its events for a later batch.
    }
    if (alive.expired())
        co_return;
    // Nothing is removed when statistics were switched off meanwhile or the upload was cancelled.
    // Removal goes by id, not position, because events recorded during the wait are appended and
    // record may have trimmed the front, so the first n entries need not be those sent.
    if (delivered && m_enabled && !token.isCancelled()) {
        QSet<QUuid> sent;
        for (const Metric &event : batch.events)
            sent.insert(event.id);
        m_saved.events.removeIf([&sent](const Metric &event) { return sent.contains(event.id); });
        persist();
    }
    m_pendingRequest.reset();
    m_flushing = false;
}

} // namespace pebbo
