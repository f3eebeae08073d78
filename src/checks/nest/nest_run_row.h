#pragma once

#include "nest-app/nest_launch.h"

#include <QList>
#include <QString>

#include <optional>

namespace pebbo {

// How one nest check run departs from the shared frame, as data: the frame reads the row and does the
// rest the same way for every run. Runs added later only add their row.
struct NestRunRow {
    // What a failed guard does: end the application without a file, or leave it running as launched.
    enum class GuardFailure { terminate, keepRunning };
    // The guard's conditions, tested in the row's order.
    enum class GuardCondition {
        checkMode,
        development,
        resultFolder,
        // The service origin's host is written exactly "127.0.0.1".
        loopbackOrigin,
        flagArgument,
    };
    // Where the early stop puts the error's text.
    enum class ErrorPlace {
        none,
        // result[container][key] = text
        objectEntry,
        // result[container] gets {key: text} appended
        listEntry,
        // result[key] = text, at the top of the result document
        rootEntry,
        // a text file of its own, instead of the result document
        textFile,
        // one line on standard output: errorKey followed by the text
        printedLine,
    };
    // Which text of the error the entry holds: its plain text, or the user text an error meant for
    // users supplies, else the row's fallback.
    enum class ErrorText { plain, userText };
    // What a run does last before it ends normally.
    enum class LastSteps {
        none,
        logoutBeforeWriting,
        clearPetsBeforeWriting,
        closePetBeforeWriting,
        clearPetsAndFinishStoreAfterWriting,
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
        // Stops the page's loading and takes its bridge away before the timers stop.
        bool pageFirst = false;
    };

    NestCheckRun run = NestCheckRun::probe;
    GuardFailure guardFailure = GuardFailure::terminate;
    QList<GuardCondition> guard{GuardCondition::checkMode, GuardCondition::development,
                                GuardCondition::resultFolder, GuardCondition::flagArgument};
    Quieting quieting;
    // The fixture's test marker; the file is refused unless it holds the Boolean true.
    QString markerKey;
    // The largest fixture the run reads; none reads up to the frame's hard limit.
    std::optional<qint64> fixtureLimit;
    // The test store's folder below the result folder; none when the run makes no store of its own.
    std::optional<QString> storeFolder;
    // The pause right after the fixture, in seconds; none goes straight on.
    std::optional<double> firstWait;
    // The usual step of the run's polls, in seconds; none for a run that does not poll.
    std::optional<double> pollStep;
    QString resultFile;
    Writer writer = Writer::privateFile;
    // The check an early stop records as false.
    QString earlyStopCheck = QStringLiteral("completed");
    ErrorPlace errorPlace = ErrorPlace::objectEntry;
    QString errorContainer;
    QString errorKey;
    ErrorText errorText = ErrorText::plain;
    QString errorFallback;
    // Written into the result document as an empty object on an early stop.
    QString emptyOnEarlyStop;
    LastSteps lastSteps = LastSteps::none;

    // The run's selector flag.
    QString flag() const { return NestLaunch::flag(run); }

    // The row of a run; none for a run without one.
    static std::optional<NestRunRow> of(NestCheckRun run);
};

} // namespace pebbo
