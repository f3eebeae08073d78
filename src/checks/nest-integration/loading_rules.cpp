/*
 * Pure decisions for the loading run. It builds the test account state, compares pet ids and
 * composes page-script expressions for a pet's desktop button. It also finds wardrobe menu items,
 * shapes the diagnostics object, locates and reads the download fixture, and judges the download
 * service's stats. Nothing here touches a window, page or network: the run passes in values it has
 * already read and records the booleans these functions return.
 */
#include "checks/nest-integration/loading_rules.h"

#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_page_script.h"
#include "nest-service/written_address.h"
#include "core/json_coding.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace LoadingRules {

namespace {

const QString desktopButton = QStringLiteral("[data-act=desktop]");
const QString downloadFixtureTail = QStringLiteral(".local/rework-0.9.1/download-fixture.json");

// The path without its last component, as text: "a/b/c" -> "a/b", "/c" -> "/", "c" -> "".
QString withoutLastComponent(QString path)
{
    // Trailing slashes are stripped first, so "a/b/" loses "b" rather than an empty component; a
    // lone "/" is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Joins with exactly one slash: ("a", "x") gives "a/x", ("/", "x") gives "/x", and an empty base
// gives "x" unchanged.
QString appending(const QString &base, const QString &tail)
{
    if (base.isEmpty())
        return tail;
    return base.endsWith(QLatin1Char('/')) ? base + tail : base + QLatin1Char('/') + tail;
}

// An amount of the log: a JSON number without a fraction; anything else is missing.
std::optional<qint64> amount(const QJsonObject &stats, const QString &key)
{
    const QJsonValue value = stats.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // NaN, infinities and fractions such as 3.5 count as missing; 4.0 becomes 4.
    if (!std::isfinite(number) || std::floor(number) != number)
        return std::nullopt;
    return qint64(number);
}

bool below(const std::optional<qint64> &sent)
{
    // A missing amount is never below, so an absent count fails its check instead of passing.
    return sent && *sent < cutShortBelow;
}

} // namespace

NestSnapshot testState(const NestSnapshot &returned)
{
    // Only account, home and pets come from the returned snapshot; every other field keeps
    // NestSnapshot's defaults. The unavailable pet goes last with revision 1.
    NestSnapshot state;
    state.account = returned.account;
    state.home = returned.home;
    state.pets = returned.pets;
    NestPetRecord unavailable;
    unavailable.id = unavailablePetID;
    unavailable.name = unavailablePetName;
    unavailable.species = QStringLiteral("cat");
    unavailable.revision = 1;
    state.pets.append(unavailable);
    return state;
}

QStringList petIDs(const NestSnapshot &snapshot)
{
    QStringList ids;
    for (const NestPetRecord &pet : snapshot.pets)
        ids.append(pet.id);
    return ids;
}

bool sameOwnedPets(QStringList before, QStringList after)
{
    // Both lists are taken by value, so sorting leaves the caller's lists untouched. Duplicates
    // matter: ["a","a","b"] differs from ["a","b","b"].
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    return before == after;
}

QString buttonExpression(const QString &petID)
{
    return NestPageScript::elementWithID(desktopButton, petID);
}

QString buttonPresent(const QString &petID)
{
    // "!!" turns the element-or-null result into a plain boolean that polling can test.
    return QStringLiteral("!!") + buttonExpression(petID);
}

QString buttonClick(const QString &petID)
{
    return buttonExpression(petID) + QStringLiteral(".click()");
}

QString buttonText(const QString &petID)
{
    return buttonExpression(petID) + QStringLiteral(".textContent");
}

std::optional<QList<MenuItem>> wardrobe(const MenuModel &menu)
{
    const auto item = std::find_if(menu.cbegin(), menu.cend(),
                                   [](const MenuItem &entry) { return entry.title == wardrobeTitle; });
    // Only the first item with the title is considered, so a non-submenu item of that title means
    // no wardrobe even if a later one would match.
    if (item == menu.cend() || item->kind != MenuItem::Kind::submenu)
        return std::nullopt;
    return item->children;
}

bool wardrobeMatchesOutfits(const QList<MenuItem> &items, qsizetype outfits)
{
    // Items without a value, such as separators or headings, are not counted.
    const qsizetype valued =
        std::count_if(items.cbegin(), items.cend(), [](const MenuItem &item) { return item.value.has_value(); });
    return valued == outfits;
}

std::optional<MenuItem> wardrobeItem(const QList<MenuItem> &items, const QString &outfit)
{
    // The leading "|" anchors the match: a value ending in "|pinstripe" does not end with
    // "|stripe".
    const QString ending = QLatin1Char('|') + outfit;
    const auto item = std::find_if(items.cbegin(), items.cend(), [&ending](const MenuItem &entry) {
        return entry.value && entry.value->endsWith(ending);
    });
    if (item == items.cend())
        return std::nullopt;
    return *item;
}

QJsonObject diagnostics(qsizetype active, qsizetype loaded, qsizetype pending, const QHash<QString, QString> &errors)
{
    QJsonObject errorTexts;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        errorTexts.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("activeCount"), qint64(active)},
                       {QStringLiteral("loadedCount"), qint64(loaded)},
                       {QStringLiteral("pendingCount"), qint64(pending)},
                       {QStringLiteral("errors"), errorTexts}};
}

QString downloadFixturePath(const QString &fixturePath)
{
    // Example: "/x/y/run/fixture.json" becomes "/x/y/run", then "/x/y", then "/x/y/" followed by
    // the tail.
    return appending(withoutLastComponent(withoutLastComponent(fixturePath)), downloadFixtureTail);
}

std::optional<QByteArray> readCapped(const QString &path, qint64 limit)
{
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit tells a file at the limit from a larger one.
    QByteArray bytes = file.read(limit + 1);
    // A read error or a read that returns limit+1 bytes gives none; exactly limit bytes pass.
    if (file.error() != QFileDevice::NoError || bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

std::optional<QUrl> downloadOrigin(const std::optional<QByteArray> &bytes, const QString &markerKey)
{
    if (!bytes)
        return std::nullopt;
    const QJsonValue parsed = parseJson(*bytes);
    if (!parsed.isObject())
        return std::nullopt;
    const QJsonObject fixture = parsed.toObject();
    // The marker must be the JSON value true; the text "true" or the number 1 does not count.
    if (fixture.isEmpty() || fixture.value(markerKey) != QJsonValue(true))
        return std::nullopt;
    const QJsonValue origin = fixture.value(QStringLiteral("origin"));
    if (!origin.isString())
        return std::nullopt;
    const QString written = origin.toString();
    const QUrl address(written, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    if (WrittenAddress::scheme(written) != QLatin1String("http") ||
        WrittenAddress::host(written) != QLatin1String("127.0.0.1"))
        return std::nullopt;
    return address;
}

QByteArray referencePattern()
{
    // This gives validLimit (32768) bytes, all 'Z'; the exact-bytes check compares the whole body
    // against it.
    QByteArray pattern(int(validLimit), '\0');
    pattern.fill('Z');
    return pattern;
}

StatsVerdict readStats(const QByteArray &reply)
{
    const QJsonValue parsed = parseJson(reply);
    // parseJson throws on broken JSON first. A top level that either parser does not see as an
    // object then stops the run with invalid.
    if (!parsed.isObject() || !QJsonDocument::fromJson(reply).isObject())
        NestCheckError::invalid();
    const QJsonObject stats = parsed.toObject();
    StatsVerdict verdict;
    // Any presence of the key counts as a request for the redirect target, whatever its value.
    verdict.redirectTargetNeverRequested = !stats.contains(QStringLiteral("redirect-target"));
    verdict.sizeLimitsAbortDuringTransfer =
        below(amount(stats, QStringLiteral("large"))) && below(amount(stats, QStringLiteral("unknown")));
    verdict.cancelDoesNotDownloadRemainingFile = below(amount(stats, QStringLiteral("cancel")));
    return verdict;
}

bool keepsAnimating(bool clockKept, bool clockRunning, bool probeHasClock, int frames)
{
    // All four conditions must hold. Five frames with the clock kept and running and the probe
    // detached passes; four frames fails.
    return clockKept && clockRunning && !probeHasClock && frames > framesAfterClose;
}

} // namespace LoadingRules

} // namespace pebbo
