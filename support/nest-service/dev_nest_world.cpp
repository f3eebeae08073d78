/*
 * An in-memory world of accounts, tokens, pets, visits, letters and friend codes that answers
 * service requests as DevReply JSON objects. Methods that touch the maps take the one std::mutex
 * through Guard; helpers such as canSee, petIsBusy, snapshot and the record builders do not lock
 * and are only called with it already held, because a std::mutex cannot be locked twice by one
 * thread. The order lists m_petOrder, m_visitOrder and m_letterOrder set the order of output
 * lists. A visit moves from pending (createVisit) to active (acceptVisit), then to ended
 * (returnVisit or cancelVisit) or cancelled. Every time stamp and expiry is read from the injected
 * clock.
 */
#include "dev_nest_world.h"

#include "dev_secret.h"

#include "artgen/review_pets.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace pebbo {

namespace {

using Guard = std::lock_guard<std::mutex>;

// Most phrases one speech request may carry; a longer array is refused whole.
constexpr int maximumPhrases = 50;
// Longest phrase, counted in QString code units.
constexpr int maximumPhraseLength = 60;
// Longest return message, measured after trimming.
constexpr int maximumLetterLength = 500;
// Most pets one invitation may name; an empty list is refused as well.
constexpr int maximumVisitPets = 4;
// A friend code stays valid for this long after friendCode issues it, measured on the same clock
// as every expiry.
constexpr double friendCodeSeconds = 600;

// Shared success body {"ok": true} for actions that return nothing else.
QJsonObject ok()
{
    return QJsonObject{{QStringLiteral("ok"), true}};
}

} // namespace

// Serializes the object compactly as the body and sets only the status; every other reply field
// keeps its default.
DevReply DevReply::json(int status, const QJsonObject &object)
{
    DevReply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

// Every refusal has the same shape, {"error": text}, with the text shown to the user.
DevReply DevReply::error(int status, const QString &text)
{
    return json(status, QJsonObject{{QStringLiteral("error"), text}});
}

// All time values come from the clock given here, so expiry checks follow whatever that clock
// reports.
DevNestWorld::DevNestWorld(const DevPackStore &packs, Clock clock)
    : m_packs(packs)
    , m_clock(std::move(clock))
{
}

// The id and password are random from DevSecret, so a caller learns the id only from the return
// value and the password only by reading the account back. The home gets a name built from the
// nickname and fixed style and colours.
QString DevNestWorld::addAccount(const QString &nickname, const QString &role, const QString &username)
{
    Guard guard(m_lock);
    DevAccount account;
    account.id = DevSecret::randomHex(16);
    account.nickname = nickname;
    account.role = role;
    account.username = username;
    account.password = DevSecret::randomCode(12);
    account.home = QJsonObject{{QStringLiteral("name"), nickname + QStringLiteral(" 的小窝")},
                               {QStringLiteral("style"), QStringLiteral("original")},
                               {QStringLiteral("sidebar"), QStringLiteral("#624734")},
                               {QStringLiteral("page"), QStringLiteral("#F8F4EE")}};
    m_accounts.insert(account.id, account);
    return account.id;
}

// Does not check that the account exists. The token is not marked as a session token, so
// revokeSessionToken leaves it in place.
QString DevNestWorld::issueToken(const QString &accountID)
{
    Guard guard(m_lock);
    const QString token = DevSecret::randomHex(32);
    m_tokens.insert(token, accountID);
    return token;
}

// The pack is looked up before locking; an unknown pack gives an empty id and adds nothing.
QString DevNestWorld::addPet(const QString &ownerID, const QString &packName, const QString &name)
{
    const DevPack *pack = m_packs.pack(packName);
    if (!pack)
        return {};
    Guard guard(m_lock);
    DevPet pet;
    // The first cat of each reviewed pack gets the id the walk and run review knows it by.
    const QString reviewed = packName == QLatin1String("zell")   ? QLatin1String(artgen::kZellPetId)
                             : packName == QLatin1String("wumi") ? QLatin1String(artgen::kWumiPetId)
                                                                 : QString();
    // The reviewed id goes only to the first pet of that pack: a second "zell" pet finds the id
    // already in m_pets and gets a random one.
    pet.id = !reviewed.isEmpty() && !m_pets.contains(reviewed) ? reviewed : DevSecret::randomHex(16);
    pet.owner = ownerID;
    pet.pack = packName;
    // An empty name falls back to the pack's display name.
    pet.name = name.isEmpty() ? pack->displayName : name;
    pet.species = pack->species;
    m_pets.insert(pet.id, pet);
    m_petOrder.append(pet.id);
    return pet.id;
}

// Silently does nothing for an unknown account; neither the role nor the pet is checked here, and
// snapshot later skips ids with no pet.
void DevNestWorld::addTestPet(const QString &adminID, const QString &petID)
{
    Guard guard(m_lock);
    if (m_accounts.contains(adminID))
        m_accounts[adminID].testPets.append(petID);
}

// Friendship is stored on both sides; self-friendship and unknown accounts are ignored.
void DevNestWorld::makeFriends(const QString &a, const QString &b)
{
    Guard guard(m_lock);
    if (!m_accounts.contains(a) || !m_accounts.contains(b) || a == b)
        return;
    m_accounts[a].friends.insert(b);
    m_accounts[b].friends.insert(a);
}

// The letter belongs to whoever owns the pet at this moment, so it shows up in that owner's
// snapshot.
QString DevNestWorld::addLetter(const QString &petID, const QString &body, const QString &senderName)
{
    Guard guard(m_lock);
    if (!m_pets.contains(petID))
        return {};
    DevLetter letter;
    letter.id = DevSecret::randomHex(16);
    letter.account = m_pets.value(petID).owner;
    letter.pet = petID;
    letter.body = body;
    letter.senderName = senderName;
    letter.created = m_clock();
    m_letters.insert(letter.id, letter);
    m_letterOrder.append(letter.id);
    return letter.id;
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep changing
// the world.
std::optional<DevAccount> DevNestWorld::account(const QString &accountID) const
{
    Guard guard(m_lock);
    if (!m_accounts.contains(accountID))
        return std::nullopt;
    return m_accounts.value(accountID);
}

std::optional<DevPet> DevNestWorld::pet(const QString &petID) const
{
    Guard guard(m_lock);
    if (!m_pets.contains(petID))
        return std::nullopt;
    return m_pets.value(petID);
}

std::optional<DevVisit> DevNestWorld::visit(const QString &visitID) const
{
    Guard guard(m_lock);
    if (!m_visits.contains(visitID))
        return std::nullopt;
    return m_visits.value(visitID);
}

// Letters come back in the order they were added, not in map order.
QList<DevLetter> DevNestWorld::letters() const
{
    Guard guard(m_lock);
    QList<DevLetter> list;
    for (const QString &id : m_letterOrder)
        list.append(m_letters.value(id));
    return list;
}

// An empty token is refused even though the lookup runs first.
std::optional<QString> DevNestWorld::accountForToken(const QString &token) const
{
    Guard guard(m_lock);
    const auto it = m_tokens.constFind(token);
    if (token.isEmpty() || it == m_tokens.cend())
        return std::nullopt;
    return it.value();
}

// An empty username never signs in, even when an account's username is empty too.
std::optional<QString> DevNestWorld::signIn(const QString &username, const QString &password)
{
    Guard guard(m_lock);
    for (const DevAccount &account : std::as_const(m_accounts)) {
        // Both comparisons always run, so the answer time does not tell which one failed.
        const bool nameMatches = DevSecret::equalTexts(account.username, username);
        const bool passwordMatches = DevSecret::equalTexts(account.password, password);
        if (nameMatches && passwordMatches && !username.isEmpty()) {
            const QString token = DevSecret::randomHex(32);
            m_tokens.insert(token, account.id);
            // Only tokens from signIn are recorded here, which is what lets revokeSessionToken
            // remove them.
            m_sessionTokens.insert(token);
            return token;
        }
    }
    return std::nullopt;
}

// Revokes only session tokens; a token from issueToken passed here stays valid.
void DevNestWorld::revokeSessionToken(const QString &token)
{
    Guard guard(m_lock);
    if (m_sessionTokens.remove(token))
        m_tokens.remove(token);
}

// An unknown id yields the empty nickname of a default account.
QString DevNestWorld::nickname(const QString &accountID) const
{
    Guard guard(m_lock);
    return m_accounts.value(accountID).nickname;
}

// Expiry is strict: a visit whose expires equals the clock reading already counts as over, though
// its state is still "active".
bool DevNestWorld::isActiveNow(const DevVisit &visit) const
{
    return visit.state == QLatin1String("active") && visit.expires > m_clock();
}

// A pet is visible to its owner, to an admin who lists it as a test pet, or to the host of a visit
// that is active now while that guest is still active. Once a guest is returned, the host loses
// sight of it even before the visit ends.
bool DevNestWorld::canSee(const QString &accountID, const QString &petID) const
{
    const auto pet = m_pets.constFind(petID);
    if (pet == m_pets.cend())
        return false;
    if (pet->owner == accountID)
        return true;
    const DevAccount account = m_accounts.value(accountID);
    if (account.role == QLatin1String("admin") && account.testPets.contains(petID))
        return true;
    for (const DevVisit &visit : m_visits) {
        if (visit.host != accountID || !isActiveNow(visit))
            continue;
        for (const DevVisitPet &guest : visit.pets) {
            if (guest.pet == petID && guest.state == QLatin1String("active"))
                return true;
        }
    }
    return false;
}

// A pet is busy while any pending or active visit that has not expired holds it in a state other
// than "returned", so "invited" counts. A pending invitation past its expiry no longer blocks,
// although its state string is unchanged.
bool DevNestWorld::petIsBusy(const QString &petID) const
{
    const double now = m_clock();
    for (const DevVisit &visit : m_visits) {
        const bool running = (visit.state == QLatin1String("pending") || visit.state == QLatin1String("active"))
            && visit.expires > now;
        if (!running)
            continue;
        for (const DevVisitPet &guest : visit.pets) {
            if (guest.pet == petID && guest.state != QLatin1String("returned"))
                return true;
        }
    }
    return false;
}

// The outfit key is left out when the pet has none.
QJsonObject DevNestWorld::petRecord(const DevPet &pet) const
{
    QJsonObject record{{QStringLiteral("id"), pet.id},
                       {QStringLiteral("name"), pet.name},
                       {QStringLiteral("species"), pet.species},
                       {QStringLiteral("revision"), pet.revision}};
    if (!pet.outfit.isEmpty())
        record.insert(QStringLiteral("outfit"), pet.outfit);
    return record;
}

// Builds the visit for JSON with each guest's pet record; the guest's visit outfit, when set,
// replaces the pet's own outfit.
QJsonObject DevNestWorld::visitRecord(const DevVisit &visit) const
{
    QJsonArray pets;
    for (const DevVisitPet &guest : visit.pets) {
        QJsonObject record = petRecord(m_pets.value(guest.pet));
        record.insert(QStringLiteral("state"), guest.state);
        if (!guest.outfit.isEmpty())
            record.insert(QStringLiteral("outfit"), guest.outfit);
        pets.append(record);
    }
    const DevAccount owner = m_accounts.value(visit.owner);
    QJsonObject record{{QStringLiteral("id"), visit.id},
                       {QStringLiteral("host"), visit.host},
                       {QStringLiteral("owner"), visit.owner},
                       {QStringLiteral("state"), visit.state},
                       {QStringLiteral("expires"), visit.expires},
                       {QStringLiteral("pets"), pets},
                       {QStringLiteral("ownerName"), owner.nickname},
                       {QStringLiteral("hostName"), m_accounts.value(visit.host).nickname}};
    // The owner's phrases travel with the pets only while the owner shares them; switching sharing
    // off withdraws them from visits already under way.
    if (visit.state == QLatin1String("active") && owner.speechEnabled)
        record.insert(QStringLiteral("speech"), QJsonArray::fromStringList(owner.phrases));
    return record;
}

QJsonObject DevNestWorld::letterRecord(const DevLetter &letter) const
{
    QJsonObject record{{QStringLiteral("id"), letter.id},
                       {QStringLiteral("pet"), letter.pet},
                       {QStringLiteral("created"), letter.created},
                       {QStringLiteral("body"), letter.body},
                       {QStringLiteral("senderName"), letter.senderName}};
    // read_at is null until the letter is read, then the clock reading from the first read.
    record.insert(QStringLiteral("read_at"), letter.readAt ? QJsonValue(*letter.readAt) : QJsonValue());
    return record;
}

// Caller holds the lock. Visits are picked by state alone, pending or active, without checking
// expires; each record carries expires.
QJsonObject DevNestWorld::snapshot(const QString &accountID) const
{
    const DevAccount account = m_accounts.value(accountID);
    QJsonArray pets;
    for (const QString &id : m_petOrder) {
        if (m_pets.value(id).owner == accountID)
            pets.append(petRecord(m_pets.value(id)));
    }
    QJsonArray visits;
    for (const QString &id : m_visitOrder) {
        const DevVisit &visit = m_visits[id];
        const bool mine = visit.host == accountID || visit.owner == accountID;
        const bool open = visit.state == QLatin1String("pending") || visit.state == QLatin1String("active");
        if (mine && open)
            visits.append(visitRecord(visit));
    }
    QJsonArray letters;
    for (const QString &id : m_letterOrder) {
        if (m_letters[id].account == accountID)
            letters.append(letterRecord(m_letters[id]));
    }
    QJsonObject snapshot{{QStringLiteral("account"),
                          QJsonObject{{QStringLiteral("id"), account.id},
                                      {QStringLiteral("nickname"), account.nickname},
                                      {QStringLiteral("role"), account.role}}},
                         {QStringLiteral("home"), account.home},
                         {QStringLiteral("pets"), pets},
                         {QStringLiteral("visits"), visits},
                         {QStringLiteral("letters"), letters},
                         {QStringLiteral("speechTravel"), true}};
    // Only admins get testPets, and ids without a pet are skipped.
    if (account.role == QLatin1String("admin")) {
        QJsonArray testPets;
        for (const QString &id : account.testPets) {
            if (m_pets.contains(id))
                testPets.append(petRecord(m_pets.value(id)));
        }
        snapshot.insert(QStringLiteral("testPets"), testPets);
    }
    return snapshot;
}

// The account view is built under the lock so it reflects one consistent moment.
DevReply DevNestWorld::state(const QString &accountID) const
{
    Guard guard(m_lock);
    return DevReply::json(200, snapshot(accountID));
}

// An unseen pet and a missing pack both give the same 404, so the reply does not reveal which it
// was.
DevReply DevNestWorld::manifest(const QString &accountID, const QString &petID) const
{
    Guard guard(m_lock);
    if (!canSee(accountID, petID))
        return DevReply::error(404, QStringLiteral("没有这只宠物。"));
    const DevPet pet = m_pets.value(petID);
    const DevPack *pack = m_packs.pack(pet.pack);
    if (!pack)
        return DevReply::error(404, QStringLiteral("没有这只宠物。"));
    DevReply reply;
    // The manifest is signed over the pet's id, revision and name, so renaming or bumping the
    // revision changes the signed content.
    reply.body = m_packs.signedManifest(*pack, pet.id, pet.revision, pet.name);
    return reply;
}

// An asset is allowed when some pet the account can see uses a pack that lists it. For example, a
// host with an active guest from pack "zell" may fetch that pack's assets. Dereferencing asset
// below relies on allowed being set only when asset has a value.
DevReply DevNestWorld::file(const QString &accountID, const QString &assetID) const
{
    Guard guard(m_lock);
    const std::optional<DevPackAsset> asset = m_packs.asset(assetID);
    bool allowed = false;
    for (const DevPet &pet : m_pets) {
        if (asset && m_packs.assetIDs(pet.pack).contains(assetID) && canSee(accountID, pet.id)) {
            allowed = true;
            break;
        }
    }
    if (!allowed)
        return DevReply::error(404, QStringLiteral("没有这个文件。"));
    DevReply reply;
    reply.body = asset->bytes;
    reply.contentType = QStringLiteral("image/png");
    return reply;
}

// Picks the wanted outfit if the pack has it, else the pet's current one if still valid, else
// "natural". With outfits {natural, hat}, wanted "scarf" and current "hat" this returns "hat".
QString DevNestWorld::validOutfit(const DevPet &pet, const QString &wanted) const
{
    const DevPack *pack = m_packs.pack(pet.pack);
    if (pack && pack->outfits.contains(wanted))
        return wanted;
    if (pack && pack->outfits.contains(pet.outfit))
        return pet.outfit;
    return QStringLiteral("natural");
}

// Only the owner may change the outfit; an outfit the pack lacks gives 400 and leaves the old one.
DevReply DevNestWorld::setOutfit(const QString &accountID, const QString &petID, const QJsonObject &body)
{
    Guard guard(m_lock);
    if (!m_pets.contains(petID) || m_pets.value(petID).owner != accountID)
        return DevReply::error(404, QStringLiteral("没有这只宠物。"));
    const QString outfit = body.value(QStringLiteral("outfit")).toString();
    const DevPack *pack = m_packs.pack(m_pets.value(petID).pack);
    if (!pack || !pack->outfits.contains(outfit))
        return DevReply::error(400, QStringLiteral("没有这件衣服。"));
    m_pets[petID].outfit = outfit;
    return DevReply::json(200, ok());
}

// Only the number of events is added up; their contents are not looked at.
DevReply DevNestWorld::usage(const QString &accountID, const QJsonObject &body)
{
    Guard guard(m_lock);
    if (!body.value(QStringLiteral("events")).isArray())
        return DevReply::error(400, QStringLiteral("用量记录格式不对。"));
    m_accounts[accountID].usageEvents += int(body.value(QStringLiteral("events")).toArray().size());
    return DevReply::json(200, ok());
}

// Everything is checked before the lock is taken, and one bad phrase refuses the whole request, so
// a failed call changes nothing.
DevReply DevNestWorld::speech(const QString &accountID, const QJsonObject &body)
{
    const QJsonValue enabled = body.value(QStringLiteral("enabled"));
    const QJsonValue phrases = body.value(QStringLiteral("phrases"));
    if (!enabled.isBool() || !phrases.isArray() || phrases.toArray().size() > maximumPhrases)
        return DevReply::error(400, QStringLiteral("语录格式不对。"));
    QStringList texts;
    for (const QJsonValue &phrase : phrases.toArray()) {
        const QString text = phrase.toString();
        if (!phrase.isString() || text.trimmed().isEmpty() || text.size() > maximumPhraseLength)
            return DevReply::error(400, QStringLiteral("语录格式不对。"));
        texts.append(text);
    }
    Guard guard(m_lock);
    m_accounts[accountID].speechEnabled = enabled.toBool();
    // Switching sharing off also clears the stored phrases, so turning it back on needs the
    // phrases sent again.
    m_accounts[accountID].phrases = enabled.toBool() ? texts : QStringList();
    return DevReply::json(200, ok());
}

DevReply DevNestWorld::readLetter(const QString &accountID, const QString &letterID)
{
    Guard guard(m_lock);
    if (!m_letters.contains(letterID) || m_letters.value(letterID).account != accountID)
        return DevReply::error(404, QStringLiteral("没有这封信。"));
    DevLetter &letter = m_letters[letterID];
    if (!letter.readAt)
        letter.readAt = m_clock();
    return DevReply::json(200, letterRecord(letter));
}

// Only the "leave" action is accepted, with a client string of 16 to 80 code units inclusive; each
// accepted call adds one to the account's count.
DevReply DevNestWorld::plazaAction(const QString &accountID, const QJsonObject &body)
{
    const QString client = body.value(QStringLiteral("client")).toString();
    if (body.value(QStringLiteral("action")).toString() != QLatin1String("leave") || client.size() < 16
        || client.size() > 80)
        return DevReply::error(400, QStringLiteral("草坪请求格式不对。"));
    Guard guard(m_lock);
    ++m_accounts[accountID].plazaLeaves;
    return DevReply::json(200, ok());
}

// Expired codes are pruned each time a code is issued. An account may hold several live codes at
// once.
DevReply DevNestWorld::friendCode(const QString &accountID)
{
    Guard guard(m_lock);
    const double now = m_clock();
    for (auto it = m_friendCodes.begin(); it != m_friendCodes.end();)
        it = it.value().second <= now ? m_friendCodes.erase(it) : std::next(it);
    const QString code = DevSecret::randomCode(8);
    m_friendCodes.insert(code, {accountID, now + friendCodeSeconds});
    return DevReply::json(200, QJsonObject{{QStringLiteral("code"), code},
                                           {QStringLiteral("expires"), now + friendCodeSeconds}});
}

// A code at or past its expiry is treated like an unknown one.
DevReply DevNestWorld::acceptFriend(const QString &accountID, const QJsonObject &body)
{
    Guard guard(m_lock);
    const QString code = body.value(QStringLiteral("code")).toString();
    const auto it = m_friendCodes.constFind(code);
    if (code.isEmpty() || it == m_friendCodes.cend() || it.value().second <= m_clock())
        return DevReply::error(404, QStringLiteral("好友码无效或已过期。"));
    const QString other = it.value().first;
    // Using one's own code is refused without removing it, so it stays usable by others.
    if (other == accountID)
        return DevReply::error(400, QStringLiteral("不能添加自己为好友。"));
    // The code is consumed, so a second acceptance of the same code gets 404.
    m_friendCodes.remove(code);
    m_accounts[accountID].friends.insert(other);
    m_accounts[other].friends.insert(accountID);
    return DevReply::json(200, QJsonObject{{QStringLiteral("friend"),
                                            QJsonObject{{QStringLiteral("id"), other},
                                                        {QStringLiteral("nickname"), m_accounts.value(other).nickname}}}});
}

// Checks run in order: pet list shape, owner exists and is not the host, the host lists the owner
// as a friend, then each pet. The visit is stored only after every pet passes, so any refusal
// leaves no partial visit behind.
DevReply DevNestWorld::createVisit(const QString &accountID, const QJsonObject &body)
{
    Guard guard(m_lock);
    const QString ownerID = body.value(QStringLiteral("owner")).toString();
    const QJsonArray petIDs = body.value(QStringLiteral("pets")).toArray();
    if (!body.value(QStringLiteral("pets")).isArray() || petIDs.isEmpty() || petIDs.size() > maximumVisitPets)
        return DevReply::error(400, QStringLiteral("请选择要邀请的宠物。"));
    if (!m_accounts.contains(ownerID) || ownerID == accountID)
        return DevReply::error(404, QStringLiteral("没有这位朋友。"));
    if (!m_accounts.value(accountID).friends.contains(ownerID))
        return DevReply::error(403, QStringLiteral("只能邀请好友的宠物。"));
    DevVisit visit;
    visit.id = DevSecret::randomHex(16);
    visit.host = accountID;
    visit.owner = ownerID;
    visit.state = QStringLiteral("pending");
    // The invitation expires invitationSeconds after it is made; acceptVisit replaces this with
    // the visit length.
    visit.expires = m_clock() + invitationSeconds;
    for (const QJsonValue &value : petIDs) {
        const QString petID = value.toString();
        if (!m_pets.contains(petID) || m_pets.value(petID).owner != ownerID)
            return DevReply::error(404, QStringLiteral("没有这只宠物。"));
        // Catches the same pet named twice in one request, e.g. pets ["p1", "p1"] gives 400 on the
        // second.
        for (const DevVisitPet &guest : std::as_const(visit.pets)) {
            if (guest.pet == petID)
                return DevReply::error(400, QStringLiteral("同一只宠物只能邀请一次。"));
        }
        // A pet already invited or visiting elsewhere gets 409.
        if (petIsBusy(petID))
            return DevReply::error(409, QStringLiteral("这只宠物已经有约了。"));
        visit.pets.append({petID, QStringLiteral("invited"), {}});
    }
    m_visits.insert(visit.id, visit);
    m_visitOrder.append(visit.id);
    return DevReply::json(201, QJsonObject{{QStringLiteral("id"), visit.id},
                                           {QStringLiteral("visit"), visitRecord(visit)}});
}

// Only the pets' owner may accept, and only a pending invitation that has not expired. Every guest
// becomes active with an outfit from validOutfit, and the expiry restarts at visitSeconds from
// now.
DevReply DevNestWorld::acceptVisit(const QString &accountID, const QString &visitID, const QJsonObject &body)
{
    Guard guard(m_lock);
    if (!m_visits.contains(visitID) || m_visits.value(visitID).owner != accountID)
        return DevReply::error(404, QStringLiteral("没有这次邀请。"));
    DevVisit &visit = m_visits[visitID];
    if (visit.state != QLatin1String("pending") || visit.expires <= m_clock())
        return DevReply::error(409, QStringLiteral("这次邀请已经处理过或已过期。"));
    const QJsonObject outfits = body.value(QStringLiteral("outfits")).toObject();
    for (DevVisitPet &guest : visit.pets) {
        guest.state = QStringLiteral("active");
        guest.outfit = validOutfit(m_pets.value(guest.pet), outfits.value(guest.pet).toString());
    }
    visit.state = QStringLiteral("active");
    visit.expires = m_clock() + visitSeconds;
    return DevReply::json(200, QJsonObject{{QStringLiteral("visit"), visitRecord(visit)}});
}

// Either side may cancel. A pending invitation becomes cancelled; an active visit ends and its
// active guests are marked returned. An active visit past its expiry can still be cancelled, since
// only the state string is checked.
DevReply DevNestWorld::cancelVisit(const QString &accountID, const QString &visitID)
{
    Guard guard(m_lock);
    const bool takesPart = m_visits.contains(visitID)
        && (m_visits.value(visitID).owner == accountID || m_visits.value(visitID).host == accountID);
    if (!takesPart)
        return DevReply::error(404, QStringLiteral("没有这次串门。"));
    DevVisit &visit = m_visits[visitID];
    if (visit.state == QLatin1String("pending")) {
        visit.state = QStringLiteral("cancelled");
    } else if (visit.state == QLatin1String("active")) {
        visit.state = QStringLiteral("ended");
        for (DevVisitPet &guest : visit.pets) {
            if (guest.state == QLatin1String("active"))
                guest.state = QStringLiteral("returned");
        }
    } else {
        return DevReply::error(409, QStringLiteral("这次串门已经结束了。"));
    }
    return DevReply::json(200, QJsonObject{{QStringLiteral("visit"), visitRecord(visit)}});
}

// Only the host may return a pet, and only while the visit is active now.
DevReply DevNestWorld::returnVisit(const QString &accountID, const QString &visitID, const QJsonObject &body)
{
    Guard guard(m_lock);
    if (!m_visits.contains(visitID) || m_visits.value(visitID).host != accountID)
        return DevReply::error(404, QStringLiteral("没有这次串门。"));
    DevVisit &visit = m_visits[visitID];
    if (!isActiveNow(visit))
        return DevReply::error(409, QStringLiteral("这次串门已经结束了。"));
    const QString petID = body.value(QStringLiteral("pet")).toString();
    const QString message = body.value(QStringLiteral("message")).toString().trimmed();
    // The length check runs before the pet is looked up, so an over-long message gives 400 even
    // for a pet not in the visit.
    if (message.size() > maximumLetterLength)
        return DevReply::error(400, QStringLiteral("带话太长了。"));
    DevVisitPet *guest = nullptr;
    for (DevVisitPet &candidate : visit.pets) {
        if (candidate.pet == petID && candidate.state == QLatin1String("active"))
            guest = &candidate;
    }
    if (!guest)
        return DevReply::error(404, QStringLiteral("这只宠物不在这次串门里。"));
    guest->state = QStringLiteral("returned");
    QJsonObject reply = ok();
    if (!message.isEmpty()) {
        // A non-empty message becomes a letter to the owner, signed with the host's nickname, and
        // its id is put into the reply.
        DevLetter letter;
        letter.id = DevSecret::randomHex(16);
        letter.account = visit.owner;
        letter.pet = petID;
        letter.body = message;
        letter.senderName = m_accounts.value(accountID).nickname;
        letter.created = m_clock();
        m_letters.insert(letter.id, letter);
        m_letterOrder.append(letter.id);
        reply.insert(QStringLiteral("letter"), letter.id);
    }
    // The visit ends once every guest is returned; with two guests, the first return leaves it
    // active.
    const bool everyoneHome = std::all_of(visit.pets.cbegin(), visit.pets.cend(), [](const DevVisitPet &pet) {
        return pet.state == QLatin1String("returned");
    });
    if (everyoneHome)
        visit.state = QStringLiteral("ended");
    reply.insert(QStringLiteral("visit"), visitRecord(visit));
    return DevReply::json(200, reply);
}

// Builds the hub page's view from the account snapshot, adding each pet's outfit list, the friend
// list and the current clock value.
DevReply DevNestWorld::hubView(const QString &accountID) const
{
    Guard guard(m_lock);
    QJsonObject view = snapshot(accountID);
    // The page lists each pet's outfits, which the account record does not carry.
    auto outfitsOf = [this](const QJsonObject &record) {
        QJsonObject with = record;
        const DevPack *pack = m_packs.pack(m_pets.value(record.value(QStringLiteral("id")).toString()).pack);
        QJsonArray outfits;
        if (pack) {
            for (const QString &id : pack->outfits) {
                const QString name = pack->manifest.value(QStringLiteral("outfits")).toObject().value(id).toObject()
                                         .value(QStringLiteral("name")).toString();
                outfits.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
            }
        }
        with.insert(QStringLiteral("outfits"), outfits);
        return with;
    };
    // testPets is present only for admins, so the key check skips it for others.
    for (const char *key : {"pets", "testPets"}) {
        if (!view.contains(QLatin1String(key)))
            continue;
        QJsonArray list;
        for (const QJsonValue &value : view.value(QLatin1String(key)).toArray())
            list.append(outfitsOf(value.toObject()));
        view.insert(QLatin1String(key), list);
    }
    QJsonArray visits;
    for (const QJsonValue &value : view.value(QStringLiteral("visits")).toArray()) {
        QJsonObject visit = value.toObject();
        QJsonArray pets;
        for (const QJsonValue &pet : visit.value(QStringLiteral("pets")).toArray())
            pets.append(outfitsOf(pet.toObject()));
        visit.insert(QStringLiteral("pets"), pets);
        visits.append(visit);
    }
    view.insert(QStringLiteral("visits"), visits);
    // The friends and their pets, for inviting them by hand.
    QList<DevAccount> friends;
    // Friends are sorted by nickname, and each friend's pets follow m_petOrder.
    for (const QString &id : m_accounts.value(accountID).friends)
        friends.append(m_accounts.value(id));
    std::sort(friends.begin(), friends.end(),
              [](const DevAccount &a, const DevAccount &b) { return a.nickname < b.nickname; });
    QJsonArray friendList;
    for (const DevAccount &other : std::as_const(friends)) {
        QJsonArray pets;
        for (const QString &id : m_petOrder) {
            const DevPet pet = m_pets.value(id);
            if (pet.owner == other.id)
                pets.append(QJsonObject{{QStringLiteral("id"), pet.id}, {QStringLiteral("name"), pet.name},
                                        {QStringLiteral("species"), pet.species}});
        }
        friendList.append(QJsonObject{{QStringLiteral("id"), other.id}, {QStringLiteral("nickname"), other.nickname},
                                      {QStringLiteral("pets"), pets}});
    }
    view.insert(QStringLiteral("friends"), friendList);
    // now is the service clock value that the expires fields are measured against.
    view.insert(QStringLiteral("now"), m_clock());
    return DevReply::json(200, view);
}

// Visibility follows the manifest rules. The outfit picks a thumbnail asset id from the pack; when
// the pack is missing or no asset is found, the reply is 404.
DevReply DevNestWorld::thumbnail(const QString &accountID, const QString &petID, const QString &outfit) const
{
    Guard guard(m_lock);
    if (!canSee(accountID, petID))
        return DevReply::error(404, QStringLiteral("没有这只宠物。"));
    const DevPack *pack = m_packs.pack(m_pets.value(petID).pack);
    const std::optional<DevPackAsset> asset = pack ? m_packs.asset(pack->thumbnails.value(outfit)) : std::nullopt;
    if (!asset)
        return DevReply::error(404, QStringLiteral("没有这件衣服。"));
    DevReply reply;
    reply.body = asset->bytes;
    reply.contentType = QStringLiteral("image/png");
    return reply;
}

} // namespace pebbo
