#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// The web engine's own rule for starting as root: it refuses (ending the process with only a log line
// of its own) unless its sandbox is off. The sandbox is off when QTWEBENGINE_DISABLE_SANDBOX is set, to
// any value, or when "--no-sandbox" is among the engine's flags, which come from
// QTWEBENGINE_CHROMIUM_FLAGS when that is set and otherwise from the arguments after "--webEngineArgs".
namespace WebEngineSandbox {

struct Setting {
    bool root = false;
    std::optional<QString> disableSandbox; // QTWEBENGINE_DISABLE_SANDBOX, when set
    std::optional<QString> chromiumFlags;  // QTWEBENGINE_CHROMIUM_FLAGS, when set
    QStringList arguments;                 // the program's arguments, its own name first
};

// The setting of this process.
Setting current();

bool isDisabled(const Setting &setting);
// Whether the engine would end the process at its start.
bool refusesToStart(const Setting &setting);

// One line for standard error: why the program stops and how to run it.
QString refusal();

} // namespace WebEngineSandbox

} // namespace pebbo
