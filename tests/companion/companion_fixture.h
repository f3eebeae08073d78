/*
 * Gives companion widget tests a PetStore with its timer and sleep observation off and a fixed
 * random seed. Static helpers first flush deferred deletions, then search a widget tree by type
 * and object name for children visible relative to a root, so pages can be inspected without
 * showing a window.
 */
#pragma once

#include "companion/nest_palette.h"
#include "store/pet_store.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QWidget>

#include <memory>

namespace pebbo::testing {

// A store on a temporary data folder with a manual clock in UTC, and a host widget that hands the
// store's palette down as the companion window does.
class CompanionFixture {
public:
    static Date at(int year, int month, int day, int hour, int minute)
    {
        return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
    }

    // localPreview is passed straight into the store options, and the seed of 1 keeps random
    // choices repeatable between runs.
    explicit CompanionFixture(bool localPreview = false)
        : clock(std::make_shared<ManualStoreClock>(at(2026, 12, 14, 10, 0), 5000))
    {
        PetStoreOptions options;
        options.clock = clock;
        options.calendar = Calendar(QTimeZone::utc());
        options.startTimer = false;
        options.observeSleep = false;
        options.randomSeed = 1;
        options.localPreview = localPreview;
        store = std::make_unique<PetStore>(folder.filePath(QStringLiteral("data")), true,
                                           PetStore::TelemetryTransport(), options);
        host = std::make_unique<QWidget>();
        host->resize(800, 900);
        setNestPalette(host.get(), NestPalette(store->decoration()));
    }

    // Runs deferred deletions so that replaced widgets are gone.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // isVisibleTo judges visibility relative to root, so children count even when root was never
    // shown, and settling first keeps widgets queued for deletion out of the list.
    template <typename T> static QList<T *> visible(const QWidget *root, const QString &name = QString())
    {
        settle();
        QList<T *> found;
        for (T *child : root->findChildren<T *>(name)) {
            if (child->isVisibleTo(root))
                found << child;
        }
        return found;
    }

    // Records a failure unless exactly one match exists, and returns the first match, or nullptr
    // when there is none.
    template <typename T> static T *one(const QWidget *root, const QString &name)
    {
        const QList<T *> found = visible<T>(root, name);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.isEmpty() ? nullptr : found.first();
    }

    // Only QLabel texts are collected, so text on buttons is not included.
    static QStringList texts(const QWidget *root)
    {
        QStringList list;
        for (QLabel *label : visible<QLabel>(root))
            list << label->text();
        return list;
    }

    static bool showsText(const QWidget *root, const QString &text) { return texts(root).contains(text); }

    // Declared first, so it is destroyed last, after the store whose data lives under it.
    QTemporaryDir folder;
    std::shared_ptr<ManualStoreClock> clock;
    std::unique_ptr<PetStore> store;
    std::unique_ptr<QWidget> host;
};

} // namespace pebbo::testing
