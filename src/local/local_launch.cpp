/*
 * Interprets the command line for check runs. It decides which flags name a check, which folder
 * holds the results, where the data folder goes, which check runs and which input-probe switches
 * are on. Argument 0 is skipped as the program name throughout.
 */
#include "local/local_launch.h"

#include <QDir>

namespace pebbo::LocalLaunch {

const QStringList &checkFlags()
{
    static const QStringList flags{
        QStringLiteral("--pair-live-test"),   QStringLiteral("--decoration-test"),
        QStringLiteral("--smoke-test"),       QStringLiteral("--input-test"),
        QStringLiteral("--wardrobe-test"),    QStringLiteral("--timing-test"),
        QStringLiteral("--bubble-test"),      QStringLiteral("--motion-test"),
        QStringLiteral("--live-motion-test"), QStringLiteral("--family-test"),
        QStringLiteral("--family-live-test"), QStringLiteral("--dusto-live-test"),
        QStringLiteral("--family-run-test"),
    };
    return flags;
}

std::optional<QString> resultFolder(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!checkFlags().contains(arguments[i]))
            continue;
        // The first check flag found decides: the argument after it is returned whatever it is,
        // and a check flag in last place gives no folder.
        if (i + 1 < arguments.size())
            return arguments[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

QString dataFolder(const std::optional<QString> &resultFolder, const std::optional<QString> &dataDirVariable,
                   const QString &applicationSupport)
{
    // A result folder puts the data in its isolated-user subfolder, ahead of the variable and the
    // application-support default.
    if (resultFolder)
        return QDir(*resultFolder).filePath(QStringLiteral("isolated-user"));
    if (dataDirVariable)
        return *dataDirVariable;
    return QDir(applicationSupport).filePath(QStringLiteral("PebboPet"));
}

SelfCheck selfCheck(const QStringList &arguments, bool hasResultFolder)
{
    using Run = SelfCheck::Run;
    const QStringList flags = arguments.mid(1);
    const auto has = [&flags](const char *flag) { return flags.contains(QLatin1String(flag)); };
    // Flags are tested in a fixed order and the first match wins, so --pair-live-test together
    // with --motion-test runs pairLive.
    if (has("--pair-live-test"))
        return {Run::pairLive};
    if (has("--decoration-test"))
        return {Run::decoration};
    if (has("--family-test"))
        return {Run::family};
    // The three family flags share liveMotion. Only --dusto-live-test narrows the display to
    // dusto, and only --family-run-test sets the third field.
    if (has("--family-live-test") || has("--dusto-live-test") || has("--family-run-test"))
        return {Run::liveMotion, has("--dusto-live-test") ? PetDisplay::dusto : PetDisplay::both,
                has("--family-run-test"), true};
    if (has("--live-motion-test"))
        return {Run::liveMotion, PetDisplay::pebbo, false, true};
    if (has("--motion-test"))
        return {Run::motion};
    if (has("--bubble-test"))
        return {Run::bubble};
    if (has("--timing-test"))
        return {Run::timing};
    if (has("--wardrobe-test"))
        return {Run::wardrobe};
    if (has("--input-test"))
        return {Run::input};
    // --smoke-test has no branch of its own: with a result folder after it, the run falls through
    // to smoke.
    return {hasResultFolder ? Run::smoke : Run::none};
}

InputModifiers inputModifiers(const QStringList &arguments)
{
    const QStringList flags = arguments.mid(1);
    return {flags.contains(QLatin1String("--probe-no-timer")),
            flags.contains(QLatin1String("--probe-no-save")),
            flags.contains(QLatin1String("--stress-editor"))};
}

} // namespace pebbo::LocalLaunch
