#pragma once

#include "core/reminder.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

namespace pebbo {

// The edit sheet of one reminder. It works on its own copy; "保存" clears the copy's snooze and done
// flag and hands it to `save`, and the page closes the sheet. The editor never trims the title.
class ReminderEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr qsizetype titleLimit = 500;

    ReminderEditor(const Reminder &item, std::function<void(const Reminder &)> save,
                   QWidget *parent = nullptr);

    const Reminder &item() const { return m_item; }
    QLineEdit *titleField() const { return m_title; }
    QDateTimeEdit *dueField() const { return m_due; }
    QComboBox *ruleField() const { return m_rule; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // Whether a title may be saved: not blank once trimmed, at most 500 characters untrimmed.
    static bool canSave(const QString &title);

private:
    void saveItem();

    Reminder m_item;
    std::function<void(const Reminder &)> m_save;
    QLineEdit *m_title;
    QDateTimeEdit *m_due;
    QComboBox *m_rule;
    QPushButton *m_saveButton;
    QPushButton *m_cancelButton;
};

} // namespace pebbo
