#pragma once

#include "nest-app/nest_launch.h"

#include <QString>

#include <optional>

namespace pebbo {

// How one nest check run departs from the shared frame, as data: the frame reads the row and does the
// rest the same way for every run. Runs added later only add their row.
struct NestRunRow {
    // What a failed guard does: end the application without a file, or leave it running as launched.
    enum class GuardFailure { terminate, keepRunning };
    // Where the early stop puts the error's text.
    enum class ErrorPlace {
        none,
        // result[container][key] = text
        objectEntry,
        // result[container] gets {key: text} appended
        listEntry,
        // a text file of its own, instead of the result document
        textFile,
    };
    // How the result document is written: atomically with mode 0600 before the rename, or plainly.
    enum class Writer { privateFile, plain };

    struct Quieting {
        bool stopPoll = true;
        bool stopPairTimer = true;
        bool stopLoading = true;
        bool removeHandler = false;
        bool cancelRefresh = false;
        bool hideWindow = false;
    };

    NestCheckRun run = NestCheckRun::probe;
    GuardFailure guardFailure = GuardFailure::terminate;
    Quieting quieting;
    // The fixture's test marker; the file is refused unless it holds the Boolean true.
    QString markerKey;
    // The largest fixture the run reads; none reads up to the frame's hard limit.
    std::optional<qint64> fixtureLimit;
    // The test store's folder below the result folder; none when the run makes no store of its own.
    std::optional<QString> storeFolder;
    QString resultFile;
    Writer writer = Writer::privateFile;
    // The check an early stop records as false.
    QString earlyStopCheck = QStringLiteral("completed");
    ErrorPlace errorPlace = ErrorPlace::objectEntry;
    QString errorContainer;
    QString errorKey;

    // The run's selector flag.
    QString flag() const { return NestLaunch::flag(run); }

    // The row of a run; none for a run without one.
    static std::optional<NestRunRow> of(NestCheckRun run);
};

} // namespace pebbo
