/*
 * Shared setup for the store tests: a temporary data folder, a ManualStoreClock shared with the
 * store, and options with a UTC calendar and a fixed random seed. With these, saves, timers and
 * draws depend only on how a test moves the clock. Helpers read and write files in the data
 * folder, step the store, count queued usage events and report permission bits.
 */
#pragma once

#include "core/json_coding.h"
#include "core/metric.h"
#include "store/pet_store.h"
#include "store/telemetry_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

#include <memory>

namespace pebbo::testing {

// A store on a temporary data folder, driven by a manual clock in UTC; it never starts its own timer
// or watches the system's sleep.
class StoreFixture {
public:
    static Date at(int year, int month, int day, int hour, int minute, int second = 0)
    {
        return Date::fromDateTime(
            QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()));
    }

    // The clock's uptime starts at 5000. root names a data subfolder inside the temporary folder;
    // nothing is created here.
    explicit StoreFixture(Date start = at(2026, 12, 14, 10, 0))
        : clock(std::make_shared<ManualStoreClock>(start, 5000))
        , root(folder.filePath(QStringLiteral("data")))
    {
    }

    PetStoreOptions options() const
    {
        PetStoreOptions options;
        options.clock = clock;
        options.calendar = Calendar(QTimeZone::utc());
        options.startTimer = false;
        options.observeSleep = false;
        options.randomSeed = 1;
        options.localPreview = false;
        // Any outfit id listed in artMissing is reported as lacking art, so a test fills the list
        // before open().
        options.outfitArtReady = [this](const Outfit &outfit) { return !artMissing.contains(outfit.id); };
        return options;
    }

    PetStore &open()
    {
        // Opening again replaces, and so destroys, any earlier store.
        store = std::make_unique<PetStore>(root, true, PetStore::TelemetryTransport(), options());
        return *store;
    }

    QString path(const QString &name) const { return QDir(root).filePath(name); }
    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        // A missing or unreadable file reads as empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString &name, const QByteArray &bytes) const
    {
        // The data folder is created first because the store may not have been opened yet.
        QDir().mkpath(root);
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    LocalState saved() const { return LocalState::decode(read(QStringLiteral("personal.json"))); }

    // Moves the clock on in steps of `interval` and steps the store after each.
    void run(double seconds, double interval = 0.25)
    {
        // The small tolerance stops float sums from adding an extra step: run(1) makes exactly
        // four steps of 0.25, and run(899, 1) makes 899.
        for (double done = 0; done + 1e-9 < seconds; done += interval) {
            clock->advance(interval);
            store->step(clock->now());
        }
    }

    // The usage events queued so far.
    QList<Metric> usage() const { return store->telemetry().saved().events; }
    int usageCount(MetricName name, std::optional<qint64> code = std::nullopt) const
    {
        int count = 0;
        for (const Metric &metric : usage())
            count += metric.name == name && (!code || metric.code == *code);
        return count;
    }

    static mode_t mode(const QString &path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return 0;
        // Only the permission bits are returned, or 0 when stat fails, so a missing file never
        // matches a checked mode.
        return info.st_mode & 0777;
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualStoreClock> clock;
    QString root;
    QStringList artMissing;
    std::unique_ptr<PetStore> store;
};

} // namespace pebbo::testing
