/*
 * Tests RemindersView, which lists a store's reminders with an add form and one row per reminder,
 * and ReminderEditor, which edits one reminder until it is saved or cancelled. The helpers build
 * reminders with the once rule and pull out titles so orders can be compared. The cases cover
 * sorting, the empty card, when the add form is enabled and what it keeps after adding, the states
 * of due, done and snoozed rows, the title limit, and how saving an edited reminder resets it.
 */
#include "companion/reminders_view.h"

#include "companion/cocoa_button.h"
#include "companion/empty_card.h"
#include "companion_fixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

// Builds a reminder with the once rule and, when given, a done flag and a snooze time.
Reminder reminder(const char *title, Date due, bool done = false, std::optional<Date> snoozed = std::nullopt)
{
    Reminder r(QString::fromUtf8(title), due, RepeatRule::once);
    r.done = done;
    r.snoozedUntil = snoozed;
    return r;
}

// Titles in list order, so a whole sorted order can be compared in one check.
QStringList titles(const QList<Reminder> &list)
{
    QStringList out;
    for (const Reminder &r : list)
        out << r.title;
    return out;
}

} // namespace

TEST(RemindersView, SortsOpenFirstThenByEffectiveDueKeepingTies)
{
    // Open reminders come before done ones. An open reminder sorts by its snooze time when set, so
    // "snoozed" at 10:10 follows "later" at 10:05 even though it is due at 9:00. "tie a" and "tie
    // b" share 9:30 and keep their list order.
    const Date nine = CompanionFixture::at(2026, 12, 14, 9, 0);
    const QList<Reminder> list{
        reminder("done early", nine - 86400, true), reminder("snoozed", nine, false, nine + 70 * 60),
        reminder("later", nine + 65 * 60),          reminder("tie a", nine + 30 * 60),
        reminder("tie b", nine + 30 * 60),
    };
    EXPECT_EQ(titles(RemindersView::sorted(list)),
              (QStringList{"tie a", "tie b", "later", "snoozed", "done early"}));
}

TEST(RemindersView, EmptyStateAddFormAndRows)
{
    CompanionFixture fixture;
    RemindersView view(fixture.store.get(), fixture.host.get());
    EXPECT_EQ(CompanionFixture::visible<EmptyCard>(&view).size(), 1);
    EXPECT_TRUE(CompanionFixture::showsText(&view, "还没有待办，先安心做眼前的事。"));
    EXPECT_EQ(CompanionFixture::visible<EmptyCard>(&view).first()->icon(), "checkmark.circle");

    // Add is enabled only when the trimmed title is not blank.
    EXPECT_FALSE(view.addButton()->isEnabled());
    view.titleField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(view.addButton()->isEnabled());
    view.titleField()->setText(QStringLiteral("  写报告  "));
    EXPECT_TRUE(view.addButton()->isEnabled());
    // Index 1 of the rule field is the daily rule, as the stored reminder shows.
    view.ruleField()->setCurrentIndex(1);
    const QDateTime chosen = view.dateField()->dateTime();
    view.addButton()->click();
    ASSERT_EQ(fixture.store->state().reminders.size(), 1);
    EXPECT_EQ(fixture.store->state().reminders.first().title, "写报告");
    EXPECT_EQ(fixture.store->state().reminders.first().repeatRule, RepeatRule::daily);
    // After adding, the title clears, but the rule and the date stay for the next entry.
    EXPECT_EQ(view.titleField()->text(), "");
    EXPECT_EQ(view.ruleField()->currentIndex(), 1);
    EXPECT_EQ(view.dateField()->dateTime(), chosen);
    EXPECT_TRUE(CompanionFixture::visible<EmptyCard>(&view).isEmpty());

    // Return with a blank title still hands it to the store, which refuses it; the field empties.
    view.titleField()->setText(QStringLiteral(" "));
    emit view.titleField()->returnPressed();
    EXPECT_EQ(fixture.store->state().reminders.size(), 1);
    EXPECT_EQ(view.titleField()->text(), "");
}

TEST(RemindersView, DueRowSnoozesDoneRowIsQuiet)
{
    CompanionFixture fixture;
    // The first reminder is a minute past due; the second is due in ten minutes and is then
    // completed.
    const Date now = fixture.clock->now();
    fixture.store->addReminder(QStringLiteral("到点了"), now - 60, RepeatRule::once);
    fixture.store->addReminder(QStringLiteral("完成的"), now + 600, RepeatRule::once);
    const QUuid dueID = fixture.store->state().reminders.at(0).id;
    const QUuid doneID = fixture.store->state().reminders.at(1).id;
    fixture.store->complete(doneID);
    RemindersView view(fixture.store.get(), fixture.host.get());

    // Each row is named "reminder:" followed by the uuid without braces.
    QWidget *dueRow =
        CompanionFixture::one<QWidget>(&view, "reminder:" + dueID.toString(QUuid::WithoutBraces));
    ASSERT_NE(dueRow, nullptr);
    // The due line of an open, past-due reminder has its isDue property set.
    EXPECT_TRUE(CompanionFixture::one<QLabel>(dueRow, "dueLine")->property("isDue").toBool());
    QWidget *doneRow =
        CompanionFixture::one<QWidget>(&view, "reminder:" + doneID.toString(QUuid::WithoutBraces));
    // A done row has a disabled checkmark, a struck-out title and no snooze button.
    EXPECT_FALSE(CompanionFixture::one<QAbstractButton>(doneRow, "checkmark.circle.fill")->isEnabled());
    EXPECT_TRUE(CompanionFixture::one<QLabel>(doneRow, "title")->font().strikeOut());
    EXPECT_TRUE(CompanionFixture::visible<QAbstractButton>(doneRow, "snooze").isEmpty());

    // After snoozing, the row no longer counts as due and hides its snooze button.
    CompanionFixture::one<QAbstractButton>(dueRow, "snooze")->click();
    dueRow = CompanionFixture::one<QWidget>(&view, "reminder:" + dueID.toString(QUuid::WithoutBraces));
    EXPECT_FALSE(CompanionFixture::one<QLabel>(dueRow, "dueLine")->property("isDue").toBool());
    EXPECT_TRUE(CompanionFixture::visible<QAbstractButton>(dueRow, "snooze").isEmpty());

    // Trash removes only that reminder.
    CompanionFixture::one<QAbstractButton>(dueRow, "trash")->click();
    EXPECT_EQ(fixture.store->state().reminders.size(), 1);
}

TEST(ReminderEditor, TitleLimitsAndSaveReopens)
{
    const QString blanks = QStringLiteral("   ");
    // canSave needs a title that is not blank and is at most 500 characters long.
    EXPECT_FALSE(ReminderEditor::canSave(blanks));
    EXPECT_FALSE(ReminderEditor::canSave(QString(501, QLatin1Char('a'))));
    EXPECT_TRUE(ReminderEditor::canSave(QString(500, QLatin1Char('a'))));
    // Two spaces plus 500 letters is refused, so the length is counted before any trimming.
    EXPECT_FALSE(ReminderEditor::canSave(QStringLiteral("  ") + QString(500, QLatin1Char('a'))));
    // An emoji of several code points is one character.
    QString family;
    // 500 family emojis, each made of several code points, count as 500 characters and pass.
    for (int i = 0; i < 500; ++i)
        family += QStringLiteral("👨‍👩‍👧");
    EXPECT_TRUE(ReminderEditor::canSave(family));

    CompanionFixture fixture;
    const Date now = fixture.clock->now();
    fixture.store->addReminder(QStringLiteral("旧的"), now - 60, RepeatRule::once);
    const QUuid id = fixture.store->state().reminders.first().id;
    // Snoozed and then completed, so the save below can be shown to clear both states.
    fixture.store->snooze(id);
    fixture.store->complete(id);
    RemindersView view(fixture.store.get(), fixture.host.get());
    view.edit(fixture.store->state().reminders.first());
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_TRUE(view.editing().has_value());
    // setText does not emit textEdited, so the signal is emitted by hand to make the editor update
    // its save button.
    view.editor()->titleField()->setText(QString());
    view.editor()->titleField()->textEdited(QString());
    EXPECT_FALSE(view.editor()->saveButton()->isEnabled());
    view.editor()->titleField()->setText(QStringLiteral("新的"));
    view.editor()->titleField()->textEdited(QStringLiteral("新的"));
    EXPECT_EQ(fixture.store->state().reminders.first().title, "旧的"); // nothing before "保存"
    // Saving writes the new title, clears the done flag and the snooze time, and closes the
    // editor.
    view.editor()->saveButton()->click();
    const Reminder saved = fixture.store->state().reminders.first();
    EXPECT_EQ(saved.title, "新的");
    EXPECT_FALSE(saved.done);
    EXPECT_FALSE(saved.snoozedUntil.has_value());
    EXPECT_FALSE(view.editing().has_value());

    view.edit(saved);
    // Cancel also closes the editor, leaving nothing being edited.
    view.editor()->cancelButton()->click();
    EXPECT_FALSE(view.editing().has_value());
}
