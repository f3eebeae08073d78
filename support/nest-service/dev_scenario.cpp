/*
 * Fills a DevNestWorld with the accounts, pets and letters of one named scenario, then lists the
 * fixture files that the check runs read. build() picks a builder by name; each builder makes
 * accounts through account() and pets through pet(), and records tokens and pet ids in m_fixture,
 * m_previewToken and m_previewPets. account() also keeps each account's credentials for
 * accounts.json. files() reads m_name and those members, so it needs a prior build(), and it
 * returns nothing for "none" and "offline".
 */
#include "dev_scenario.h"

#include <QJsonArray>

namespace pebbo {

namespace {

// Pack preference lists; pet() tries these in order before every other pack.
const QStringList dogPacks = {QStringLiteral("pebbo"), QStringLiteral("dusto")};
const QStringList catPacks = {QStringLiteral("zell"), QStringLiteral("wumi"), QStringLiteral("tamba")};
// The outfits the integration scenario wants each pet's pack to have.
const QStringList publicOutfits = {QStringLiteral("sunny"), QStringLiteral("strawberry"), QStringLiteral("stripe")};

// The loading run reads a preparing pet's button while its pack downloads, so its packs come slowly.
constexpr double loadingPackSeconds = 1.5;

bool hasOutfits(const DevPack &pack, const QStringList &outfits)
{
    // An empty list is always satisfied, so pet() asked for no outfits takes the first existing
    // pack in its order.
    return std::all_of(outfits.cbegin(), outfits.cend(), [&](const QString &id) { return pack.outfits.contains(id); });
}

} // namespace

QStringList DevScenario::names()
{
    // Every name build() accepts; "none" and "offline" put nothing into the world.
    return {QStringLiteral("none"), QStringLiteral("control"), QStringLiteral("integration"),
            QStringLiteral("loading"), QStringLiteral("visit"), QStringLiteral("gait"), QStringLiteral("offline")};
}

DevScenario::Account DevScenario::account(DevNestWorld &world, const QString &nickname, const QString &role,
                                          const QString &username)
{
    Account made;
    made.id = world.addAccount(nickname, role, username);
    made.token = world.issueToken(made.id);
    // The password is read back from the stored account so that accounts.json carries the
    // credentials a hub sign-in needs.
    const DevAccount stored = *world.account(made.id);
    m_accounts.append(QJsonObject{{QStringLiteral("id"), made.id},
                                  {QStringLiteral("nickname"), nickname},
                                  {QStringLiteral("role"), role},
                                  {QStringLiteral("username"), username},
                                  {QStringLiteral("password"), stored.password}});
    return made;
}

QString DevScenario::pet(DevNestWorld &world, const DevPackStore &packs, const QString &owner,
                         const QStringList &preferred, const QStringList &outfits, QString *error)
{
    QStringList order = preferred;
    // All loaded pack names follow the preferred ones, so any pack can serve as a last resort; a
    // name listed twice does no harm.
    order.append(packs.packNames());
    QString chosen;
    for (const QString &name : std::as_const(order)) {
        // First pass: the first pack in order that exists and has every wanted outfit. With
        // dogPacks and {"stripe"}, pebbo wins if it has stripe, else dusto, else any other pack
        // that has it.
        if (packs.pack(name) && hasOutfits(*packs.pack(name), outfits)) {
            chosen = name;
            break;
        }
    }
    // Without a pack that has every outfit the run wants, a pack of the preferred kind still lets the
    // service run; the checks that need the missing outfits will say so.
    for (const QString &name : std::as_const(order)) {
        // Second pass, which changes the choice only when the first found nothing: the first pack
        // in order that exists at all.
        if (chosen.isEmpty() && packs.pack(name))
            chosen = name;
    }
    if (chosen.isEmpty()) {
        *error = QStringLiteral("no pet pack was found");
        return {};
    }
    return world.addPet(owner, chosen);
}

void DevScenario::buildControl(DevNestWorld &world, const DevPackStore &packs, QString *error)
{
    const Account owner = account(world, QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const Account admin = account(world, QStringLiteral("测试管理员"), QStringLiteral("admin"), QStringLiteral("admin"));
    const QString first = pet(world, packs, owner.id, dogPacks, {QStringLiteral("stripe")}, error);
    // dusto comes first and no outfit is asked for, so the second pet is dusto whenever that pack
    // is loaded.
    const QString second = pet(world, packs, owner.id, QStringList{QStringLiteral("dusto")} + dogPacks, {}, error);
    // Both pets are also the admin account's test pets.
    world.addTestPet(admin.id, first);
    world.addTestPet(admin.id, second);
    m_previewToken = owner.token;
    m_previewPets = {first, second};
    // The control fixture gets both tokens and the two pet ids.
    m_fixture = QJsonObject{{QStringLiteral("adminToken"), admin.token},
                            {QStringLiteral("ownerToken"), owner.token},
                            {QStringLiteral("pets"), QJsonArray{first, second}}};
}

void DevScenario::buildIntegration(DevNestWorld &world, const DevPackStore &packs, QString *error)
{
    const Account owner = account(world, QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const Account friendAccount = account(world, QStringLiteral("阿树"), QStringLiteral("owner"),
                                          QStringLiteral("friend"));
    const QString first = pet(world, packs, owner.id, dogPacks, publicOutfits, error);
    const QString second = pet(world, packs, owner.id, dogPacks, publicOutfits, error);
    // The two accounts are made friends directly, so the run needs no friend code exchange.
    world.makeFriends(owner.id, friendAccount.id);
    // Both pets come home from an earlier visit with a letter each, still unread.
    world.addLetter(first, QStringLiteral("谢谢你来我家玩，下次再来！"), QStringLiteral("阿树"));
    world.addLetter(second, QStringLiteral("草地上的球我帮你收好了。"), QStringLiteral("阿树"));
    m_previewToken = owner.token;
    m_previewPets = {first, second};
    m_fixture = QJsonObject{{QStringLiteral("token"), owner.token},
                            {QStringLiteral("pets"), QJsonArray{first, second}},
                            {QStringLiteral("friend"), QJsonObject{{QStringLiteral("token"), friendAccount.token}}}};
}

void DevScenario::buildLoading(DevNestWorld &world, const DevPackStore &packs, QString *error)
{
    const Account owner = account(world, QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString first = pet(world, packs, owner.id, dogPacks, {QStringLiteral("stripe")}, error);
    const QString second = pet(world, packs, owner.id, QStringList{QStringLiteral("dusto")} + dogPacks, {}, error);
    m_previewToken = owner.token;
    m_previewPets = {first, second};
    // Makes files() also write the download fixture; the 1.5 second pace is kept in
    // m_filePaceSeconds.
    m_downloadCases = true;
    m_filePaceSeconds = loadingPackSeconds;
    m_fixture = QJsonObject{{QStringLiteral("ownerToken"), owner.token}};
}

void DevScenario::buildVisit(DevNestWorld &world, const DevPackStore &packs, QString *error)
{
    const Account owner = account(world, QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const Account host = account(world, QStringLiteral("阿树"), QStringLiteral("owner"), QStringLiteral("host"));
    const QString first = pet(world, packs, owner.id, dogPacks, {QStringLiteral("strawberry")}, error);
    const QString second = pet(world, packs, owner.id, dogPacks, {QStringLiteral("stripe")}, error);
    const QString hostFirst = pet(world, packs, host.id, catPacks, {}, error);
    // catPacks.mid(1) + catPacks tries wumi, tamba, zell, wumi, tamba, so when zell is loaded and
    // wumi or tamba is too, the host's second cat comes from a different pack than the first.
    const QString hostSecond = pet(world, packs, host.id, catPacks.mid(1) + catPacks, {}, error);
    // The second pet is back from an earlier visit with one letter read and one still unread, so the visit
    // run's first step has a letter to mark read and its own return letter is later the only unread one.
    if (m_earlierLetters && !second.isEmpty()) {
        const QString read = world.addLetter(second, QStringLiteral("上回的毛线球还在我家沙发底下。"), QStringLiteral("阿树"));
        // Marked read through the same readLetter operation the owner's requests use; its reply is
        // not looked at.
        world.readLetter(owner.id, read);
        world.addLetter(second, QStringLiteral("院子里的桂花开了，想你们。"), QStringLiteral("阿树"));
    }
    m_previewToken = owner.token;
    m_previewPets = {first, second};
    m_fixture = QJsonObject{{QStringLiteral("ownerToken"), owner.token},
                            {QStringLiteral("hostToken"), host.token},
                            {QStringLiteral("pets"), QJsonArray{first, second}},
                            {QStringLiteral("hostPets"), QJsonArray{hostFirst, hostSecond}}};
}

void DevScenario::buildGait(DevNestWorld &world, const DevPackStore &packs, QString *error)
{
    // The desktop walk and run review: the owner's two cats are the reviewed ones, under their fixed ids.
    const Account owner = account(world, QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    QStringList pets;
    for (const QString &name : {QStringLiteral("zell"), QStringLiteral("wumi")}) {
        // Both cat packs are required by name, without pet()'s fallback; a missing one sets error
        // and returns with the owner account already made and m_fixture untouched.
        if (!packs.pack(name)) {
            *error = QStringLiteral("the pack %1 was not found").arg(name);
            return;
        }
        pets << world.addPet(owner.id, name);
    }
    m_previewToken = owner.token;
    m_previewPets = pets;
    m_fixture = QJsonObject{{QStringLiteral("ownerToken"), owner.token},
                            {QStringLiteral("pets"), QJsonArray::fromStringList(pets)}};
}

bool DevScenario::build(const QString &name, DevNestWorld &world, const DevPackStore &packs, QString *error)
{
    m_name = name;
    // Cleared first because success is judged only by error being empty afterwards; a pet()
    // failure inside a builder therefore makes build() return false too.
    error->clear();
    if (name == QLatin1String("control"))
        buildControl(world, packs, error);
    else if (name == QLatin1String("integration"))
        buildIntegration(world, packs, error);
    else if (name == QLatin1String("loading"))
        buildLoading(world, packs, error);
    else if (name == QLatin1String("visit"))
        buildVisit(world, packs, error);
    else if (name == QLatin1String("gait"))
        buildGait(world, packs, error);
    else if (name != QLatin1String("none") && name != QLatin1String("offline"))
        *error = QStringLiteral("unknown scenario ") + name;
    return error->isEmpty();
}

QList<DevFixtureFile> DevScenario::files(const QString &origin) const
{
    QList<DevFixtureFile> files;
    // The offline runs have no account: their fixture sets are written apart (DevOfflineFixtures).
    if (m_name.isEmpty() || m_name == QLatin1String("none") || m_name == QLatin1String("offline"))
        return files;
    QJsonObject fixture = m_fixture;
    // Every file written carries markerKey set true.
    fixture.insert(QLatin1String(markerKey), true);
    files.append({QStringLiteral("fixtures/") + m_name + QStringLiteral(".json"), fixture});
    // accounts.json lists every account made in this scenario, with id, nickname, role, username
    // and password, in creation order.
    files.append({QStringLiteral("fixtures/accounts.json"),
                  QJsonObject{{QLatin1String(markerKey), true},
                              {QStringLiteral("origin"), origin},
                              {QStringLiteral("accounts"), QJsonArray::fromVariantList([this] {
                                   // The lambda runs at once, turning the stored objects into the
                                   // variant list QJsonArray::fromVariantList takes.
                                   QVariantList list;
                                   for (const QJsonObject &account : m_accounts)
                                       list.append(account.toVariantMap());
                                   return list;
                               }())}}});
    // The nest edition's local preview session: start it signed in as the scenario's owner.
    files.append({QStringLiteral("fixtures/preview-session.json"),
                  QJsonObject{{QLatin1String(markerKey), true},
                              {QStringLiteral("origin"), origin},
                              {QStringLiteral("token"), m_previewToken},
                              {QStringLiteral("pets"), QJsonArray::fromStringList(m_previewPets)}}});
    // The loading run finds its download fixture beside the folder of its own fixture.
    if (m_downloadCases) {
        // Written only when the loading scenario set m_downloadCases; it holds just the marker and
        // the origin.
        files.append({QStringLiteral(".local/rework-0.9.1/download-fixture.json"),
                      QJsonObject{{QLatin1String(markerKey), true}, {QStringLiteral("origin"), origin}}});
    }
    return files;
}

} // namespace pebbo
