#pragma once

#include "core/nest_snapshot.h"
#include "platform/menu_model.h"

#include <QByteArray>
#include <QJsonObject>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace pebbo {

// What the loading run decides, as free functions that need no window, no page and no service.
namespace LoadingRules {

// The pet the run asks for that the service never delivers: well-formed, 32 "f".
inline const QString unavailablePetID = QStringLiteral("ffffffffffffffffffffffffffffffff");
inline const QString unavailablePetName = QStringLiteral("合成缺失素材");
inline const QString preparingLabel = QStringLiteral("取消准备");
inline const QString wardrobeTitle = QStringLiteral("衣橱");
inline const QString chosenOutfit = QStringLiteral("stripe");
inline const QString keptOutfit = QStringLiteral("natural");
// The download service's bearer: a fixed placeholder the fixture service may take from anyone, never
// a credential. The owner's token never goes there.
inline const QString downloadBearer = QStringLiteral("quietmoss");
inline const QStringList rejectedCases{QStringLiteral("large"), QStringLiteral("unknown"),
                                       QStringLiteral("redirect"), QStringLiteral("unauthorized")};
constexpr qint64 validLimit = 32768;
constexpr qint64 rejectedLimit = 65536;
constexpr qint64 cancelLimit = 8388608;
constexpr qint64 statsLimit = 8192;
// An amount the service sent of a refused or cancelled file must stay below this.
constexpr qint64 cutShortBelow = 262144;
// More frames than this within the quarter second after the probe pet closed: still animating.
constexpr int framesAfterClose = 4;

// The account state the run applies: the service's, its pets followed by the unavailable pet, no
// visits, letters, test pets or travel phrases.
NestSnapshot testState(const NestSnapshot &returned);
QStringList petIDs(const NestSnapshot &snapshot);
// The same ids, whatever their order.
bool sameOwnedPets(QStringList before, QStringList after);

// The desktop button of one pet on the hub page: the id enters only as a string literal compared with
// the button's data-id, so an id cannot change what the script does.
QString buttonExpression(const QString &petID);
QString buttonPresent(const QString &petID);
QString buttonClick(const QString &petID);
QString buttonText(const QString &petID);

// The "衣橱" submenu's items, the first top-level item of that title; none without one or its items.
std::optional<QList<MenuItem>> wardrobe(const MenuModel &menu);
// Its items carrying a value are as many as the pack's outfits.
bool wardrobeMatchesOutfits(const QList<MenuItem> &items, qsizetype outfits);
// The first item whose value is text ending in "|<outfit>".
std::optional<MenuItem> wardrobeItem(const QList<MenuItem> &items, const QString &outfit);

// The run's diagnostics, read at one moment.
QJsonObject diagnostics(qsizetype active, qsizetype loaded, qsizetype pending, const QHash<QString, QString> &errors);

// The download fixture beside the run's fixture: two path components up, then
// ".local/rework-0.9.1/download-fixture.json", computed as text without resolving links.
QString downloadFixturePath(const QString &fixturePath);
// The file's bytes, at most `limit`; none for a file that cannot be read, a folder, or a larger file.
std::optional<QByteArray> readCapped(const QString &path, qint64 limit);
// The download service's origin, or none when the fixture is unusable (no file, not an object, empty,
// no true marker, no text origin, not "http" on "127.0.0.1" as written). Broken JSON throws
// JsonDecodingError: the only way the download fixture stops the run.
std::optional<QUrl> downloadOrigin(const std::optional<QByteArray> &bytes, const QString &markerKey);

// The reference the "valid" download must equal: 32768 bytes of "Z".
QByteArray referencePattern();

// What the download service's log says about the transfers it was asked for.
struct StatsVerdict {
    bool redirectTargetNeverRequested = false;
    bool sizeLimitsAbortDuringTransfer = false;
    bool cancelDoesNotDownloadRemainingFile = false;
};
// Broken JSON throws JsonDecodingError, a top level that is no object NestHTTPError `invalid`. A value
// that is no integer counts as missing, except that "redirect-target" counts whatever its value.
StatsVerdict readStats(const QByteArray &reply);

// The shown pet kept animating on the kept clock after the probe pet closed.
bool keepsAnimating(bool clockKept, bool clockRunning, bool probeHasClock, int frames);

} // namespace LoadingRules

} // namespace pebbo
