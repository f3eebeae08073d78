/*
 * Three pure functions that read only the fact structs they are given and keep no state.
 * blockReason gives the first reason a pet may not play. staleness checks a preparation that has
 * come back against the start it was made for. entry builds a pet's fetch menu item. The order of
 * the checks in each function decides which answer wins when several apply.
 */
#include "nest-app/nest_fetch_rules.h"

namespace pebbo {

namespace NestFetchRules {

std::optional<QString> blockReason(const PetFacts &facts)
{
    if (facts.suspendedForPlaza)
        return QStringLiteral("它正在大草坪里，回桌面后再玩捡球。");
    if (!facts.isCharacter)
        return QStringLiteral("这只宠物还没有捡球动作。");
    if (facts.guest)
        return QStringLiteral("来访期间先陪朋友玩，回家后再捡球。");
    if (!facts.supportsOutfit)
        return QStringLiteral("这套衣服还没有适配捡球。Pebbo 可穿原装或草莓背心，Dusto 可穿原装或奶油条纹衫。");
    if (facts.quiet)
        return QStringLiteral("先关闭免打扰，再玩捡球。");
    if (facts.loading)
        return QStringLiteral("素材正在准备，稍后再试。");
    // Both sides must be large enough: an 800×399 frame is refused because of its height alone.
    if (facts.visibleFrame.width() < 600 || facts.visibleFrame.height() < 400)
        return QStringLiteral("请在更宽一点的屏幕上玩捡球。");
    return std::nullopt;
}

std::optional<Stale> staleness(const Start &start, const Now &now)
{
    if (now.cancelled)
        return Stale::cancelled;
    // Now.request is optional, so a missing request also differs from the start's QUuid and counts
    // as superseded.
    if (now.request != start.request)
        return Stale::superseded;
    if (now.accountID != start.accountID)
        return Stale::otherAccount;
    // A null pet now counts as another pet, even if the start's pet was null too.
    if (!now.pet || now.pet != start.pet)
        return Stale::otherPet;
    if (now.outfit != start.outfit || now.revision != start.revision)
        return Stale::otherPack;
    if (now.blockReason)
        return Stale::blocked;
    if (!now.hasBall)
        return Stale::noBall;
    return std::nullopt;
}

std::optional<Entry> entry(const EntryFacts &facts)
{
    // Non-characters and guests get no entry at all, even during a round.
    if (!facts.isCharacter || facts.guest)
        return std::nullopt;
    // A stop entry is always enabled. When both playing and pending are set, the pending-cancel
    // title wins.
    if (facts.playing || facts.pending)
        return Entry{facts.pending ? QStringLiteral("取消准备小球") : QStringLiteral("收起小球"), true, true};
    Entry start;
    if (!facts.supportsOutfit) {
        start.title = QStringLiteral("捡球（请先换成可捡球的衣服）");
    } else if (facts.tray) {
        // Menu titles are mnemonic text: an ampersand in a name must stay one.
        QString name = facts.name;
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        start.title = QStringLiteral("和 ") + name + QStringLiteral(" 玩捡球");
    } else {
        start.title = QStringLiteral("玩捡球");
    }
    // A start entry is still listed while blocked or busy, but disabled; the outfit hint title is
    // shown regardless of these flags.
    start.enabled = !facts.blocked && !facts.busy;
    return start;
}

} // namespace NestFetchRules

} // namespace pebbo
