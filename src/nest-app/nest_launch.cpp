/*
 * Makes the launch decisions from plain inputs: which check run a check-mode launch starts, each
 * run's flag, where data lives, whether a local preview session file is read and what it yields,
 * and whether the native probe's result shows a loaded hub page. fixtureRuns is the one table both
 * checkRun and flag read, so each fixture run's flag is written once and the table's order sets
 * which flag wins. The callers pass in arguments, bytes and paths; nothing here reads files or the
 * network.
 */
#include "nest-app/nest_launch.h"

#include "core/json_coding.h"
#include "core/test_fixture_marker.h"
#include "nest-app/nest_session.h"
#include "nest-service/nest_configuration.h"
#include "nest-service/written_address.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

namespace pebbo {

namespace {

// Ties one check run to the command-line flag that selects it.
struct RunFlag {
    NestCheckRun run;
    const char *flag;
};

// Dispatch order: the first present flag wins.
const RunFlag fixtureRuns[] = {
    {NestCheckRun::walk, "--nest-walk-fixture"},       {NestCheckRun::fetch, "--nest-fetch-fixture"},
    {NestCheckRun::update, "--nest-update-fixture"},   {NestCheckRun::overlay, "--nest-overlay-fixture"},
    {NestCheckRun::loading, "--nest-loading-fixture"}, {NestCheckRun::visit, "--nest-visit-fixture"},
    {NestCheckRun::control, "--nest-control-fixture"}, {NestCheckRun::art, "--nest-art-fixture"},
    {NestCheckRun::fixture, "--nest-fixture"},
};

// Kept outside fixtureRuns because it needs the preview tools rather than the development
// configuration.
const char *desktopGaitFlag = "--nest-desktop-gait-check";

} // namespace

std::optional<QString> NestLaunch::argumentAfter(const QStringList &arguments, const QString &flag)
{
    // indexOf finds the first occurrence, so later repeats of the flag are ignored. Example:
    // ["--nest-smoke"] gives index 0, and 0 + 1 >= 1 yields nothing.
    const qsizetype index = arguments.indexOf(flag);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(index + 1);
}

std::optional<QString> NestLaunch::checkFolder(const QStringList &arguments)
{
    return argumentAfter(arguments, smokeFlag);
}

NestCheckRun NestLaunch::checkRun(const QStringList &arguments, bool development, bool previewHub)
{
    // Tested before the fixture runs, so with the preview tools it beats any fixture flag.
    if (previewHub && arguments.contains(QLatin1String(desktopGaitFlag)))
        return NestCheckRun::desktopGait;
    // Outside the development configuration, fixture flags are ignored and the launch gets the
    // probe.
    if (development) {
        for (const RunFlag &entry : fixtureRuns) {
            if (arguments.contains(QLatin1String(entry.flag)))
                return entry.run;
        }
    }
    return NestCheckRun::probe;
}

QString NestLaunch::flag(NestCheckRun run)
{
    if (run == NestCheckRun::desktopGait)
        return QLatin1String(desktopGaitFlag);
    for (const RunFlag &entry : fixtureRuns) {
        if (entry.run == run)
            return QLatin1String(entry.flag);
    }
    // The probe has no table entry, so its flag is empty.
    return QString();
}

QString NestLaunch::dataRoot(const std::optional<QString> &checkFolder, bool development,
                             const QString &bundleIdentifier, const QString &applicationSupport)
{
    if (checkFolder)
        return QDir::cleanPath(QDir(*checkFolder).absolutePath());
    const QDir support(applicationSupport);
    if (development) {
        // An empty bundle identifier falls back to "default", so "PebboNestPreview/" never stands
        // alone.
        const QString name = bundleIdentifier.isEmpty() ? QStringLiteral("default") : bundleIdentifier;
        return support.filePath(QStringLiteral("PebboNestPreview/") + name);
    }
    return support.filePath(QStringLiteral("PebboNest"));
}

bool NestLaunch::takesPreviewSession(bool smoke, const NestConfiguration &config)
{
    // The host is compared as written, so "localhost" does not qualify.
    return !smoke && config.development && WrittenAddress::host(config.writtenOrigin()) == QLatin1String("127.0.0.1");
}

std::optional<NestPreviewSession> NestLaunch::previewSession(const QByteArray &bytes, const QString &originText)
{
    // The size cap is tested before any parsing.
    if (bytes.size() > previewSessionMaximumBytes)
        return std::nullopt;
    QJsonValue parsed;
    try {
        parsed = parseJson(bytes);
    } catch (const JsonDecodingError &) {
        return std::nullopt;
    }
    const QJsonObject object = parsed.toObject();
    // toObject gives an empty object for a non-object, so isObject is tested too; the marker must
    // be exactly true, not just truthy.
    if (!parsed.isObject() || object.value(QLatin1String(testFixtureMarkerKey)) != QJsonValue(true))
        return std::nullopt;
    const QJsonValue origin = object.value(QStringLiteral("origin"));
    const QJsonValue token = object.value(QStringLiteral("token"));
    // The origin must equal the configured origin text exactly as written, with no URL
    // normalisation.
    if (!origin.isString() || origin.toString() != originText || !token.isString()
        || !NestSession::acceptsToken(token.toString()))
        return std::nullopt;
    NestPreviewSession session;
    session.token = token.toString();
    const QJsonValue pets = object.value(QStringLiteral("pets"));
    if (pets.isArray()) {
        const QJsonArray list = pets.toArray();
        // All or nothing: one non-string entry drops every pet, and an empty list gives none.
        const bool allTexts = std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isString(); });
        if (allTexts) {
            for (const QJsonValue &pet : list)
                session.pets.append(pet.toString());
        }
    }
    return session;
}

// A single expression whose object carries the fields probeLoaded reads; rememberControl is also
// reported but probeLoaded does not test it.
const QString NestLaunch::probeScript = QStringLiteral(
    "({title:document.title,text:document.body.innerText,readyState:document.readyState,bridge:!!window.nestNative,"
    "imagesReady:Array.from(document.images).every(i=>i.complete&&i.naturalWidth>0&&i.naturalHeight>0),"
    "rememberControl:(()=>{const e=document.querySelector('input[name=remember]');return e?{present:true,"
    "disabled:e.disabled,checked:e.checked}:{present:false}})()})");

bool NestLaunch::probeLoaded(bool evaluationFailed, const QUrl &address, const QJsonObject &result)
{
    const QString path = address.path();
    const QJsonValue text = result.value(QStringLiteral("text"));
    // Only "/nest" or "/nest/" count; a deeper hub path, or empty body text, means the page is not
    // loaded yet.
    return !evaluationFailed && (path == QLatin1String("/nest") || path == QLatin1String("/nest/"))
        && result.value(QStringLiteral("readyState")) == QJsonValue(QStringLiteral("complete"))
        && result.value(QStringLiteral("bridge")) == QJsonValue(true)
        && result.value(QStringLiteral("imagesReady")) == QJsonValue(true) && text.isString()
        && !text.toString().isEmpty();
}

} // namespace pebbo
