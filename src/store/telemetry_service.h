#pragma once

#include "core/metric.h"
#include "platform/task.h"
#include "store/service_configuration.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pebbo {

// The local edition's usage statistics: while the user allows them, events are queued in "usage.json"
// in the data folder (so they survive a restart) and uploaded in batches to the configured service.
// Nothing is recorded, stored or sent while statistics are off, and switching them off erases the queue.
// Lives on the main thread.
class TelemetryService {
public:
    // Delivers one batch in place of the HTTPS upload; throws when it could not.
    using Transport = std::function<Task<>(MetricBatch batch)>;

    static constexpr qsizetype maximumQueuedEvents = 512;
    static constexpr qint64 maximumFileBytes = 1999999;
    static constexpr qint64 maximumReplyBytes = 4096;
    static constexpr std::chrono::milliseconds uploadTimeout{60000};

    // The queue as stored in "usage.json".
    struct Saved {
        QUuid installation;
        QList<Metric> events;

        static Saved fromJson(const QJsonValue &json);
        QJsonObject toJson() const;
    };

    // Reads the queue unless `suspended` (a local preview build, where the service stays inert for the
    // whole run). An unreadable, oversized or malformed file gives a new installation id and an empty
    // queue; the file is not rewritten here.
    TelemetryService(const QString &root, std::optional<ServiceConfiguration> config, bool suspended,
                     Transport transport = {});
    ~TelemetryService();
    TelemetryService(const TelemetryService &) = delete;
    TelemetryService &operator=(const TelemetryService &) = delete;

    // Switching off cancels a running upload, empties the queue and deletes the file.
    void setEnabled(bool enabled);
    // Queues one event now (code and duration are clamped); only while enabled.
    void record(MetricName name, qint64 code, qint64 duration);
    // Writes the queue to the file, compact and private; only while enabled. Failures are ignored.
    void persist();
    // Persists, then uploads the oldest 100 events when statistics are on, a service or transport
    // exists, nothing is uploading and something is queued. Uploaded events leave the queue only after
    // a successful upload that was not cancelled; a failed one keeps them for a later batch. Never throws.
    Task<> flush();

    bool isEnabled() const { return m_enabled; }
    bool isFlushing() const { return m_flushing; }
    bool isSuspended() const { return m_isSuspended; }
    const Saved &saved() const { return m_saved; }
    QString file() const { return m_file; }

private:
    void load();
    MetricBatch makeBatch() const;

    Saved m_saved;
    bool m_enabled = false;
    bool m_flushing = false;
    // The running upload, so that switching off can cancel it.
    std::optional<CancelToken> m_pendingRequest;
    const QString m_file;
    const std::optional<ServiceConfiguration> m_config;
    const Transport m_transport;
    const bool m_isSuspended = false;
    // Lets an upload that outlives the service see that it is gone and leave its queue alone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace pebbo
