#include "core/json_coding.h"
#include "core/local_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace pebbo {
namespace {

const Calendar berlin(QTimeZone("Europe/Berlin"));

QStringList keysOf(const QJsonObject &object)
{
    return object.keys();
}

LocalState richState()
{
    LocalState state;
    NestDecoration decoration;
    decoration.name = QStringLiteral("月光小屋");
    decoration.style = NestStyle::dusto;
    decoration.sidebarHex = QStringLiteral("#101010");
    state.decoration = decoration;
    PetFamily family;
    family.choose(PetDisplay::both);
    family.selected = PetID::dusto;
    family.dusto.size = 150.5;
    family.dusto.outfitID = QStringLiteral("bluebow");
    family.dusto.positionX = 10.25;
    state.family = family;
    state.motionSettingsVersion = 1;
    state.reminderMinuteVersion = 1;
    Reminder reminder(QStringLiteral("喝水"), Date(800000040.123456), RepeatRule::daily);
    reminder.snoozedUntil = Date(800000100.5);
    state.reminders = {reminder, Reminder(QStringLiteral("站起来"), Date(800001000), RepeatRule::once)};
    state.reminders[1].done = true;
    Note note(QStringLiteral("第一行\n\"引号\""), Date(799999999.75));
    note.pinned = true;
    state.notes = {note, Note(QString(), Date(1))};
    PetSettings &settings = state.settings;
    PetSpeechSettings speech;
    speech.phrases = {PetPhrase(QStringLiteral("加油"))};
    speech.setShareOnVisits(true);
    settings.speech = speech;
    settings.breakReminder = BreakReminderSettings{false, 45, 10};
    settings.pairPlay = false;
    settings.size = 200.5;
    settings.wander = true;
    settings.idleBehavior = false;
    settings.dnd = true;
    settings.outfitID = QStringLiteral("forest");
    settings.health = false;
    settings.healthStartHour = 22;
    settings.healthEndHour = 6;
    settings.minHealthMinutes = 30;
    settings.maxHealthMinutes = 90;
    settings.telemetry = false;
    settings.bottomOnly = true;
    settings.running = false;
    settings.wanderWidth = 800;
    settings.positionX = -321.5;
    settings.positionY = 99999.5;
    return state;
}

void expectSameState(const LocalState &a, const LocalState &b)
{
    EXPECT_EQ(a.decoration, b.decoration);
    EXPECT_EQ(a.family, b.family);
    EXPECT_EQ(a.motionSettingsVersion, b.motionSettingsVersion);
    EXPECT_EQ(a.reminderMinuteVersion, b.reminderMinuteVersion);
    EXPECT_EQ(a.reminders, b.reminders);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.settings, b.settings);
}

TEST(LocalState, FreshDocumentKeys)
{
    const LocalState state;
    EXPECT_TRUE(state.valid());
    const QJsonObject json = state.toJson();
    EXPECT_EQ(keysOf(json), (QStringList{QStringLiteral("notes"), QStringLiteral("reminders"),
                                         QStringLiteral("settings")}));
    EXPECT_EQ(
        keysOf(json.value(QStringLiteral("settings")).toObject()),
        (QStringList{QStringLiteral("bottomOnly"), QStringLiteral("dnd"), QStringLiteral("health"),
                     QStringLiteral("healthEndHour"), QStringLiteral("healthStartHour"),
                     QStringLiteral("idleBehavior"), QStringLiteral("maxHealthMinutes"),
                     QStringLiteral("minHealthMinutes"), QStringLiteral("outfitID"), QStringLiteral("size"),
                     QStringLiteral("telemetry"), QStringLiteral("wander"), QStringLiteral("wanderWidth")}));
}

TEST(LocalState, PrettyOutputIsSortedAndOneMemberPerLine)
{
    const QByteArray text = LocalState().encode();
    EXPECT_LT(text.indexOf("\"healthEndHour\""), text.indexOf("\"healthStartHour\""));
    EXPECT_LT(text.indexOf("\"wander\""), text.indexOf("\"wanderWidth\""));
    EXPECT_LT(text.indexOf("\"notes\""), text.indexOf("\"reminders\""));
    EXPECT_NE(text.indexOf("\n        \"size\": 180"), -1);
    EXPECT_EQ(text.indexOf("null"), -1);
}

TEST(LocalState, RoundTripsFieldByField)
{
    const LocalState state = richState();
    ASSERT_TRUE(state.valid());
    const LocalState back = LocalState::decode(state.encode());
    expectSameState(back, state);
    EXPECT_EQ(back.encode(), state.encode());

    const LocalState empty = LocalState::decode(LocalState().encode());
    expectSameState(empty, LocalState());
    EXPECT_FALSE(empty.decoration.has_value());
    EXPECT_FALSE(empty.family.has_value());
}

TEST(LocalState, RefusesFaultyDocumentsWhole)
{
    const QJsonObject good = richState().toJson();
    const auto edit = [&](const std::function<void(QJsonObject &)> &change) {
        QJsonObject copy = good;
        change(copy);
        return compactJson(copy);
    };
    const auto editSettings = [&](const std::function<void(QJsonObject &)> &change) {
        return edit([&](QJsonObject &document) {
            QJsonObject settings = document.value(QStringLiteral("settings")).toObject();
            change(settings);
            document.insert(QStringLiteral("settings"), settings);
        });
    };
    const auto editFirstReminder = [&](const std::function<void(QJsonObject &)> &change) {
        return edit([&](QJsonObject &document) {
            QJsonArray reminders = document.value(QStringLiteral("reminders")).toArray();
            QJsonObject first = reminders.at(0).toObject();
            change(first);
            reminders.replace(0, first);
            document.insert(QStringLiteral("reminders"), reminders);
        });
    };
    const std::pair<const char *, QByteArray> cases[] = {
        {"no settings", edit([](QJsonObject &d) { d.remove(QStringLiteral("settings")); })},
        {"settings without size", editSettings([](QJsonObject &s) { s.remove(QStringLiteral("size")); })},
        {"no notes", edit([](QJsonObject &d) { d.remove(QStringLiteral("notes")); })},
        {"reminders null", edit([](QJsonObject &d) { d.insert(QStringLiteral("reminders"), QJsonValue()); })},
        {"fractional hour",
         editSettings([](QJsonObject &s) { s.insert(QStringLiteral("healthStartHour"), 9.5); })},
        {"fractional version",
         edit([](QJsonObject &d) { d.insert(QStringLiteral("motionSettingsVersion"), 1.5); })},
        {"Boolean as number", editSettings([](QJsonObject &s) { s.insert(QStringLiteral("dnd"), 1); })},
        {"size as text",
         editSettings([](QJsonObject &s) { s.insert(QStringLiteral("size"), QStringLiteral("180")); })},
        {"unknown repeat rule", editFirstReminder([](QJsonObject &r) {
             r.insert(QStringLiteral("repeatRule"), QStringLiteral("monthly"));
         })},
        {"malformed id",
         editFirstReminder([](QJsonObject &r) { r.insert(QStringLiteral("id"), QStringLiteral("1")); })},
        {"date as text",
         editFirstReminder([](QJsonObject &r) { r.insert(QStringLiteral("due"), QStringLiteral("x")); })},
        {"unknown display", edit([](QJsonObject &d) {
             QJsonObject family = d.value(QStringLiteral("family")).toObject();
             family.insert(QStringLiteral("display"), QStringLiteral("all"));
             d.insert(QStringLiteral("family"), family);
         })},
        {"unknown style", edit([](QJsonObject &d) {
             QJsonObject decoration = d.value(QStringLiteral("decoration")).toObject();
             decoration.insert(QStringLiteral("style"), QStringLiteral("blue"));
             d.insert(QStringLiteral("decoration"), decoration);
         })},
        {"not JSON", QByteArray("{\"settings\": ")},
        {"an array", QByteArray("[]")},
    };
    for (const auto &[what, bytes] : cases)
        EXPECT_THROW(LocalState::decode(bytes), JsonDecodingError) << what;
}

TEST(LocalState, ReadsMissingOrNullOptionalsAndIgnoresUnknownKeys)
{
    QJsonObject document = richState().toJson();
    document.insert(QStringLiteral("decoration"), QJsonValue());
    document.remove(QStringLiteral("family"));
    document.insert(QStringLiteral("futureFeature"), QJsonObject{{QStringLiteral("x"), 1}});
    QJsonObject settings = document.value(QStringLiteral("settings")).toObject();
    settings.insert(QStringLiteral("positionX"), QJsonValue());
    settings.remove(QStringLiteral("speech"));
    document.insert(QStringLiteral("settings"), settings);
    const LocalState state = LocalState::decode(compactJson(document));
    EXPECT_FALSE(state.decoration.has_value());
    EXPECT_FALSE(state.family.has_value());
    EXPECT_FALSE(state.settings.positionX.has_value());
    EXPECT_FALSE(state.settings.speech.has_value());
    EXPECT_EQ(state.settings.positionY, 99999.5);
    EXPECT_FALSE(state.encode().contains("futureFeature"));
}

TEST(LocalState, ValidityBounds)
{
    struct Case {
        const char *what;
        std::function<void(LocalState &)> change;
        bool valid;
    };
    const auto title = [](qsizetype count, QChar c = u'a') {
        return [=](LocalState &s) { s.reminders = {Reminder(QString(count, c), Date(0), RepeatRule::once)}; };
    };
    const auto reminders = [](int count) {
        return [=](LocalState &s) {
            s.reminders.clear();
            for (int i = 0; i < count; ++i)
                s.reminders.append(Reminder(QStringLiteral("r"), Date(i * 60), RepeatRule::once));
        };
    };
    const auto notes = [](int count) {
        return [=](LocalState &s) {
            s.notes.clear();
            for (int i = 0; i < count; ++i)
                s.notes.append(Note(QString(), Date(0)));
        };
    };
    const auto settings = [](const std::function<void(PetSettings &)> &change) {
        return [=](LocalState &s) { change(s.settings); };
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const Case cases[] = {
        {"500-character title", title(500), true},
        {"501-character title", title(501), false},
        {"500 Chinese characters (1500 bytes)", title(500, QChar(0x559D)), true},
        {"500 emoji characters",
         [](LocalState &s) {
             s.reminders = {
                 Reminder(QString::fromUtf8("\U0001F436").repeated(500), Date(0), RepeatRule::once)};
         },
         true},
        {"empty title", title(0), false},
        {"blank title",
         [](LocalState &s) { s.reminders = {Reminder(QStringLiteral("   "), Date(0), RepeatRule::once)}; },
         true},
        {"10000-character note", [](LocalState &s) { s.notes = {Note(QString(10000, u'n'), Date(0))}; },
         true},
        {"10001-character note", [](LocalState &s) { s.notes = {Note(QString(10001, u'n'), Date(0))}; },
         false},
        {"10000 combined characters",
         [](LocalState &s) { s.notes = {Note(QStringLiteral("e\u0301").repeated(10000), Date(0))}; }, true},
        {"2000 reminders", reminders(2000), true},
        {"2001 reminders", reminders(2001), false},
        {"1000 notes", notes(1000), true},
        {"1001 notes", notes(1001), false},
        {"two reminders with one id",
         [=](LocalState &s) {
             reminders(2)(s);
             s.reminders[1].id = s.reminders[0].id;
         },
         false},
        {"two notes with one id",
         [=](LocalState &s) {
             notes(2)(s);
             s.notes[1].id = s.notes[0].id;
         },
         false},
        {"a reminder and a note with one id",
         [=](LocalState &s) {
             reminders(1)(s);
             notes(1)(s);
             s.notes[0].id = s.reminders[0].id;
         },
         true},
        {"position 99999.5", settings([](PetSettings &p) { p.positionX = 99999.5; }), true},
        {"position 100000", settings([](PetSettings &p) { p.positionX = 100000; }), false},
        {"position -100000", settings([](PetSettings &p) { p.positionY = -100000; }), false},
        {"position infinity", settings([=](PetSettings &p) { p.positionY = infinity; }), false},
        {"position NaN", settings([=](PetSettings &p) { p.positionX = nan; }), false},
        {"size 110", settings([](PetSettings &p) { p.size = 110; }), true},
        {"size 260", settings([](PetSettings &p) { p.size = 260; }), true},
        {"size 109.9", settings([](PetSettings &p) { p.size = 109.9; }), false},
        {"size 260.1", settings([](PetSettings &p) { p.size = 260.1; }), false},
        {"size NaN", settings([=](PetSettings &p) { p.size = nan; }), false},
        {"wander width 250", settings([](PetSettings &p) { p.wanderWidth = 250; }), true},
        {"wander width 1600", settings([](PetSettings &p) { p.wanderWidth = 1600; }), true},
        {"wander width 249", settings([](PetSettings &p) { p.wanderWidth = 249; }), false},
        {"wander width NaN", settings([=](PetSettings &p) { p.wanderWidth = nan; }), false},
        {"hour 23", settings([](PetSettings &p) { p.healthStartHour = 23; }), true},
        {"hour 24", settings([](PetSettings &p) { p.healthEndHour = 24; }), false},
        {"hour -1", settings([](PetSettings &p) { p.healthStartHour = -1; }), false},
        {"min 180 max 5", settings([](PetSettings &p) {
             p.minHealthMinutes = 180;
             p.maxHealthMinutes = 5;
         }),
         true},
        {"min 4", settings([](PetSettings &p) { p.minHealthMinutes = 4; }), false},
        {"max 241", settings([](PetSettings &p) { p.maxHealthMinutes = 241; }), false},
        {"break work 14", settings([](PetSettings &p) {
             p.breakReminder = BreakReminderSettings{true, 14, 5};
         }),
         false},
        {"break rest 31, off", settings([](PetSettings &p) {
             p.breakReminder = BreakReminderSettings{false, 60, 31};
         }),
         false},
        {"break at its bounds", settings([](PetSettings &p) {
             p.breakReminder = BreakReminderSettings{true, 180, 1};
         }),
         true},
        {"invalid speech", settings([](PetSettings &p) {
             p.speech = PetSpeechSettings();
             p.speech->phrases = {PetPhrase(QString())};
         }),
         false},
        {"invalid decoration",
         [](LocalState &s) {
             s.decoration = NestDecoration();
             s.decoration->name = QStringLiteral(" x");
         },
         false},
        {"invalid family",
         [](LocalState &s) {
             s.family = PetFamily();
             s.family->selected = PetID::dusto;
         },
         false},
        {"unknown outfit id is not checked",
         settings([](PetSettings &p) { p.outfitID = QStringLiteral("nope"); }), true},
    };
    for (const Case &c : cases) {
        LocalState state;
        c.change(state);
        EXPECT_EQ(state.valid(), c.valid) << c.what;
    }
}

TEST(PetSettings, HealthWindow)
{
    const auto hourAt = [](int hour, int minute) {
        return berlin.date(QDate(2026, 1, 15), QTime(hour, minute));
    };
    struct Case {
        qint64 start;
        qint64 end;
        int hour;
        int minute;
        bool inside;
    };
    const Case cases[] = {
        {22, 6, 23, 30, true}, {22, 6, 5, 59, true}, {22, 6, 6, 0, false},  {22, 6, 21, 59, false},
        {22, 6, 22, 0, true},  {9, 18, 9, 0, true},  {9, 18, 17, 59, true}, {9, 18, 18, 0, false},
        {9, 18, 8, 59, false}, {9, 9, 0, 0, true},   {9, 9, 23, 59, true},  {9, 9, 9, 0, true},
    };
    for (const Case &c : cases) {
        PetSettings settings;
        settings.healthStartHour = c.start;
        settings.healthEndHour = c.end;
        EXPECT_EQ(settings.inHealthWindow(hourAt(c.hour, c.minute), berlin), c.inside)
            << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
        settings.health = false;
        EXPECT_FALSE(settings.inHealthWindow(hourAt(c.hour, c.minute), berlin));
    }
    // The hour is read in the calendar's own time zone.
    PetSettings settings;
    EXPECT_TRUE(settings.inHealthWindow(hourAt(9, 30), berlin));
    EXPECT_FALSE(settings.inHealthWindow(hourAt(9, 30), Calendar(QTimeZone::utc())));
}

TEST(PetSettings, EqualityCoversEveryField)
{
    const PetSettings rich = richState().settings;
    EXPECT_NE(rich, PetSettings());
    PetSettings copy = rich;
    EXPECT_EQ(copy, rich);
    copy.running.reset();
    EXPECT_NE(copy, rich);
    copy = rich;
    copy.speech->phrases[0].text = QStringLiteral("别的");
    EXPECT_NE(copy, rich);
}

TEST(LocalState, MigrateReminderMinutes)
{
    LocalState state;
    Reminder reminder(QStringLiteral("x"), berlin.date(QDate(2026, 2, 3), QTime(10, 15, 42, 700)),
                      RepeatRule::daily);
    reminder.snoozedUntil = berlin.date(QDate(2026, 2, 3), QTime(10, 20, 7));
    state.reminders = {reminder};
    state.migrateReminderMinutes(berlin);
    EXPECT_EQ(state.reminders[0].due, berlin.date(QDate(2026, 2, 3), QTime(10, 15)));
    EXPECT_EQ(state.reminders[0].snoozedUntil, reminder.snoozedUntil);
    EXPECT_EQ(state.reminderMinuteVersion, 1);

    // Applied once: a second run changes nothing, even for a later off-minute due time.
    state.reminders[0].due = state.reminders[0].due + 17;
    state.migrateReminderMinutes(berlin);
    EXPECT_EQ(state.reminders[0].due, berlin.date(QDate(2026, 2, 3), QTime(10, 15, 17)));

    LocalState empty;
    empty.migrateReminderMinutes(berlin);
    EXPECT_EQ(empty.reminderMinuteVersion, 1);
}

TEST(LocalState, MigrateMotionSettings)
{
    LocalState state;
    state.settings.bottomOnly = true;
    state.settings.running = false;
    state.migrateMotionSettings();
    EXPECT_FALSE(state.settings.bottomOnly);
    EXPECT_EQ(state.settings.running, true);
    EXPECT_EQ(state.motionSettingsVersion, 1);
    state.settings.bottomOnly = true;
    state.settings.running = false;
    state.migrateMotionSettings();
    EXPECT_TRUE(state.settings.bottomOnly);
    EXPECT_EQ(state.settings.running, false);
}

TEST(LocalState, MigrateFamily)
{
    QJsonObject document = LocalState().toJson();
    QJsonObject settings = document.value(QStringLiteral("settings")).toObject();
    settings.insert(QStringLiteral("size"), 230);
    document.insert(QStringLiteral("settings"), settings);
    LocalState state = LocalState::decode(compactJson(document));
    ASSERT_FALSE(state.family.has_value());
    state.migrateFamily();
    ASSERT_TRUE(state.family.has_value());
    EXPECT_EQ(state.family->display, PetDisplay::pebbo);
    EXPECT_EQ(state.family->selected, PetID::pebbo);
    EXPECT_EQ(state.family->dusto.size, 230);
    EXPECT_EQ(state.family->dusto.outfitID, QStringLiteral("natural"));
    EXPECT_FALSE(state.family->dusto.positionX.has_value());
    EXPECT_TRUE(state.valid());

    state.settings.size = 120;
    state.family->display = PetDisplay::both;
    const PetFamily before = *state.family;
    state.migrateFamily();
    EXPECT_EQ(state.family, before);
}

TEST(LocalState, MigrationsTogetherAreIdempotent)
{
    LocalState state = richState();
    state.motionSettingsVersion.reset();
    state.reminderMinuteVersion.reset();
    state.family.reset();
    const auto migrate = [](LocalState &s) {
        s.migrateReminderMinutes(berlin);
        s.migrateMotionSettings();
        s.migrateFamily();
    };
    migrate(state);
    const QByteArray once = state.encode();
    migrate(state);
    EXPECT_EQ(state.encode(), once);
}

} // namespace
} // namespace pebbo
