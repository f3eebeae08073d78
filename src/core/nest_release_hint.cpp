/*
 * Turns a notice object from the hub page into a NestReleaseHint, refusing it when its id, kind,
 * version or build breaks the patterns. It also decides whether a client notice names something
 * newer than the running application. A client notice's id must spell out its own version and
 * build. applies() compares dotted versions number by number before it looks at builds.
 */
#include "core/nest_release_hint.h"

#include "core/text_rules.h"

#include <QStringList>

#include <algorithm>

namespace pebbo {

namespace {

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The decimal numbers of a dotted version; pieces that are empty or not integers are left out.
QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    // Example: "2..x.5" splits into "2", "x" and "5" and gives [2, 5].
    for (const QString &piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        if (ok)
            numbers.append(number);
    }
    return numbers;
}

std::optional<qint64> buildNumber(const QString &build)
{
    bool ok = false;
    // The whole text must be an integer, so an empty or partly numeric build gives nullopt.
    const qint64 number = build.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

QString rawValue(NestReleaseHint::Kind kind)
{
    // Any kind but client maps to "content".
    return kind == NestReleaseHint::Kind::client ? QStringLiteral("client") : QStringLiteral("content");
}

template <> const QList<NestReleaseHint::Kind> &allCases<NestReleaseHint::Kind>()
{
    static const QList<NestReleaseHint::Kind> cases{NestReleaseHint::Kind::client, NestReleaseHint::Kind::content};
    return cases;
}

std::optional<NestReleaseHint> NestReleaseHint::fromNotice(const QJsonObject &notice)
{
    const std::optional<QString> id = optionalText(notice, QStringLiteral("id"));
    // An id must be non-empty, at most 100 characters, and made only of letters, digits, ".", "_",
    // ":" and "-".
    if (!id || id->isEmpty() || characterCount(*id) > maximumIDCharacters || !matchesWhole(*id, idPattern))
        return std::nullopt;
    const std::optional<QString> kindText = optionalText(notice, QStringLiteral("kind"));
    const std::optional<Kind> kind = kindText ? fromRaw<Kind>(*kindText) : std::nullopt;
    if (!kind)
        return std::nullopt;
    NestReleaseHint hint;
    hint.id = *id;
    hint.kind = *kind;
    hint.version = optionalText(notice, QStringLiteral("version"));
    hint.build = optionalText(notice, QStringLiteral("build"));
    if (hint.kind == Kind::content)
        return hint;
    if (!hint.version || !matchesWhole(*hint.version, versionPattern))
        return std::nullopt;
    // The id must spell out the notice: version "2.1" with build "37" needs id "client:2.1:37",
    // and without a build it needs "client:2.1:".
    if (hint.id != QStringLiteral("client:") + *hint.version + QLatin1Char(':') + hint.build.value_or(QString()))
        return std::nullopt;
    if (hint.build && !matchesWhole(*hint.build, buildPattern))
        return std::nullopt;
    return hint;
}

bool NestReleaseHint::applies(const QString &runningVersion, const QString &runningBuild) const
{
    if (kind != Kind::client)
        return true;
    // The version pattern is tested again here, so a hint built directly must meet it too.
    if (!version || !matchesWhole(*version, versionPattern))
        return false;
    const QList<qint64> notice = versionNumbers(*version);
    const QList<qint64> running = versionNumbers(runningVersion);
    // An application that cannot tell its own version cannot tell a newer one either.
    if (running.isEmpty())
        return false;
    // Missing numbers count as 0, so notice "2.1" against running "2.1.0" is equal. Notice "2.10"
    // against running "2.9" compares 10 with 9 and applies.
    const qsizetype length = std::max(notice.size(), running.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 theirs = i < notice.size() ? notice.at(i) : 0;
        const qint64 ours = i < running.size() ? running.at(i) : 0;
        if (theirs != ours)
            return ours < theirs;
    }
    // At the same version, the notice applies only when both builds are whole integers and ours is
    // lower, such as notice 40 against running 37.
    const std::optional<qint64> theirBuild = build ? buildNumber(*build) : std::nullopt;
    const std::optional<qint64> ourBuild = buildNumber(runningBuild);
    return theirBuild && ourBuild && *ourBuild < *theirBuild;
}

} // namespace pebbo
