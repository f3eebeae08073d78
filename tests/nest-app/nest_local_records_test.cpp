// The local-records window, the legacy import and the pinned-note panels of the nest edition.
#include "nest_desktop_fixture.h"

#include "nest-app/nest_session.h"

#include "nest-app/nest_local_view.h"
#include "platform/alerts.h"
#include "store/pet_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>

namespace pebbo::testing {
namespace {

// Starts the desktop, refreshes it and scripts every alert so each test can record the messages
// and choose the answer.
class NestLocalRecordsTest : public NestDesktopFixture {
protected:
    void SetUp() override
    {
        start();
        refresh();
        Alerts::setScript([this](const Alerts::Alert &alert) {
            alerts << alert.message;
            // The answer is 0 by default, which the import tests treat as confirmation; setting it
            // to 1 cancels.
            return answer;
        });
    }

    // The view the window shows now; a replaced one waits for its deletion outside the window.
    NestLocalView *view() const
    {
        // Gives null once the window is gone, as after logout.
        return delegate->localWindow() ? delegate->localWindow()->findChild<NestLocalView *>() : nullptr;
    }

    QString home() const { return delegate->state()->home.name; }

    // The legacy records live in the fixture's support folder, apart from the current account's
    // store.
    QString legacyFile() const { return path(QStringLiteral("support/PebboPet/personal.json")); }

    void writeLegacy(const LocalState &state)
    {
        // The folder is created first because the file may be the first thing written there.
        QDir().mkpath(QFileInfo(legacyFile()).path());
        QFile file(legacyFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(state.encode());
    }

    // Builds a state with count notes, all with the same date, for reaching the import size
    // limits.
    static LocalState withNotes(int count)
    {
        LocalState state;
        for (int i = 0; i < count; ++i)
            state.notes.append(Note(QStringLiteral("旧便签 %1").arg(i), Date(1000)));
        return state;
    }

    QStringList alerts;
    int answer = 0;
};

TEST_F(NestLocalRecordsTest, EachPageOpensItsTabUnderTheHomesName)
{
    struct Case {
        const char *page;
        const char *tab;
        const char *title;
    };
    // Breaks and settings both open the preferences tab, so two pages share one tab.
    const Case cases[] = {{"breaks", "陪伴偏好", "陪伴偏好"}, {"reminders", "待办提醒", "待办提醒"},
                          {"notes", "随手便签", "随手便签"},   {"settings", "陪伴偏好", "陪伴偏好"}};
    for (const Case &c : cases) {
        delegate->showLocal(QLatin1String(c.page));
        NestLocalView *shown = view();
        ASSERT_NE(shown, nullptr) << c.page;
        EXPECT_TRUE(shown->isVisible()) << c.page;
        EXPECT_EQ(shown->tabText(shown->currentIndex()), QString::fromUtf8(c.tab)) << c.page;
    }
    // The window title is the home's name with a fixed suffix.
    EXPECT_EQ(delegate->localWindow()->windowTitle(), home() + QStringLiteral(" · 本机记录"));
    EXPECT_TRUE(delegate->localWindow()->isVisible());
    // Logout destroys the window, and a later request gives only a notice to sign in.
    delegate->logout();
    EXPECT_EQ(delegate->localWindow(), nullptr);
    clearMessages();
    delegate->showLocal(QStringLiteral("notes"));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("请先登录自己的小窝。")});
}

TEST_F(NestLocalRecordsTest, ThePreferencesWriteTheStoresSettings)
{
    delegate->showLocal(QStringLiteral("settings"));
    NestLocalView *shown = view();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->startHourPicker()->count(), 24);
    EXPECT_EQ(shown->startHourPicker()->itemText(9), QStringLiteral("9 点"));
    EXPECT_EQ(shown->startHourPicker()->currentText(), QStringLiteral("9 点"));
    shown->toggle(QStringLiteral("自动散步"))->click();
    EXPECT_TRUE(delegate->store()->settings().wander);
    shown->toggle(QStringLiteral("免打扰"))->click();
    EXPECT_TRUE(delegate->store()->settings().dnd);
    // Setting the index and then emitting activated mimics a user's choice of end hour.
    shown->endHourPicker()->setCurrentIndex(20);
    emit shown->endHourPicker()->activated(20);
    EXPECT_EQ(delegate->store()->settings().healthEndHour, 20);
    // A change of the health switch plans the next hint afresh.
    clock->advance(30);
    shown->toggle(QStringLiteral("提醒喝水和起身"))->click();
    EXPECT_FALSE(delegate->store()->settings().health);
    shown->toggle(QStringLiteral("提醒喝水和起身"))->click();
    EXPECT_GE(delegate->store()->nextHealth(), clock->now());
}

TEST_F(NestLocalRecordsTest, ImportingCopiesOnlyWhatIsMissingAndTwiceAddsNothing)
{
    // One pinned note and one reminder go into the legacy file; after confirmation both counts
    // match it and the pinned note gets a panel.
    LocalState legacy = withNotes(2);
    legacy.notes[1].pinned = true;
    legacy.reminders.append(Reminder(QStringLiteral("遛狗"), Date(2000), RepeatRule::once));
    writeLegacy(legacy);
    delegate->showLocal(QStringLiteral("settings"));
    view()->importButton()->click();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("把旧版本机记录复制到当前账号？")});
    EXPECT_EQ(delegate->store()->state().notes.size(), 2);
    EXPECT_EQ(delegate->store()->state().reminders.size(), 1);
    // The copied pinned note gets its panel.
    EXPECT_EQ(delegate->pinned().size(), 1u);
    // A second import finds everything present and adds nothing.
    view()->importLegacy();
    EXPECT_EQ(delegate->store()->state().notes.size(), 2);
    EXPECT_EQ(delegate->store()->state().reminders.size(), 1);
    // Cancelled: nothing read.
    answer = 1;
    QFile::remove(legacyFile());
    alerts.clear();
    view()->importLegacy();
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(NestLocalRecordsTest, AnInvalidFileOrAnOverfullMergeIsRefusedUnchanged)
{
    delegate->showLocal(QStringLiteral("notes"));
    // Each refusal shows the confirmation and then the failure alert, and leaves notes and
    // reminders as they were.
    const auto refused = [&] {
        alerts.clear();
        const LocalState before = delegate->store()->state();
        view()->importLegacy();
        EXPECT_EQ(alerts, (QStringList{QStringLiteral("把旧版本机记录复制到当前账号？"),
                                      QStringLiteral("没有读取到可导入的旧版记录")}));
        EXPECT_EQ(delegate->store()->state().notes, before.notes);
        EXPECT_EQ(delegate->store()->state().reminders, before.reminders);
    };
    refused(); // no file
    // A file of 1001 notes is refused on its own.
    writeLegacy(withNotes(1001));
    refused();
    QFile broken(legacyFile());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Notes of the wrong JSON type make the file unreadable.
    broken.write("{\"notes\": 3}");
    broken.close();
    refused();
    // 600 stored notes plus 500 imported is refused, so the merged total is checked and not only
    // the file.
    delegate->store()->updateState([](LocalState &state) { state.notes = withNotes(600).notes; });
    writeLegacy(withNotes(500));
    refused();
}

TEST_F(NestLocalRecordsTest, PinnedNotesStandSideBySideAndARepinGoesOverTheSecond)
{
    PetStore *store = delegate->store();
    for (int i = 0; i < 3; ++i)
        store->addNote();
    const QList<Note> notes = store->state().notes;
    store->pinNote(notes[0].id);
    store->pinNote(notes[1].id);
    ASSERT_EQ(delegate->pinned().size(), 2u);
    // Panel frames are given in screen space and converted to Qt coordinates; each panel is 300 by
    // 240 at y 200.
    const auto frame = [](double x) { return ScreenSpace::current().toQt(QRectF(x, 200, 300, 240)).toRect(); };
    EXPECT_EQ(delegate->pinned().at(notes[0].id)->geometry(), frame(100));
    // The second panel sits 30 to the right of the first.
    EXPECT_EQ(delegate->pinned().at(notes[1].id)->geometry(), frame(130));
    EXPECT_EQ(delegate->pinned().at(notes[0].id)->windowTitle(), home() + QStringLiteral(" · 随手记"));
    // Pinning an already pinned note unpins it; the next pin then takes the second slot at x 130,
    // not the freed first one.
    store->pinNote(notes[0].id);
    EXPECT_EQ(delegate->pinned().size(), 1u);
    store->pinNote(notes[2].id);
    EXPECT_EQ(delegate->pinned().at(notes[2].id)->geometry(), frame(130));
    // Clearing the pets removes every panel, and applying the state again restores the two still
    // pinned.
    delegate->clearPets();
    EXPECT_TRUE(delegate->pinned().empty());
    // The next application brings them back.
    delegate->apply(*delegate->state(), false);
    EXPECT_EQ(delegate->pinned().size(), 2u);
}

} // namespace
} // namespace pebbo::testing
