/*
 * Keeps each action's stored name, menu title and duration in one table indexed by the enum's
 * value, and maps an action and an animation tick to a sprite frame. info looks an action up by
 * position, so table rows must stay in the enum's declaration order; the assertion catches a
 * misplaced row in debug builds. allCases lists the actions in table order.
 */
#include "core/pet_action.h"

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace pebbo {

namespace {

struct ActionInfo {
    PetAction action;
    const char *raw;
    const char *title;
    double duration;
};

// One row per enumerator, with durations in seconds.
constexpr std::array<ActionInfo, 15> actionTable{{
    {PetAction::sit, "sit", "乖乖坐着", 5},
    {PetAction::lie, "lie", "舒服趴下", 5},
    {PetAction::sleep, "sleep", "打个小盹", 5},
    {PetAction::wave, "wave", "抬爪打招呼", 5},
    {PetAction::bark, "bark", "无声汪汪", 5},
    {PetAction::belly, "belly", "摸摸肚子", 8},
    {PetAction::glass, "glass", "趴在屏幕上", 5},
    {PetAction::walk, "walk", "散个小步", 8},
    {PetAction::lick, "lick", "趴着舔爪爪", 4.8},
    {PetAction::scratch, "scratch", "挠挠痒", 3.2},
    {PetAction::stretch, "stretch", "伸个懒腰", 5},
    {PetAction::shake, "shake", "抖抖毛", 1.8},
    {PetAction::run, "run", "跑一小圈", 6},
    {PetAction::toy, "toy", "玩一会儿小球", 7},
    {PetAction::paw, "paw", "扒拉你一下", 4},
}};

const ActionInfo &info(PetAction action)
{
    // Indexing by the enum's underlying value avoids a search, which is why row order matters.
    const ActionInfo &entry = actionTable[std::size_t(action)];
    Q_ASSERT(entry.action == action);
    return entry;
}

} // namespace

template <> const QList<PetAction> &allCases<PetAction>()
{
    // The lambda runs once and fills the list in table order.
    static const QList<PetAction> cases = [] {
        QList<PetAction> list;
        for (const ActionInfo &entry : actionTable)
            list.append(entry.action);
        return list;
    }();
    return cases;
}

QString rawValue(PetAction action)
{
    // Stored names are plain ASCII, while titles hold non-Latin text and are decoded as UTF-8.
    return QString::fromLatin1(info(action).raw);
}

QString title(PetAction action)
{
    return QString::fromUtf8(info(action).title);
}

double duration(PetAction action)
{
    return info(action).duration;
}

bool isLocomotion(PetAction action)
{
    return action == PetAction::walk || action == PetAction::run;
}

int frame(PetAction action, qint64 tick)
{
    // Ticks count up from 0; a negative one would index the tables backwards.
    const qint64 t = std::max<qint64>(tick, 0);
    switch (action) {
    case PetAction::sit:
        // Example: ticks 0 and 28 show frame 1, and every other tick shows frame 0.
        return t % 28 == 0 ? 1 : 0;
    case PetAction::lie:
        return t % 24 == 0 ? 5 : 4;
    case PetAction::sleep:
        return 5;
    case PetAction::wave:
        // Three ticks on frame 3, then three on frame 0.
        return t % 6 < 3 ? 3 : 0;
    case PetAction::bark: {
        static constexpr std::array<int, 10> frames{16, 17, 18, 18, 19, 17, 18, 19, 16, 16};
        return frames[std::size_t(t % 10)];
    }
    case PetAction::belly: {
        static constexpr std::array<int, 8> offsets{0, 1, 0, 2, 0, 3, 0, 1};
        // Each offset lasts two ticks: tick 6 gives (6 / 2) % 8 = 3, offset 2, so frame 10.
        return 8 + offsets[std::size_t((t / 2) % 8)];
    }
    case PetAction::glass:
        return t % 16 == 0 ? 13 : 12;
    case PetAction::walk:
    case PetAction::run:
        // Walk and run alternate frames 14 and 15 each tick.
        return 14 + int(t % 2);
    case PetAction::lick:
        return 4;
    case PetAction::scratch:
    case PetAction::stretch:
    case PetAction::shake:
    case PetAction::toy:
    case PetAction::paw:
        return 0;
    }
    // Reached only for a value outside the listed enumerators.
    return 0;
}

} // namespace pebbo
