#pragma once

#include "companion/nest_palette.h"
#include "companion/reminder_editor.h"
#include "core/reminder.h"
#include "store/pet_store.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace pebbo {

class CocoaButton;

// The reminders page: an add form, every reminder (open ones first, each group by effective due time)
// with complete, snooze, edit and delete, and the edit sheet. Only the add form's input and the
// reminder being edited are its own; the list is read from the store on every change.
class RemindersView : public QWidget {
    Q_OBJECT
public:
    explicit RemindersView(PetStore *store, QWidget *parent = nullptr);

    // Open reminders first, then done ones, each by effective due time; equal keys keep their order.
    static QList<Reminder> sorted(QList<Reminder> reminders);
    // The abbreviated date and short time of the user's locale.
    static QString dueText(Date due);

    // Hands the add form's input to the store and empties the title.
    void add();
    void edit(const Reminder &reminder);

    QLineEdit *titleField() const { return m_title; }
    QDateTimeEdit *dateField() const { return m_date; }
    QComboBox *ruleField() const { return m_rule; }
    CocoaButton *addButton() const { return m_addButton; }
    ReminderEditor *editor() const { return m_editor; }
    const std::optional<Reminder> &editing() const { return m_editing; }
    QWidget *list() const { return m_list; }

private:
    void rebuildList();
    QWidget *row(const Reminder &reminder, Date now, const NestPalette &palette);
    void closeEditor();

    QPointer<PetStore> m_store;
    QLineEdit *m_title = nullptr;
    QDateTimeEdit *m_date = nullptr;
    QComboBox *m_rule = nullptr;
    CocoaButton *m_addButton = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    std::optional<Reminder> m_editing;
    QPointer<ReminderEditor> m_editor;
};

} // namespace pebbo
