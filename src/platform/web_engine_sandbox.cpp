/*
 * Reproduces the web engine's root-start check from the environment and the program's arguments.
 * current() gathers the setting, and isDisabled() looks for the disabling variable or a no-sandbox
 * flag. refusesToStart() combines that with running as root, so the caller can print refusal() and
 * stop before the engine ends the process on its own.
 */
#include "platform/web_engine_sandbox.h"

#include <QCoreApplication>

#include <algorithm>

#include <unistd.h>

namespace pebbo::WebEngineSandbox {

namespace {

const QString noSandbox = QStringLiteral("--no-sandbox");

// The engine's reading of its flags variable: blanks separate, double quotes group and are dropped.
QStringList splitFlags(const QString &text)
{
    QStringList flags;
    QString flag;
    bool quoted = false;
    for (const QChar c : text) {
        // A quote toggles grouping and is not kept: the text --x "a b" c yields the three flags
        // --x, a b and c.
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(' ') && !quoted) {
            // Runs of blanks produce no empty flags.
            if (!flag.isEmpty())
                flags.append(flag);
            flag.clear();
        } else {
            flag += c;
        }
    }
    if (!flag.isEmpty())
        flags.append(flag);
    return flags;
}

QStringList engineFlags(const Setting &setting)
{
    // When the variable is set, even to an empty string, it wins and the command-line flags are
    // not read.
    if (setting.chromiumFlags)
        return splitFlags(*setting.chromiumFlags);
    const qsizetype marker = setting.arguments.indexOf(QStringLiteral("--webEngineArgs"));
    return marker < 0 ? QStringList() : setting.arguments.mid(marker + 1);
}

} // namespace

Setting current()
{
    Setting setting;
    // Either the real or the effective user being root counts.
    setting.root = ::getuid() == 0 || ::geteuid() == 0;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        setting.disableSandbox = qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX");
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        setting.chromiumFlags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    setting.arguments = QCoreApplication::arguments();
    return setting;
}

bool isDisabled(const Setting &setting)
{
    if (setting.disableSandbox)
        return true;
    const QStringList flags = engineFlags(setting);
    return std::any_of(flags.begin(), flags.end(), [](const QString &flag) {
        // Matches the flag alone or with a value, such as --no-sandbox=1, but not a longer name
        // that merely begins with it.
        return flag == noSandbox || flag.startsWith(noSandbox + QLatin1Char('='));
    });
}

bool refusesToStart(const Setting &setting)
{
    return setting.root && !isDisabled(setting);
}

QString refusal()
{
    return QStringLiteral("pebbo-pet: the hub's web engine does not run as root with its sandbox on; start the "
                          "program as an ordinary user, or as root with QTWEBENGINE_DISABLE_SANDBOX=1 in the "
                          "environment to run it without the sandbox");
}

} // namespace pebbo::WebEngineSandbox
