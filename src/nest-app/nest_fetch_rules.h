#pragma once

#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace pebbo {

// The fetch entries' decisions as plain facts in, answers out: why a pet cannot play now, whether a
// finished preparation still applies, and the menu entry a pet gets.
namespace NestFetchRules {

inline const QString artFailedText = QStringLiteral("小球暂时没有准备好，请重试。");

// What the delegate knows about a pet when it asks whether it may play.
struct PetFacts {
    bool suspendedForPlaza = false;
    bool isCharacter = false;
    // Among the account's visiting pets, or itself a visitor on this desktop.
    bool guest = false;
    bool supportsOutfit = false;
    // No signed-in store, do-not-disturb on, or the computer asleep.
    bool quiet = false;
    // A load of the pet's pack runs.
    bool loading = false;
    QRectF visibleFrame;
};

// The first reason, in the order the user should hear them, that forbids a round now.
std::optional<QString> blockReason(const PetFacts &facts);

// Why a preparation's result no longer applies; checked in this order.
enum class Stale { cancelled, superseded, otherAccount, otherPet, otherPack, blocked, noBall };

// The start a preparation was made for.
struct Start {
    QUuid request;
    std::optional<QString> accountID;
    // The identity of the pet object, never dereferenced.
    const void *pet = nullptr;
    QString outfit;
    qint64 revision = 0;
};

// What holds when the preparation comes back.
struct Now {
    bool cancelled = false;
    std::optional<QUuid> request;
    std::optional<QString> accountID;
    const void *pet = nullptr;
    QString outfit;
    qint64 revision = 0;
    std::optional<QString> blockReason;
    bool hasBall = true;
};

// None: the round may start.
std::optional<Stale> staleness(const Start &start, const Now &now);

// A pet's fetch entry.
struct Entry {
    QString title;
    // A stop entry (cancels the pending start or the round); else a start entry.
    bool stops = false;
    bool enabled = true;
};

struct EntryFacts {
    bool isCharacter = false;
    bool guest = false;
    bool playing = false;
    bool pending = false;
    bool supportsOutfit = false;
    bool tray = false;
    QString name;
    bool blocked = false;
    // Some start is pending or some pet plays.
    bool busy = false;
};

// None: the pet gets no entry.
std::optional<Entry> entry(const EntryFacts &facts);

} // namespace NestFetchRules

} // namespace pebbo
