/*
 * Behaviour tests for PetStore, run on StoreFixture's temporary folder and manual clock. They
 * cover the personal document's loading, migration, delayed and immediate saves, and its handling
 * when unreadable. They also cover the rules for reminders, notes and backups, the timing of
 * breaks, health hints and other hints, quiet, sleeping and hidden states, wardrobe checks, and
 * the hooks, usage events and signals the store emits. File panels are answered by
 * FilePanels::ScopedScript for as long as that object lives. Time moves only through fixture.run,
 * clock->advance or explicit step calls.
 */
#include "pet_store_fixture.h"

#include "platform/file_panels.h"
#include "store/transfer_error.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

using namespace pebbo;
using pebbo::testing::StoreFixture;

namespace {

// Name of the document in the data folder; tests read it, write it and check whether it exists.
const QString personal = QStringLiteral("personal.json");

// Builds a state of count one-off reminders with distinct titles. 2001 is over the store's
// reminder limit, while 1999 leaves room for exactly one more.
LocalState documentWithReminders(int count)
{
    LocalState state;
    for (int i = 0; i < count; ++i)
        state.reminders << Reminder(QStringLiteral("事 %1").arg(i), Date(700000000), RepeatRule::once);
    return state;
}

} // namespace

TEST(PetStore, MissingDocumentStartsEmptyAndWritesNothingUntilAChange)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    EXPECT_TRUE(store.canSave());
    EXPECT_FALSE(store.warning());
    EXPECT_TRUE(store.state().reminders.isEmpty());
    EXPECT_TRUE(store.state().family) << "start-up adds the household";
    EXPECT_EQ(store.state().motionSettingsVersion, 1);
    // Steps over 2 s write nothing because nothing changed. A note added afterwards is saved
    // within 0.5 s, past the 0.35 s save delay checked below.
    fixture.run(2);
    EXPECT_FALSE(QFileInfo::exists(fixture.path(personal)));

    store.addNote();
    fixture.run(0.5);
    EXPECT_TRUE(QFileInfo::exists(fixture.path(personal)));
}

TEST(PetStore, DataFolderIsPrivateAndEveryFileItWritesToo)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // The data folder is created owner-only when the store opens.
    EXPECT_EQ(StoreFixture::mode(fixture.root), 0700u);

    const QString backup = fixture.folder.filePath(QStringLiteral("backup.json"));
    QFile wide(backup);
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
    wide.close();
    ::chmod(QFile::encodeName(backup).constData(), 0666);

    store.addNote();
    store.save();
    {
        // While this object lives, both panels answer with the same path: export writes it, and
        // import reads it back and keeps the replaced document as before-import.json.
        FilePanels::ScopedScript answer(
            [&](const FilePanels::Request &) { return std::optional<QString>(backup); });
        store.exportBackup();
        store.importBackup();
    }
    // finish flushes the pending save, so personal.json exists for the mode check.
    store.finish();
    for (const QString &file :
         {fixture.path(personal), fixture.path(QStringLiteral("before-import.json")), backup})
        EXPECT_EQ(StoreFixture::mode(file), 0600u) << file.toStdString();
}

TEST(PetStore, QuickChangesProduceOneSaveAfterTheLast)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // Ten settings changes 0.03 s apart, the last at 0.27 s. Each pushes the save back, and only
    // clock advances run it; the store is never stepped.
    for (int i = 0; i < 10; ++i) {
        store.updateSettings([i](PetSettings &settings) { settings.wanderWidth = 300 + i; });
        fixture.clock->advance(0.03);
    }
    // The clock now reads 0.34 s after the last change. The next 0.02 s crosses the 0.35 s delay,
    // and the saved width is the last value, 300 + 9.
    fixture.clock->advance(0.34 - 0.03);
    EXPECT_FALSE(QFileInfo::exists(fixture.path(personal))) << "nothing before 0.35 s after the last change";
    fixture.clock->advance(0.02);
    ASSERT_TRUE(QFileInfo::exists(fixture.path(personal)));
    EXPECT_EQ(fixture.saved().settings.wanderWidth, 309);
    // Removing the file and waiting 5 s shows that no second save is left pending.
    QFile::remove(fixture.path(personal));
    fixture.clock->advance(5);
    EXPECT_FALSE(QFileInfo::exists(fixture.path(personal))) << "the burst is written once";
}

TEST(PetStore, UnreadableDocumentStaysUntouchedAndWarns)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // Three kinds of unreadable document: broken JSON, a document without settings, and one over
    // the reminder limit.
    const Case cases[] = {
        {"not JSON", QByteArray("{\"settings\": [")},
        {"missing settings", QByteArray("{\"reminders\": [], \"notes\": []}")},
        {"too many reminders", documentWithReminders(2001).encode()},
    };
    for (const Case &c : cases) {
        StoreFixture fixture;
        fixture.write(personal, c.bytes);
        PetStore &store = fixture.open();
        EXPECT_FALSE(store.canSave()) << c.name;
        EXPECT_EQ(store.warning(),
                  QStringLiteral("本地记录未能读取，原文件已保留。本次修改暂不保存，请先检查备份。"));
        EXPECT_TRUE(store.state().reminders.isEmpty());

        // Every kind of change, the sleep and wake transitions, and finish must all leave the
        // original bytes in place, while the store keeps the changes in memory.
        store.addReminder(QStringLiteral("买牛奶"), fixture.clock->now(), RepeatRule::once);
        store.addNote();
        store.toggleDND();
        store.setSize(200, PetID::pebbo);
        fixture.run(3);
        store.sleeping();
        store.waking();
        store.finish();
        EXPECT_EQ(fixture.read(personal), c.bytes) << c.name;
        EXPECT_EQ(store.state().reminders.size(), 1) << "changes stay in memory";
    }
}

TEST(PetStore, DocumentIsReadAndMigratedAtStart)
{
    StoreFixture fixture;
    LocalState old;
    // Old settings that migration rewrites: bottomOnly is cleared, running becomes true, and size
    // 200 is copied to Dusto in the household that is added.
    old.settings.bottomOnly = true;
    old.settings.running = false;
    old.settings.size = 200;
    Reminder reminder(QStringLiteral("开会"), StoreFixture::at(2026, 12, 14, 10, 15, 42), RepeatRule::once);
    old.reminders << reminder;
    fixture.write(personal, old.encode());

    PetStore &store = fixture.open();
    EXPECT_TRUE(store.canSave());
    EXPECT_FALSE(store.settings().bottomOnly);
    EXPECT_EQ(store.settings().running, true);
    // A due time with seconds, 10:15:42, is cut to 10:15.
    EXPECT_EQ(store.state().reminders.first().due, StoreFixture::at(2026, 12, 14, 10, 15));
    ASSERT_TRUE(store.state().family);
    EXPECT_EQ(store.state().family->dusto.size, 200);
    fixture.run(1);
    EXPECT_EQ(fixture.read(personal), old.encode()) << "migrations alone schedule no save";
}

TEST(PetStore, QuietModeAtStartPosesBothPetsWithoutStartingActions)
{
    StoreFixture fixture;
    LocalState quiet;
    quiet.settings.dnd = true;
    fixture.write(personal, quiet.encode());
    PetStore &store = fixture.open();
    for (PetID id : {PetID::pebbo, PetID::dusto}) {
        // With quiet mode saved in the document, both pets open asleep. Serial 0 and no end time
        // show that no action was performed.
        EXPECT_EQ(store.runtime(id).action(), PetAction::sleep);
        EXPECT_EQ(store.runtime(id).movementSerial(), 0);
        EXPECT_FALSE(store.runtime(id).actionUntil());
    }
}

TEST(PetStore, ToggleQuietModePutsBothPetsIntoQuietRest)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // Both pets are shown and a break hint is up, so the toggle has something to stop and dismiss.
    store.chooseDisplay(PetDisplay::both);
    int stops = 0;
    int dismissals = 0;
    store.onStopPairPlay = [&] { ++stops; };
    store.onDismissBreakReminder = [&] { ++dismissals; };
    store.startBreak();
    ASSERT_TRUE(store.hint());

    // Entering quiet mode stops pair play and dismisses the break reminder once each, clears the
    // hint and the bubble, and puts both pets to sleep.
    store.toggleDND();
    EXPECT_TRUE(store.settings().dnd);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(store.hint());
    EXPECT_EQ(store.presentation(), ReminderPresentation::none);
    for (PetID id : {PetID::pebbo, PetID::dusto})
        EXPECT_EQ(store.runtime(id).action(), PetAction::sleep);
    // After 720 s the rest cycle turns both pets to lie.
    fixture.run(720);
    for (PetID id : {PetID::pebbo, PetID::dusto})
        EXPECT_EQ(store.runtime(id).action(), PetAction::lie) << "the rest cycle moves on to lying";

    const Date healthBefore = store.nextHealth();
    // Leaving quiet mode keeps the pose and moves the next health hint to at least 45 minutes
    // ahead. Each of the two toggles records one dnd usage event.
    store.toggleDND();
    EXPECT_FALSE(store.settings().dnd);
    EXPECT_EQ(store.pebbo().action(), PetAction::lie);
    EXPECT_EQ(store.dusto().action(), PetAction::lie);
    EXPECT_NE(store.nextHealth(), healthBefore);
    EXPECT_GE(store.nextHealth(), fixture.clock->now() + 45 * 60);
    EXPECT_EQ(fixture.usageCount(MetricName::dnd, 1), 1);
    EXPECT_EQ(fixture.usageCount(MetricName::dnd, 0), 1);
}

TEST(PetStore, DueReminderLeavesWhenCompletedOrSnoozed)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    const Date start = fixture.clock->now();
    // Titles are trimmed of surrounding whitespace. A due time of start + 90 s (10:01:30) is
    // stored as 10:01:00, which is start + 60.
    store.addReminder(QStringLiteral("  喂猫\n"), start + 90, RepeatRule::once);
    store.addReminder(QStringLiteral("浇花"), start + 90, RepeatRule::once);
    ASSERT_EQ(store.state().reminders.size(), 2);
    const QUuid feed = store.state().reminders.at(0).id;
    const QUuid water = store.state().reminders.at(1).id;
    EXPECT_EQ(store.state().reminders.at(0).title, QStringLiteral("喂猫"));
    EXPECT_EQ(store.state().reminders.at(0).due, start + 60) << "cut to its minute";

    int dueChanges = 0;
    QObject::connect(&store, &PetStore::dueIDsChanged, &store, [&] { ++dueChanges; });
    // Both reminders come due at the step that reaches 60 s, in document order, shown as a bubble.
    // dueIDsChanged fires only when the list changes.
    fixture.run(59.75);
    EXPECT_TRUE(store.dueIDs().isEmpty());
    fixture.run(0.25);
    EXPECT_EQ(store.dueIDs(), QList<QUuid>({feed, water}));
    EXPECT_EQ(store.presentation(), ReminderPresentation::bubble);
    fixture.run(5);
    EXPECT_EQ(dueChanges, 1) << "idle steps publish nothing";

    // Completing a one-off reminder marks it done and drops it from the due list, leaving one
    // reminder pending.
    store.complete(feed);
    EXPECT_EQ(store.dueIDs(), QList<QUuid>({water}));
    EXPECT_TRUE(store.state().reminders.at(0).done);
    EXPECT_EQ(store.pendingCount(), 1);

    // A snooze hides the reminder for 600 s: it is not due at 599.75 s and is due again at 600 s.
    store.snooze(water);
    EXPECT_TRUE(store.dueIDs().isEmpty());
    EXPECT_TRUE(store.due().isEmpty());
    fixture.run(599.75);
    EXPECT_TRUE(store.dueIDs().isEmpty());
    fixture.run(0.25);
    EXPECT_EQ(store.dueIDs(), QList<QUuid>({water}));
}

TEST(PetStore, DueIsOrderedByEffectiveTime)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    const Date start = fixture.clock->now();
    store.addReminder(QStringLiteral("晚一点"), start - 60, RepeatRule::once);
    store.addReminder(QStringLiteral("早一点"), start - 120, RepeatRule::once);
    const QUuid late = store.state().reminders.at(0).id;
    // Both reminders are already overdue. Snoozing the later one puts its effective time 600 s
    // ahead, so due() lists the earlier one first, while dueIDs keeps insertion order.
    store.snooze(late);
    fixture.run(600);
    ASSERT_EQ(store.due().size(), 2);
    EXPECT_EQ(store.due().at(0).title, QStringLiteral("早一点"));
    EXPECT_EQ(store.due().at(1).id, late);
    EXPECT_EQ(store.dueIDs().first(), late) << "dueIDs keep document order";
}

TEST(PetStore, DailyReminderCompletedLateMovesToFirstDayAfterNow)
{
    StoreFixture fixture(StoreFixture::at(2026, 12, 14, 7, 0)); // a Monday
    PetStore &store = fixture.open();
    store.addReminder(QStringLiteral("吃药"), StoreFixture::at(2026, 12, 14, 8, 0), RepeatRule::daily);
    // The daily reminder is first due Monday at 08:00, and the clock jumps to Thursday at 10:00
    // before the only step.
    fixture.clock->setNow(StoreFixture::at(2026, 12, 17, 10, 0));
    store.step(fixture.clock->now());
    ASSERT_EQ(store.dueIDs().size(), 1);
    // Completing it moves the due time to the first 08:00 after now, which is Friday rather than
    // Tuesday, and leaves it not done and off the due list.
    store.complete(store.dueIDs().first());
    const Reminder &moved = store.state().reminders.first();
    EXPECT_EQ(moved.due, StoreFixture::at(2026, 12, 18, 8, 0));
    EXPECT_FALSE(moved.done);
    EXPECT_TRUE(store.dueIDs().isEmpty());
}

TEST(PetStore, ReminderAndNoteLimits)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    const Date now = fixture.clock->now();
    // Blank titles and titles over 500 characters are refused; a title of exactly 500 characters
    // is accepted.
    store.addReminder(QStringLiteral(" \n\t "), now, RepeatRule::once);
    store.addReminder(QString(501, QLatin1Char('a')), now, RepeatRule::once);
    EXPECT_TRUE(store.state().reminders.isEmpty());
    store.addReminder(QString(500, QChar(0x732B)), now, RepeatRule::once);
    EXPECT_EQ(store.state().reminders.size(), 1);

    // setState replaces the whole document. With 1999 reminders, one more reaches the 2000 limit
    // and the next is refused; notes stop at 1000 the same way.
    store.setState(documentWithReminders(1999));
    store.addReminder(QStringLiteral("第 2000 件"), now, RepeatRule::once);
    EXPECT_EQ(store.state().reminders.size(), 2000);
    store.addReminder(QStringLiteral("第 2001 件"), now, RepeatRule::once);
    EXPECT_EQ(store.state().reminders.size(), 2000);

    LocalState notes;
    for (int i = 0; i < 999; ++i)
        notes.notes << Note(QString::number(i), now);
    store.setState(notes);
    store.addNote();
    EXPECT_EQ(store.state().notes.size(), 1000);
    EXPECT_TRUE(store.state().notes.first().text.isEmpty()) << "new notes go to the front";
    store.addNote();
    EXPECT_EQ(store.state().notes.size(), 1000);
}

TEST(PetStore, NoteEditsPinsAndDeletes)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    int pinChanges = 0;
    store.onPinnedNotesChange = [&] { ++pinChanges; };
    store.addNote();
    const QUuid id = store.state().notes.first().id;
    fixture.run(10);

    int writes = 0;
    QObject::connect(&store, &PetStore::stateChanged, &store, [&] { ++writes; });
    // Note text is cut to 10000 characters and the note's update time is set to now. Sending the
    // same text again emits no stateChanged.
    store.updateNote(id, QString(12000, QLatin1Char('x')));
    EXPECT_EQ(store.state().notes.first().text.size(), 10000);
    EXPECT_EQ(store.state().notes.first().updated, fixture.clock->now());
    store.updateNote(id, QString(12000, QLatin1Char('x')));
    EXPECT_EQ(writes, 1) << "the same text writes nothing";

    // Pinning a known note calls the pin hook, and deleting the pinned note calls it again; an
    // unknown id changes nothing.
    store.pinNote(id);
    EXPECT_TRUE(store.state().notes.first().pinned);
    store.pinNote(QUuid::createUuid());
    EXPECT_EQ(pinChanges, 1) << "an unknown id calls no hook";
    store.deleteNote(id);
    EXPECT_TRUE(store.state().notes.isEmpty());
    EXPECT_EQ(pinChanges, 2);
}

TEST(PetStore, EditReminderKeepsMinuteAndClearsSnoozeAndDone)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // The reminder is overdue and then completed, so the edit below must undo done.
    store.addReminder(QStringLiteral("旧"), fixture.clock->now() - 60, RepeatRule::once);
    Reminder edited = store.state().reminders.first();
    store.complete(edited.id);
    edited.title = QStringLiteral("新");
    edited.done = true;
    edited.snoozedUntil = fixture.clock->now();
    // The edited copy carries done, a snooze and seconds in its due time. The store keeps the new
    // title, cuts 09:30:45 to 09:30 and clears done and the snooze, and the reminder is due at
    // once because the clock reads 10:00.
    edited.due = StoreFixture::at(2026, 12, 14, 9, 30, 45);
    store.editReminder(edited);
    const Reminder &stored = store.state().reminders.first();
    EXPECT_EQ(stored.title, QStringLiteral("新"));
    EXPECT_EQ(stored.due, StoreFixture::at(2026, 12, 14, 9, 30));
    EXPECT_FALSE(stored.done);
    EXPECT_FALSE(stored.snoozedUntil);
    EXPECT_EQ(store.dueIDs(), QList<QUuid>({stored.id}));

    // An empty title or one over 500 characters is refused, and the stored reminder keeps its
    // title.
    for (const QString &title : {QString(), QString(501, QLatin1Char('x'))}) {
        Reminder broken = stored;
        broken.title = title;
        store.editReminder(broken);
        EXPECT_EQ(store.state().reminders.first().title, QStringLiteral("新")) << "the document stays valid";
    }
}

TEST(PetStore, BackupRoundTripsAndKeepsACopyOfTheReplacedDocument)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.addReminder(QStringLiteral("导出前"), fixture.clock->now() + 3600, RepeatRule::weekly);
    store.addNote();
    store.pinNote(store.state().notes.first().id);
    const QJsonObject exported = store.state().toJson();
    const QString backup = fixture.folder.filePath(QStringLiteral("我的备份.json"));
    // Both panels are checked for the JSON suffix, export proposes its file name, and each panel
    // answers with the same path.
    FilePanels::ScopedScript answer([&](const FilePanels::Request &request) {
        EXPECT_EQ(request.suffixes, QStringList({QStringLiteral("json")}));
        if (request.kind == FilePanels::Kind::Save) {
            EXPECT_EQ(request.proposedName, QStringLiteral("Pebbo-本地备份.json"));
        }
        return std::optional<QString>(backup);
    });
    // The written backup decodes to the state at the moment of export, with no newlines in it.
    store.exportBackup();
    EXPECT_FALSE(store.savingIssue());
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains('\n')) << "a backup is compact";
    EXPECT_EQ(LocalState::decode(bytes).toJson(), exported);

    store.addReminder(QStringLiteral("导出后"), fixture.clock->now(), RepeatRule::once);
    const QJsonObject replaced = store.state().toJson();
    int stops = 0;
    int pins = 0;
    store.onStopPairPlay = [&] { ++stops; };
    store.onPinnedNotesChange = [&] { ++pins; };
    // Import replaces the later state with the exported one and saves it at once. It keeps the
    // replaced state as before-import.json and calls the pair-play and pinned-note hooks once
    // each.
    store.importBackup();
    EXPECT_EQ(store.state().toJson(), exported);
    EXPECT_EQ(fixture.saved().toJson(), exported) << "saved at once";
    EXPECT_EQ(LocalState::decode(fixture.read(QStringLiteral("before-import.json"))).toJson(), replaced);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(pins, 1);
    EXPECT_FALSE(store.savingIssue());
}

TEST(PetStore, ImportOverAnUnreadableDocumentReplacesItWithoutACopy)
{
    StoreFixture fixture;
    // An unreadable document blocks saving. A good import lifts that block and replaces the
    // document, with no before-import copy of the unreadable bytes.
    fixture.write(personal, "garbage");
    PetStore &store = fixture.open();
    LocalState backupState;
    backupState.notes << Note(QStringLiteral("从备份来"), Date(800000000));
    const QString backup = fixture.folder.filePath(QStringLiteral("b.json"));
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The backup is written in the same compact form that export uses.
    file.write(compactJson(backupState.toJson()));
    file.close();

    FilePanels::ScopedScript answer(
        [&](const FilePanels::Request &) { return std::optional<QString>(backup); });
    store.importBackup();
    EXPECT_TRUE(store.canSave());
    EXPECT_FALSE(store.warning());
    EXPECT_FALSE(QFileInfo::exists(fixture.path(QStringLiteral("before-import.json"))));
    EXPECT_EQ(fixture.saved().notes.first().text, QStringLiteral("从备份来"));
    EXPECT_TRUE(fixture.saved().family) << "the family migration runs on an import";
}

TEST(PetStore, BadBackupChangesNothing)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.addNote();
    const QJsonObject before = store.state().toJson();
    // Three sources that must be refused: an over-limit document, a 65 MiB file, and a path that
    // does not exist.
    const QString invalid = fixture.folder.filePath(QStringLiteral("invalid.json"));
    const QString huge = fixture.folder.filePath(QStringLiteral("huge.json"));
    {
        QFile file(invalid);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(documentWithReminders(2001).encode());
        QFile big(huge);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // resize sets the size without the test writing 65 MiB itself.
        ASSERT_TRUE(big.resize(65 * 1024 * 1024));
    }
    for (const QString &path : {invalid, huge, fixture.folder.filePath(QStringLiteral("absent.json"))}) {
        FilePanels::ScopedScript answer(
            [&](const FilePanels::Request &) { return std::optional<QString>(path); });
        store.importBackup();
        // Each failure sets the same issue message and leaves the state, and the folder, as they
        // were.
        EXPECT_EQ(store.savingIssue(), QStringLiteral("这份备份无法读取，现有记录没有改变。"));
        EXPECT_EQ(store.state().toJson(), before);
        EXPECT_FALSE(QFileInfo::exists(fixture.path(QStringLiteral("before-import.json"))));
    }
}

TEST(PetStore, ExportFailureAndCancelledPanels)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    {
        // Cancelled panels make both export and import do nothing and report no issue.
        FilePanels::ScopedScript cancel(FilePanels::cancelAll());
        store.exportBackup();
        store.importBackup();
        EXPECT_FALSE(store.savingIssue());
    }
    // A path inside a folder that does not exist makes the export fail and sets the issue message.
    FilePanels::ScopedScript answer([&](const FilePanels::Request &) {
        return std::optional<QString>(fixture.folder.filePath(QStringLiteral("no/such/folder/b.json")));
    });
    store.exportBackup();
    EXPECT_EQ(store.savingIssue(), QStringLiteral("备份未能写入，请换一个保存位置。"));
}

TEST(PetStore, BreakReminderFiresAfterTheWorkPeriod)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    QList<BreakReminderEvent> events;
    store.onBreakReminder = [&](BreakReminderEvent event) { events << event; };
    store.updateSettings([](PetSettings &settings) {
        // The fields read as enabled, minutes of work and minutes of rest: 15 minutes of work is
        // 900 s.
        settings.breakReminder = BreakReminderSettings{true, 15, 1};
    });
    EXPECT_EQ(store.breakRemaining(), 900);

    // In steps of 1 s, one second remains after 899 s. The 900th step starts the rest, its hint
    // and 60 s of rest.
    fixture.run(899, 1);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(store.breakRemaining(), 1);
    fixture.run(1, 1);
    EXPECT_EQ(events, QList<BreakReminderEvent>({BreakReminderEvent::started}));
    EXPECT_TRUE(store.breakResting());
    EXPECT_EQ(store.hint(), QStringLiteral("摸鱼时间到，陪我歇 1 分钟吧。"));
    EXPECT_EQ(store.breakRemaining(), 60);
    // The start hint is gone after 20 s. 40 s more completes the minute of rest, fires finished
    // and shows the closing hint.
    fixture.run(20, 1);
    EXPECT_FALSE(store.hint()) << "a break hint shows for 20 s";
    fixture.run(40, 1);
    EXPECT_EQ(events.size(), 2);
    EXPECT_EQ(events.last(), BreakReminderEvent::finished);
    EXPECT_EQ(store.hint(), QStringLiteral("休息好啦，继续慢慢来。"));
}

TEST(PetStore, BreakClockPausesWhileHiddenButRemindersStillComeDue)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // While hidden, the break countdown stays at its full 3600 s and the animation tick is frozen,
    // yet the reminder due at +120 s still comes due within 300 s.
    store.addReminder(QStringLiteral("提醒"), fixture.clock->now() + 120, RepeatRule::once);
    store.setHidden(true);
    const qint64 ticks = store.pebbo().animation().tick();
    fixture.run(300, 1);
    EXPECT_EQ(store.breakRemaining(), 3600);
    EXPECT_EQ(store.pebbo().animation().tick(), ticks);
    EXPECT_EQ(store.dueIDs().size(), 1);
}

TEST(PetStore, StartAndFinishBreakByHand)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.updateSettings([](PetSettings &settings) {
        // Break reminders are off here, with 30 minutes of work and 3 of rest.
        settings.breakReminder = BreakReminderSettings{false, 30, 3};
    });
    QList<BreakReminderEvent> events;
    int dismissals = 0;
    store.onBreakReminder = [&](BreakReminderEvent event) { events << event; };
    store.onDismissBreakReminder = [&] { ++dismissals; };
    // Starting a break by hand turns the reminder on and rests for 3 minutes, 180 s.
    store.startBreak();
    EXPECT_TRUE(store.settings().breakReminder->enabled);
    EXPECT_TRUE(store.breakResting());
    EXPECT_EQ(store.breakRemaining(), 180);
    EXPECT_EQ(store.hint(), QStringLiteral("摸鱼 3 分钟，我陪你。"));
    EXPECT_EQ(events, QList<BreakReminderEvent>({BreakReminderEvent::started}));

    // The counter is zeroed so only finishBreak's dismissal counts. Finishing resets the countdown
    // to 30 minutes, 1800 s, and clears the hint.
    dismissals = 0;
    store.finishBreak();
    EXPECT_FALSE(store.breakResting());
    EXPECT_EQ(store.breakRemaining(), 1800);
    EXPECT_FALSE(store.hint());
    EXPECT_EQ(dismissals, 1);

    store.toggleDND();
    events.clear();
    // In quiet mode the break still starts, but with no hint and no started event.
    store.startBreak();
    EXPECT_TRUE(store.breakResting()) << "quiet mode starts the rest";
    EXPECT_FALSE(store.hint()) << "but shows nothing";
    EXPECT_TRUE(events.isEmpty());
}

TEST(PetStore, HealthHintOnlyInsideTheHealthWindow)
{
    struct Case {
        int startHour;
        int endHour;
        int clockHour;
        bool shown;
    };
    const Case cases[] = {
        {9, 18, 10, true}, {9, 18, 20, false}, {22, 6, 23, true}, {22, 6, 12, false}, {9, 9, 3, true},
    };
    for (const Case &c : cases) {
        StoreFixture fixture(StoreFixture::at(2026, 12, 14, c.clockHour, 0));
        LocalState state;
        state.settings.healthStartHour = c.startHour;
        state.settings.healthEndHour = c.endHour;
        // Equal minimum and maximum put the first health time exactly 20 minutes after opening.
        state.settings.minHealthMinutes = 20;
        state.settings.maxHealthMinutes = 20;
        state.settings.telemetry = false; // no usage file written every minute
        fixture.write(personal, state.encode());
        PetStore &store = fixture.open();
        const Date first = fixture.clock->now() + 20 * 60;
        EXPECT_EQ(store.nextHealth(), first);
        // The hint shows only inside the window, but the next health time moves on by 20 minutes
        // either way.
        fixture.run(20 * 60, 1);
        EXPECT_EQ(store.hint().has_value(), c.shown)
            << c.startHour << "-" << c.endHour << " at " << c.clockHour;
        EXPECT_EQ(store.nextHealth(), first + 20 * 60) << "the schedule moves on either way";
        if (c.shown) {
            EXPECT_EQ(store.hint(), QStringLiteral("喝口水吧，我陪你歇一会儿。"));
            EXPECT_EQ(store.healthHint(), store.hint());
            // The hint is still shown at 7 s and gone at 8 s.
            fixture.run(7, 1);
            EXPECT_TRUE(store.hint());
            fixture.run(1, 1);
            EXPECT_FALSE(store.hint()) << "a health hint shows for 8 s";
        }
    }
}

TEST(PetStore, HealthHintsAlternateAndASnoozedOneComesBack)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.updateSettings([](PetSettings &settings) {
        settings.minHealthMinutes = 3; // both ends are raised to 5
        settings.maxHealthMinutes = 4;
    });
    // Both ends are raised to 5 minutes, so the next hint is 300 s away.
    store.scheduleHealth(fixture.clock->now());
    EXPECT_EQ(store.nextHealth(), fixture.clock->now() + 300);
    fixture.run(300);
    EXPECT_EQ(store.hint(), QStringLiteral("喝口水吧，我陪你歇一会儿。"));
    // Snoozing brings the same hint back after 600 s instead of the usual interval. The hint after
    // that, 300 s later, is the next in turn, and healthIndex then reads 2.
    store.dismissHealthHint(true, fixture.clock->now());
    EXPECT_FALSE(store.hint());
    EXPECT_EQ(store.nextHealth(), fixture.clock->now() + 600);
    fixture.run(600);
    EXPECT_EQ(store.hint(), QStringLiteral("喝口水吧，我陪你歇一会儿。")) << "the snoozed hint again";
    fixture.run(300);
    EXPECT_EQ(store.hint(), QStringLiteral("起来走两步，回来再摸摸我。"));
    EXPECT_EQ(store.healthIndex(), 2);
    EXPECT_EQ(fixture.usageCount(MetricName::healthHint, 1), 2);
    EXPECT_EQ(fixture.usageCount(MetricName::healthHint, 0), 1);
}

TEST(PetStore, HealthTimeWhileAReminderIsDueIsSkipped)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.updateSettings([](PetSettings &settings) {
        settings.minHealthMinutes = 40; // the maximum is raised to the minimum
        settings.maxHealthMinutes = 20;
        settings.telemetry = false;
    });
    store.scheduleHealth(fixture.clock->now());
    // The first health time is 40 minutes away, 2400 s.
    EXPECT_EQ(store.nextHealth(), fixture.clock->now() + 2400);
    // A reminder due now stays due through the whole wait, so the health time passes with no hint
    // and the next one is 2400 s later.
    store.addReminder(QStringLiteral("到期"), fixture.clock->now(), RepeatRule::once);
    fixture.run(2400, 1);
    EXPECT_FALSE(store.hint());
    EXPECT_EQ(store.nextHealth(), fixture.clock->now() + 2400);
}

TEST(PetStore, HintExpiresAtTheFirstStepAtOrAfterItsEnd)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.startBreak();
    // A started break shows its hint for 20 s. A step 0.01 s before the end keeps it, and the step
    // exactly at the end clears it.
    const Date until = *store.hintUntil();
    EXPECT_EQ(until, fixture.clock->now() + 20);
    store.step(until - 0.01);
    EXPECT_TRUE(store.hint());
    store.step(until);
    EXPECT_FALSE(store.hint());
}

TEST(PetStore, AsleepStepChangesNothing)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.addReminder(QStringLiteral("睡着时到期"), fixture.clock->now() + 60, RepeatRule::once);
    // While the store is asleep, 120 s of steps do not make the reminder due at +60 s; waking
    // makes it due at once.
    store.sleeping();
    EXPECT_FALSE(store.awake());
    fixture.run(120);
    EXPECT_TRUE(store.dueIDs().isEmpty());
    store.waking();
    EXPECT_TRUE(store.awake());
    EXPECT_EQ(store.dueIDs().size(), 1);
}

TEST(PetStore, GoingToSleepSavesAtOnce)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    int stops = 0;
    int dismissals = 0;
    store.onStopPairPlay = [&] { ++stops; };
    store.onDismissBreakReminder = [&] { ++dismissals; };
    store.addNote();
    EXPECT_FALSE(QFileInfo::exists(fixture.path(personal)));
    // The note's save is still pending. Going to sleep writes it immediately and also stops pair
    // play and dismisses the break reminder.
    store.sleeping();
    EXPECT_EQ(fixture.saved().notes.size(), 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(dismissals, 1);
}

TEST(PetStore, FinishWritesAPendingChangeOnceAndStops)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.addNote();
    // finish writes once and drops both the timer and the pending save, so after the file is
    // removed, advancing 2 s writes nothing.
    store.finish();
    EXPECT_EQ(fixture.saved().notes.size(), 1);
    EXPECT_FALSE(store.hasPendingSave());
    EXPECT_FALSE(store.hasTimer());
    QFile::remove(fixture.path(personal));
    fixture.clock->advance(2);
    EXPECT_FALSE(QFileInfo::exists(fixture.path(personal)));
}

TEST(PetStore, HeartbeatEveryMinuteAndWardrobeCheckEverySixHours)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    const Date start = fixture.clock->now();
    int checkChanges = 0;
    QObject::connect(&store, &PetStore::isCheckingWardrobeChanged, &store, [&] { ++checkChanges; });
    // isCheckingWardrobe turns on and back off within that one step, and the update message is
    // set.
    fixture.run(0.25);
    EXPECT_EQ(checkChanges, 2) << "the first awake step checks";
    EXPECT_EQ(store.updateMessage(), QStringLiteral("内置衣橱已就绪 · 云端更新待接入"));
    // The heartbeat comes 60 s after start (0.25 + 59.5 + 0.25). Its duration counts from the
    // first sample at 0.25 s, which is 59.75 s, recorded as 59.
    fixture.run(59.5);
    EXPECT_EQ(fixture.usageCount(MetricName::heartbeat), 0);
    fixture.run(0.25);
    EXPECT_EQ(fixture.usageCount(MetricName::heartbeat), 1);
    EXPECT_EQ(fixture.usage().last().duration, 59) << "the awake seconds since the first sample";
    EXPECT_EQ(store.lastMetricFlush(), start + 60);

    // The next check is due 21600 s (six hours) after the first one at start + 0.25. A step 0.25 s
    // earlier starts nothing.
    fixture.clock->setNow(start + 0.25 + 21599.75);
    store.step(fixture.clock->now());
    EXPECT_EQ(checkChanges, 2);
    fixture.clock->setNow(start + 0.25 + 21600);
    store.step(fixture.clock->now());
    EXPECT_EQ(checkChanges, 4) << "the next check six hours later";
}

TEST(PetStore, LocalPreviewKeepsTheBuiltInWardrobe)
{
    StoreFixture fixture;
    PetStoreOptions options = fixture.options();
    options.localPreview = true;
    // The store is built directly with local preview on; a wardrobe check then only sets the local
    // message.
    PetStore store(fixture.root, false, {}, options);
    EXPECT_TRUE(store.localPreview());
    pebbo::waitFor(store.checkWardrobe());
    EXPECT_EQ(store.updateMessage(), QStringLiteral("本地体验衣橱已就绪 · 本轮不会从云端替换素材"));
}

TEST(PetStore, MergedOutfitsReplaceBuiltInOnesAtTheEnd)
{
    StoreFixture fixture;
    fixture.artMissing << QStringLiteral("meadow");
    PetStore &store = fixture.open();
    Outfit forest = Outfit::defaults().at(1);
    ASSERT_EQ(forest.id, QStringLiteral("forest"));
    forest.name = QStringLiteral("新森林");
    Outfit meadow = forest;
    meadow.id = QStringLiteral("meadow");
    // meadow has no art, so it is not taken. forest replaces the built-in entry and moves to the
    // end, and the list keeps its length, which puts sunny at index 1.
    store.mergeOutfits({meadow, forest});
    ASSERT_EQ(store.outfits().size(), Outfit::defaults().size());
    EXPECT_EQ(store.outfits().last().name, QStringLiteral("新森林"));
    EXPECT_EQ(store.outfits().at(1).id, QStringLiteral("sunny"));

    // An unknown outfit id falls back to natural.
    store.updateSettings([](PetSettings &settings) { settings.outfitID = QStringLiteral("gone"); });
    EXPECT_EQ(store.outfit().id, QStringLiteral("natural"));
}

TEST(PetStore, ChangeObserverCallsHooksForWhatChanged)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    int decorations = 0;
    int speeches = 0;
    int dismissals = 0;
    store.onDecorationChange = [&] { ++decorations; };
    store.onSpeechChange = [&] { ++speeches; };
    store.onDismissBreakReminder = [&] { ++dismissals; };

    NestDecoration decoration;
    decoration.name = QStringLiteral("  带空格  ");
    // A name with surrounding whitespace is refused, not trimmed. A clean name calls the
    // decoration hook once, and an identical second call does not.
    store.setDecoration(decoration);
    EXPECT_EQ(decorations, 0) << "an uncleaned name is refused";
    decoration.name = QStringLiteral("我的窝");
    store.setDecoration(decoration);
    EXPECT_EQ(decorations, 1);
    EXPECT_EQ(store.decoration().name, QStringLiteral("我的窝"));
    store.setDecoration(decoration);
    EXPECT_EQ(decorations, 1) << "the same decoration again is no change";

    PetSpeechSettings speech;
    speech.enabled = false;
    // Changing the speech settings calls the speech hook. Changing the break settings dismisses
    // the break reminder and restarts the countdown at 45 minutes, 2700 s.
    store.updateSettings([&speech](PetSettings &settings) { settings.speech = speech; });
    EXPECT_EQ(speeches, 1);
    EXPECT_FALSE(store.speechOptions().enabled);
    store.updateSettings([](PetSettings &settings) {
        settings.breakReminder = BreakReminderSettings{true, 45, 5};
    });
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(store.breakRemaining(), 2700);
}

TEST(PetStore, PerformChecksThePetsActionsAndRecordsUserActions)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    int stops = 0;
    store.onStopPairPlay = [&] { ++stops; };
    // Toy is not one of Pebbo's actions, so nothing happens and no hook runs; for Dusto it is
    // accepted. Each accepted user action stops pair play, and only the run is recorded as an
    // action event, with code 12.
    store.perform(PetAction::toy, PetID::pebbo, true);
    EXPECT_EQ(store.pebbo().movementSerial(), 0);
    EXPECT_EQ(stops, 0);
    store.perform(PetAction::toy, PetID::dusto, true);
    EXPECT_EQ(store.dusto().action(), PetAction::toy);
    store.perform(PetAction::run, PetID::pebbo, true);
    EXPECT_TRUE(store.pebbo().manualMovement());
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(fixture.usageCount(MetricName::action), 1) << "toy is not recorded";
    EXPECT_EQ(fixture.usageCount(MetricName::action, 12), 1);
}

TEST(PetStore, ClickOnBellyHoldsThePose)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.perform(PetAction::belly, PetID::dusto, false);
    fixture.run(5);
    const qint64 serial = store.dusto().movementSerial();
    // After 5 s of belly, a touch holds the pose: same action and same serial, the end moves to 8
    // s from now, and an action event with code 20 is recorded.
    store.touch(PetID::dusto);
    EXPECT_EQ(store.dusto().action(), PetAction::belly);
    EXPECT_EQ(store.dusto().animation().tick(), 6);
    EXPECT_EQ(store.dusto().actionUntil(), fixture.clock->now() + 8);
    EXPECT_EQ(store.dusto().movementSerial(), serial);
    EXPECT_EQ(fixture.usageCount(MetricName::action, 20), 1);

    // A touch on Pebbo starts one of its click reactions.
    store.touch(PetID::pebbo);
    EXPECT_TRUE(PetRuntime::clickReactions(PetID::pebbo).contains(store.pebbo().action()));
}

TEST(PetStore, SelectOutfitOnlyFromThePetsWardrobe)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    const Outfit bow = DustoSettings::outfits().at(1);
    // Dusto's second outfit is refused for Pebbo, whose outfit stays natural, and is accepted for
    // Dusto.
    store.select(bow, PetID::pebbo);
    EXPECT_EQ(store.settings().outfitID, QStringLiteral("natural"));
    store.select(bow, PetID::dusto);
    EXPECT_EQ(store.family().dusto.outfitID, QStringLiteral("bluebow"));
    EXPECT_EQ(store.outfit(PetID::dusto).id, QStringLiteral("bluebow"));
    store.select(Outfit::defaults().at(2), PetID::pebbo);
    EXPECT_EQ(store.outfit().id, Outfit::defaults().at(2).id);
    EXPECT_EQ(fixture.usageCount(MetricName::outfit, 3), 1) << "bow is style 3";
}

TEST(PetStore, PublishedPropertiesAnnounceOnlyChanges)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    int pages = 0;
    int hides = 0;
    QObject::connect(&store, &PetStore::selectedPageChanged, &store, [&] { ++pages; });
    QObject::connect(&store, &PetStore::hiddenChanged, &store, [&] { ++hides; });
    EXPECT_EQ(store.selectedPage(), QStringLiteral("home"));
    // Setters signal only on a change: the repeated notes page and setHidden(false) on a visible
    // store emit nothing.
    store.setSelectedPage(QStringLiteral("notes"));
    store.setSelectedPage(QStringLiteral("notes"));
    store.setHidden(false);
    store.setHidden(true);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(store.updateMessage(), QStringLiteral("内置衣橱已就绪"));
    EXPECT_EQ(store.applicationUpdateMessage(), QStringLiteral("更新服务尚未接入，目前无法查询新版本。"));
    EXPECT_EQ(store.pairPlayStatus(), QStringLiteral("可以邀请两只一起玩。"));
}

TEST(PetStore, ReleasedStoreLeavesNoSaveBehind)
{
    StoreFixture fixture;
    // Destroying the store while a save is pending removes its scheduled work, so advancing the
    // shared clock writes nothing and leaves no job queued.
    fixture.open().addNote();
    fixture.store.reset();
    fixture.clock->advance(1);
    EXPECT_FALSE(QFileInfo::exists(fixture.path(personal)));
    EXPECT_EQ(fixture.clock->pendingCount(), 0);
}

namespace {

// A service configuration in the data folder, so the store's wardrobe service has somewhere to ask.
void writeServiceConfiguration(const StoreFixture &fixture)
{
    QJsonObject configuration{
        {QStringLiteral("baseURL"), QStringLiteral("https://127.0.0.1:9/")},
        {QStringLiteral("deviceToken"), QString(40, QLatin1Char('t'))},
        {QStringLiteral("wardrobePublicKey"), QString::fromLatin1(QByteArray(32, '\1').toBase64())},
    };
    // The subfolder is created first because fixture.write creates only the data folder itself.
    QDir().mkpath(fixture.path(QStringLiteral("secrets")));
    fixture.write(QStringLiteral("secrets/service.json"), compactJson(configuration));
}

} // namespace

TEST(PetStore, FailedWardrobeCheckKeepsTheWardrobeAndOnlyOneRunsAtATime)
{
    StoreFixture fixture;
    writeServiceConfiguration(fixture);
    PetStoreOptions options = fixture.options();
    int requests = 0;
    // Every wardrobe request is counted, waits 20 ms and then fails as rejected.
    options.wardrobeTransfer = [&requests](BoundedHTTPS::Request, qint64) -> Task<QByteArray> {
        ++requests;
        co_await sleepFor(std::chrono::milliseconds(20), CancelToken());
        throw TransferError(TransferError::Kind::rejected);
    };
    PetStore store(fixture.root, false, {}, options);
    bool finished = false;
    // The first check is still running after this call. The second call returns at once, with no
    // new request and no message change.
    QCoro::connect(store.checkWardrobe(), &store, [&] { finished = true; });
    EXPECT_TRUE(store.isCheckingWardrobe());
    int messages = 0;
    QObject::connect(&store, &PetStore::updateMessageChanged, &store, [&] { ++messages; });
    pebbo::waitFor(store.checkWardrobe());
    EXPECT_EQ(messages, 0) << "a second check returns at once";
    EXPECT_EQ(requests, 1);

    // The event loop runs until the first check's failure arrives, for at most 5 s.
    QDeadlineTimer deadline(5000);
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(store.isCheckingWardrobe());
    EXPECT_EQ(store.updateMessage(), QStringLiteral("暂时无法更新，继续使用现有衣橱"));
    // The failure keeps the built-in outfits and records one resource-check event with code 2.
    EXPECT_EQ(store.outfits(), Outfit::defaults());
    int failures = 0;
    for (const Metric &metric : store.telemetry().saved().events)
        failures += metric.name == MetricName::resourceCheck && metric.code == 2;
    EXPECT_EQ(failures, 1);
}

TEST(PetStore, OwnTimerStepsTheStoreUntilStopped)
{
    StoreFixture fixture;
    PetStoreOptions options = fixture.options();
    // With its own timer the store steps itself from the event loop. The wait ends at the first
    // wardrobe-check signal, which the first timed step produces.
    options.startTimer = true;
    PetStore store(fixture.root, true, {}, options);
    ASSERT_TRUE(store.hasTimer());
    int checks = 0;
    QObject::connect(&store, &PetStore::isCheckingWardrobeChanged, &store, [&] { ++checks; });
    QDeadlineTimer deadline(5000);
    while (checks == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GT(checks, 0) << "the first timed step starts a wardrobe check";
    store.stopTimer();
    EXPECT_FALSE(store.hasTimer());
}
