/*
 * Tests for the nest control and update-hint runs. The control fixture parser must accept exactly
 * two pet strings and both tokens within the control row's size limit, and must reject every other
 * shape as invalid. Fixture directories must not name a path outside the fixture folder. The size
 * menu lookup must read only the first size entry. Further tests cover the drawn-width tolerance,
 * the release-hint cases and notice message, and the updater checks, where each setting change
 * makes only its own check fail.
 */
#include "checks/nest-controls/control_run.h"
#include "checks/nest-controls/update_hint_run.h"
#include "checks/nest/nest_fixture.h"
#include "local/updater.h"
#include "nest-service/nest_http_error.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace pebbo::testing {
namespace {

const QString marker = QStringLiteral("pebboTestFixture");
// Fixed dummy tokens of fixed length. The tests only check that they come back unchanged.
const QString adminToken = QStringLiteral("admin-token-admin-token-admin-token-0001");
const QString ownerToken = QStringLiteral("owner-token-owner-token-owner-token-0002");

QJsonObject controlFixture()
{
    return QJsonObject{
        {marker, true},
        {QStringLiteral("adminToken"), adminToken},
        {QStringLiteral("ownerToken"), ownerToken},
        {QStringLiteral("pets"), QJsonArray{QString(32, QLatin1Char('a')), QString(32, QLatin1Char('b'))}}};
}

NestFixtureRules controlRules()
{
    NestFixtureRules rules;
    rules.markerKey = marker;
    // The size limit is the one the control row declares. `packs` is switched off, so the fixture
    // parser is not asked about packs.
    rules.limit = NestRunRow::of(NestCheckRun::control)->fixtureLimit;
    rules.packs = false;
    return rules;
}

ControlRun::Fixture readControl(const QByteArray &bytes)
{
    return ControlRun::Fixture::from(NestFixture::parse(bytes, controlRules()).object);
}

// The fixture padded with blanks before its closing brace to exactly `size` bytes.
QByteArray padded(qsizetype size)
{
    QByteArray bytes = QJsonDocument(controlFixture()).toJson(QJsonDocument::Compact);
    // Blanks go just before the final '}', so the JSON stays valid while its length becomes
    // exactly `size`. This requires `size` to be at least the compact length.
    bytes.insert(bytes.size() - 1, QByteArray(size - bytes.size(), ' '));
    return bytes;
}

// This returns true only when the read throws a NestHTTPError of kind invalid. A read that
// succeeds gives false, and exceptions of any other type propagate to the test.
bool invalid(const std::function<void()> &read)
{
    try {
        read();
    } catch (const NestHTTPError &error) {
        return error.kind() == NestHTTPError::Kind::invalid;
    }
    return false;
}

TEST(ControlRunFixture, TakesTwoPetsAndBothTokens)
{
    // 65535 bytes is accepted. The invalid cases below show that 65536 is refused.
    const ControlRun::Fixture fixture = readControl(padded(65535));
    EXPECT_EQ(fixture.adminToken, adminToken);
    EXPECT_EQ(fixture.ownerToken, ownerToken);
    EXPECT_EQ(fixture.pets, (QStringList{QString(32, QLatin1Char('a')), QString(32, QLatin1Char('b'))}));
}

TEST(ControlRunFixture, EveryOtherShapeIsInvalid)
{
    const auto edited = [](const std::function<void(QJsonObject &)> &edit) {
        QJsonObject object = controlFixture();
        edit(object);
        // This uses the indented JSON form. Only the 65536-byte case depends on the exact length.
        return QJsonDocument(object).toJson();
    };
    const auto pets = [](QJsonArray list) {
        return [list](QJsonObject &o) { o.insert(QStringLiteral("pets"), list); };
    };
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"65536 bytes", padded(65536)},
        {"a top-level array", QByteArray("[{\"pebboTestFixture\": true}]")},
        {"marker false", edited([](QJsonObject &o) { o.insert(marker, false); })},
        {"marker the text true", edited([](QJsonObject &o) { o.insert(marker, QStringLiteral("true")); })},
        {"marker missing", edited([](QJsonObject &o) { o.remove(marker); })},
        {"one pet", edited(pets({QStringLiteral("a")}))},
        {"three pets", edited(pets({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}))},
        {"a pet that is no text", edited(pets({QStringLiteral("a"), 2}))},
        {"no admin token", edited([](QJsonObject &o) { o.remove(QStringLiteral("adminToken")); })},
        {"an owner token that is no text",
         edited([](QJsonObject &o) { o.insert(QStringLiteral("ownerToken"), 7); })},
    };
    // Each shape must fail as invalid, not be read with defaults or fail in another way.
    for (const auto &c : cases)
        EXPECT_TRUE(invalid([&] { readControl(c.bytes); })) << c.name;
}

TEST(UpdateHintFixture, EachBadDirectoryIsInvalid)
{
    // The list covers a parent escape, an absolute path, the empty name, "." and "..", a nested
    // escape, a backslash and a newline. Each must make directory(0) throw invalid.
    for (const char *directory : {"../pebbo", "/etc", "", ".", "..", "pebbo/../..", "a\\b", "pe\nbbo"}) {
        NestFixture fixture;
        fixture.folder = QStringLiteral("/fixtures");
        fixture.pets = {{{QStringLiteral("id"), QStringLiteral("x")},
                         {QStringLiteral("directory"), QString::fromUtf8(directory)}}};
        EXPECT_TRUE(invalid([&] { fixture.directory(0); })) << directory;
    }
}

// The first entry is a plain action titled like the size menu but with no children. The second is
// the real submenu, whose last item runs `action`.
MenuModel sizeMenu(std::function<void()> action)
{
    return MenuModel{
        MenuItem{MenuItem::Kind::action, QStringLiteral("宠物大小"), true, false, {}, {}},
        MenuItem::submenu(
            QStringLiteral("宠物大小"),
            {MenuItem{MenuItem::Kind::action, QStringLiteral("小 · 75%"), true, false, [] {}, {}},
             MenuItem{MenuItem::Kind::action, QStringLiteral("大 · 130%"), true, false, action, {}}})};
}

TEST(ControlRunMenu, TheLargeItemComesFromTheFirstSizeEntryOnly)
{
    bool chosen = false;
    // The first "宠物大小" entry has no submenu: the run stops early rather than search further.
    EXPECT_FALSE(ControlRun::largeSizeItem(sizeMenu([&chosen] { chosen = true; })));

    MenuModel menu = sizeMenu([&chosen] { chosen = true; });
    // With the childless entry gone, the submenu is the first size entry and its large item is
    // found. Running that item's action sets `chosen`.
    menu.removeFirst();
    const std::optional<MenuItem> large = ControlRun::largeSizeItem(menu);
    ASSERT_TRUE(large);
    large->action();
    EXPECT_TRUE(chosen);

    // A menu made of only the small item has no size submenu at all, so nothing is found.
    EXPECT_FALSE(ControlRun::largeSizeItem(MenuModel{menu.at(0).children.at(0)}));
    menu[0].children[1].action = {};
    EXPECT_FALSE(ControlRun::largeSizeItem(menu)) << "an item without an action";
}

TEST(ControlRunSizes, TheDrawnWidthFollowsTheSliderWithinOneHundredth)
{
    // Each row gives the slider size, the drawn width, the earlier value and whether the check
    // passes. Around size 110, widths 0.1 apart fall on either side of the tolerance, and an
    // earlier value of 0 never passes.
    const struct {
        double size;
        double width;
        double before;
        bool passes;
    } cases[] = {
        {110, 55.95, 100, true}, {110, 56.05, 100, false}, {110, 54, 100, false},
        {110, 55, 0, false},     {111, 55.5, 100, false},  {110, 110, 200, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ControlRun::drawnAtSliderSize(c.size, c.width, c.before), c.passes)
            << c.size << " " << c.width;
}

TEST(UpdateHintRules, EveryVersionCaseHoldsForTheNoticeRules)
{
    // The count is pinned at seven, so adding or removing a case must update this test too.
    ASSERT_EQ(UpdateHintRun::versionCases().size(), 7);
    for (const UpdateHintRun::VersionCase &line : UpdateHintRun::versionCases()) {
        const NestReleaseHint hint = UpdateHintRun::hint(line.version, line.build);
        // A hint id has the form client:<version>:<build>.
        EXPECT_EQ(hint.id, QStringLiteral("client:%1:%2").arg(line.version, line.build));
        EXPECT_EQ(hint.kind, NestReleaseHint::Kind::client);
        EXPECT_EQ(hint.applies(line.runningVersion, line.runningBuild), line.applies)
            << line.check.toStdString();
    }
    // A version that is not a version string gives a notice that fromNotice rejects.
    QJsonObject malformed = UpdateHintRun::notice(QStringLiteral("x"), QStringLiteral("26"));
    EXPECT_FALSE(NestReleaseHint::fromNotice(malformed));
}

TEST(UpdateHintRules, TheTestNoticeAndSpeech)
{
    const QJsonObject message =
        UpdateHintRun::message(UpdateHintRun::accountID, UpdateHintRun::notice(UpdateHintRun::noticeVersion,
                                                                               UpdateHintRun::noticeBuild));
    EXPECT_EQ(message.value("accountId"), QJsonValue(QStringLiteral("pebboTestFixture-owner")));
    // The notice's version and build appear in its id, here 99.0.0 and 999.
    EXPECT_EQ(message.value("notice").toObject().value("id"),
              QJsonValue(QStringLiteral("client:99.0.0:999")));
    const PetSpeechSettings speech = UpdateHintRun::testSpeech();
    EXPECT_TRUE(speech.enabled);
    EXPECT_TRUE(speech.includeBasic);
    EXPECT_FALSE(speech.shareWithVisitors);
    ASSERT_EQ(speech.phrases.size(), 1);
    EXPECT_EQ(speech.phrases.at(0).text, QStringLiteral("这是主人的语录"));
}

TEST(UpdateHintUpdater, EachSettingCheckFailsWhenItsSettingIsNotAsMade)
{
    // Each row lists the checks expected to fail after its change; all other checks must pass. The
    // unchanged updater passes all three.
    const struct {
        const char *change;
        std::function<void(Updater &)> apply;
        QStringList falseChecks;
    } cases[] = {
        {"as made", [](Updater &) {}, {}},
        // Only starting lets it check: the feed and the key are usable.
        {"started", [](Updater &updater) { updater.start(); }, {"updaterNotStarted"}},
        {"automatic checks",
         [](Updater &updater) { updater.setAutomaticallyChecksForUpdates(true); },
         {"noAutomaticChecks"}},
        {"automatic downloads",
         [](Updater &updater) { updater.setAutomaticallyDownloadsUpdates(true); },
         {"noAutomaticDownload"}},
    };
    for (const auto &c : cases) {
        // Each case builds a fresh updater, so changes made by one case cannot leak into the next.
        const std::unique_ptr<Updater> updater = UpdateHintRun::makeUpdater();
        ASSERT_TRUE(updater);
        EXPECT_FALSE(updater->isStarted());
        c.apply(*updater);
        QStringList names;
        for (const auto &[check, passed] : UpdateHintRun::updaterChecks(*updater)) {
            names.append(check);
            EXPECT_EQ(passed, !c.falseChecks.contains(check)) << c.change << " " << qPrintable(check);
        }
        // The checks come back in this fixed order, which is also alphabetical.
        EXPECT_EQ(names, QStringList({"noAutomaticChecks", "noAutomaticDownload", "updaterNotStarted"}));
        // Even after start, the updater is not checking at this point.
        EXPECT_FALSE(updater->isChecking()) << c.change;
    }
}

} // namespace
} // namespace pebbo::testing
