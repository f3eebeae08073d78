#pragma once

#include "core/pet_id.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// What the local edition reads from its command line and environment at launch.
namespace LocalLaunch {

// The thirteen self-check flags, each a command-line argument of its own.
const QStringList &checkFlags();

// The folder after the first check flag on the command line (the program path is not a flag); none
// when that flag is the last argument or there is no flag.
std::optional<QString> resultFolder(const QStringList &arguments);

// With a result folder its "isolated-user"; else `PEBBO_DATA_DIR` as given; else "PebboPet" in the
// user's data folder.
QString dataFolder(const std::optional<QString> &resultFolder, const std::optional<QString> &dataDirVariable,
                   const QString &applicationSupport);

// The self-check run a launch starts, in the order the flags are tested.
struct SelfCheck {
    enum class Run {
        none,
        pairLive,
        decoration,
        family,
        liveMotion,
        motion,
        bubble,
        timing,
        wardrobe,
        input,
        smoke,
    };
    Run run = Run::none;
    // For the live-motion runs: which pets, whether they run, and the 1 s delay before the run.
    PetDisplay display = PetDisplay::pebbo;
    bool running = false;
    bool delayed = false;
    bool operator==(const SelfCheck &) const = default;
};
SelfCheck selfCheck(const QStringList &arguments, bool hasResultFolder);

// The input run's modifiers, each present wherever it stands among the arguments after the program path.
struct InputModifiers {
    bool probeNoTimer = false;
    bool probeNoSave = false;
    bool stressEditor = false;
    bool operator==(const InputModifiers &) const = default;
};
InputModifiers inputModifiers(const QStringList &arguments);

} // namespace LocalLaunch

} // namespace pebbo
