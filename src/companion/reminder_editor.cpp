/*
 * A dialog that edits a copy of a reminder. Each field writes into m_item as it changes. Save
 * hands the copy to the save callback, and cancel rejects without calling it. The save button
 * stays enabled only while canSave accepts the title.
 */
#include "companion/reminder_editor.h"

#include "companion/companion_ui.h"
#include "core/text_rules.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebbo {

ReminderEditor::ReminderEditor(const Reminder &item, std::function<void(const Reminder &)> save,
                               QWidget *parent)
    : QDialog(parent)
    , m_item(item)
    , m_save(std::move(save))
    , m_title(new QLineEdit(this))
    , m_due(new QDateTimeEdit(this))
    , m_rule(new QComboBox(this))
    , m_saveButton(new QPushButton(QStringLiteral("保存"), this))
    , m_cancelButton(new QPushButton(QStringLiteral("取消"), this))
{
    setWindowTitle(QStringLiteral("编辑提醒"));
    setFixedWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(25, 25, 25, 25);
    layout->setSpacing(18);
    auto *heading = new QLabel(QStringLiteral("编辑提醒"), this);
    heading->setFont(CompanionUi::font(17, QFont::DemiBold));
    layout->addWidget(heading);

    auto *form = new QFormLayout;
    form->setSpacing(12);
    m_title->setText(item.title);
    m_title->setAccessibleName(QStringLiteral("事项"));
    form->addRow(QStringLiteral("事项"), m_title);
    m_due->setCalendarPopup(true);
    m_due->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Shown in local time; the field is filled before its signal is connected, so loading it does
    // not rewrite m_item.due.
    m_due->setDateTime(item.due.toDateTime().toLocalTime());
    m_due->setAccessibleName(QStringLiteral("时间"));
    form->addRow(QStringLiteral("时间"), m_due);
    for (RepeatRule rule : allCases<RepeatRule>())
        m_rule->addItem(title(rule), rawValue(rule));
    m_rule->setCurrentIndex(int(allCases<RepeatRule>().indexOf(item.repeatRule)));
    m_rule->setAccessibleName(QStringLiteral("重复"));
    form->addRow(QStringLiteral("重复"), m_rule);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    m_saveButton->setDefault(true);
    buttons->addWidget(m_saveButton);
    layout->addLayout(buttons);

    // textEdited fires only on user edits, so the setText above does not reach this handler.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_item.title = text;
        m_saveButton->setEnabled(canSave(text));
    });
    connect(m_due, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime &dateTime) { m_item.due = Date::fromDateTime(dateTime); });
    // activated fires only on a user's choice; an index outside allCases falls back to once.
    connect(m_rule, &QComboBox::activated, this,
            [this](int index) { m_item.repeatRule = allCases<RepeatRule>().value(index, RepeatRule::once); });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &ReminderEditor::saveItem);
    m_saveButton->setEnabled(canSave(item.title));
}

bool ReminderEditor::canSave(const QString &title)
{
    // The title needs at least one non-space character and at most titleLimit characters by
    // characterCount, so "   " is refused.
    return !title.trimmed().isEmpty() && characterCount(title) <= titleLimit;
}

void ReminderEditor::saveItem()
{
    // Rechecked here, so the title rule holds whatever triggers the save.
    if (!canSave(m_item.title))
        return;
    // Saving clears any snooze and marks the reminder not done, so an edited reminder is active
    // again.
    m_item.snoozedUntil.reset();
    m_item.done = false;
    if (m_save)
        m_save(m_item);
}

} // namespace pebbo
