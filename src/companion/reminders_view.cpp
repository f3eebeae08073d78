/*
 * Builds the reminders page: an add form, a list of reminder cards, and an edit sheet, all of
 * which read from and write to the store. Form input goes through add() to the store, and the
 * store's stateChanged and dueIDsChanged signals call rebuildList. rebuildList throws away every
 * card and builds new ones from sorted(). The card buttons hold only the reminder id and a
 * QPointer to the store, so they call store operations only while the store exists. edit() closes
 * any open sheet before it opens a new one, so at most one exists; m_editing holds the reminder
 * being edited until the sheet finishes.
 */
#include "companion/reminders_view.h"

#include "companion/cocoa_button.h"
#include "companion/companion_ui.h"
#include "companion/empty_card.h"
#include "companion/reminder_editor.h"
#include "companion/surface.h"
#include "companion/symbol.h"
#include "store/pet_store.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace pebbo {

namespace {

// Builds a button holding one SymbolView. Its object name is the symbol, so tests and lookups can
// find it by that name. With an empty tip there is no tooltip and the accessible name falls back
// to the symbol: the check button gets "circle" or "checkmark.circle.fill".
ContentButton *symbolButton(const QString &symbol, int size, const QColor &color, const QString &tip)
{
    auto *button = new ContentButton;
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *icon = new SymbolView(symbol, size, button);
    icon->setColor(color);
    layout->addWidget(icon);
    button->finishContent();
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setObjectName(symbol);
    if (!tip.isEmpty())
        button->setToolTip(tip);
    button->setAccessibleName(tip.isEmpty() ? symbol : tip);
    return button;
}

// Gives the form's inputs the page's ink. Placeholders use the text colour at 45% opacity, and the
// input background is pageNS on a dark palette and plain white on a light one.
void applyControlColours(QWidget *widget, const NestPalette &palette)
{
    QPalette colours = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(role, palette.text());
    colours.setColor(QPalette::PlaceholderText, withOpacity(palette.text(), 0.45));
    colours.setColor(QPalette::Base, palette.dark ? palette.pageNS : QColor(Qt::white));
    colours.setColor(QPalette::Button, palette.cardSurface());
    colours.setColor(QPalette::Highlight, palette.accent());
    widget->setPalette(colours);
}

} // namespace

// Works on its own copy taken by value, so the store's list keeps its order. When the done flags
// differ, the comparator returns !a.done, so an open reminder due at 09:00 sorts ahead of a done
// one due at 08:00 and their times are never compared.
QList<Reminder> RemindersView::sorted(QList<Reminder> reminders)
{
    std::stable_sort(reminders.begin(), reminders.end(), [](const Reminder &a, const Reminder &b) {
        if (a.done != b.done)
            return !a.done;
        return a.effectiveDue() < b.effectiveDue();
    });
    return reminders;
}

// Converts to local time before formatting. A Chinese locale gets a fixed pattern with 年月日, and
// any other locale gets an abbreviated month, as in "Mar 4, 2025".
QString RemindersView::dueText(Date due)
{
    const QLocale locale;
    const QDateTime local = due.toDateTime().toLocalTime();
    const QString date = locale.language() == QLocale::Chinese
                             ? locale.toString(local.date(), QStringLiteral("yyyy年M月d日"))
                             : locale.toString(local.date(), QStringLiteral("MMM d, yyyy"));
    // Seconds never matter here: due times sit on whole minutes.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Removes only the literal ":ss", so a short format like "h:mm:ss AP" becomes "h:mm AP", and a
    // format without seconds is left unchanged.
    timeFormat.remove(QStringLiteral(":ss"));
    return date + QLatin1Char(' ') + locale.toString(local.time(), timeFormat);
}

RemindersView::RemindersView(PetStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    const NestPalette palette = nestPalette(parent);
    applyControlColours(this, palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(CompanionUi::label(QStringLiteral("重要的事，交给小窝记着。"),
                                         CompanionUi::font(24, QFont::DemiBold), palette.text(), true));
    layout->addWidget(CompanionUi::label(QStringLiteral("不出声，也会准时抬头提醒你。"),
                                         CompanionUi::font(12), withOpacity(palette.text(), 0.72), true));

    auto *form = new Surface(SurfaceStyle{14, SurfaceStyle::cardSurface(), {}, 1});
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(18, 18, 18, 18);
    formLayout->setSpacing(13);
    m_title = new QLineEdit(form);
    m_title->setPlaceholderText(QStringLiteral("例如：记得写报告"));
    m_title->setFont(CompanionUi::font(13));
    formLayout->addWidget(m_title);
    auto *row = new QHBoxLayout;
    m_date = new QDateTimeEdit(form);
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_date->setAccessibleName(QStringLiteral("提醒时间"));
    // The default due time is taken from the store's clock, not the system's, 3600 past its now,
    // so it follows whatever clock the store was given.
    m_date->setDateTime((store->clock().now() + 3600).toDateTime().toLocalTime());
    row->addWidget(m_date);
    m_rule = new QComboBox(form);
    m_rule->setAccessibleName(QStringLiteral("重复"));
    // Items are added in allCases order, and add() maps the current index back through allCases,
    // so the two orders must stay the same.
    for (RepeatRule rule : allCases<RepeatRule>())
        m_rule->addItem(title(rule), rawValue(rule));
    m_rule->setFixedWidth(100);
    row->addWidget(m_rule);
    row->addStretch(1);
    m_addButton = new CocoaButton(QStringLiteral("添加"), form);
    // Starts disabled because the title starts empty; the textChanged handler below enables it
    // once the trimmed text is not blank.
    m_addButton->setEnabled(false);
    row->addWidget(m_addButton);
    formLayout->addLayout(row);
    layout->addWidget(form);

    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(20);
    layout->addWidget(m_list);
    layout->addWidget(CompanionUi::label(
        QStringLiteral("事项到期后会保留，直到你完成或延后。合盖期间不保证弹出，唤醒后会显示遗漏事项。"),
        CompanionUi::font(11), withOpacity(palette.text(), 0.72), true));

    connect(m_title, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_addButton->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_title, &QLineEdit::returnPressed, this, &RemindersView::add);
    connect(m_addButton, &QAbstractButton::clicked, this, &RemindersView::add);
    // Either store signal rebuilds the whole list, so cards also refresh their due colour and
    // snooze button when a reminder becomes due.
    connect(store, &PetStore::stateChanged, this, &RemindersView::rebuildList);
    connect(store, &PetStore::dueIDsChanged, this, &RemindersView::rebuildList);
    rebuildList();
}

void RemindersView::add()
{
    if (!m_store)
        return;
    // value() falls back to once when the index is out of range, for example -1 when no item is
    // selected.
    const RepeatRule rule = allCases<RepeatRule>().value(m_rule->currentIndex(), RepeatRule::once);
    m_store->addReminder(m_title->text(), Date::fromDateTime(m_date->dateTime()), rule);
    // Clearing emits textChanged, which disables the add button again.
    m_title->clear();
}

void RemindersView::rebuildList()
{
    // Clears before the store check, so a page whose store is gone shows no stale cards.
    CompanionUi::clear(m_listLayout);
    if (!m_store)
        return;
    const NestPalette palette = nestPalette(this);
    const QList<Reminder> &reminders = m_store->state().reminders;
    if (reminders.isEmpty()) {
        m_listLayout->addWidget(new EmptyCard(QStringLiteral("checkmark.circle"),
                                              QStringLiteral("还没有待办，先安心做眼前的事。"), m_list));
        return;
    }
    // now is read once, so every card judges "due" against the same instant.
    const Date now = m_store->clock().now();
    for (const Reminder &reminder : sorted(reminders))
        m_listLayout->addWidget(row(reminder, now, palette));
}

QWidget *RemindersView::row(const Reminder &reminder, Date now, const NestPalette &palette)
{
    // Done reminders sit on a half-opacity card; the object name "reminder:<uuid without braces>"
    // lets a card be found by id.
    auto *card =
        new Surface(SurfaceStyle{12, SurfaceStyle::cardSurface(reminder.done ? 0.5 : 1), {}, 1}, m_list);
    card->setObjectName(QStringLiteral("reminder:") + reminder.id.toString(QUuid::WithoutBraces));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(11);
    const QUuid id = reminder.id;
    // Handlers capture the id and a QPointer rather than the card or the reminder, because every
    // store change destroys and rebuilds the cards.
    QPointer<PetStore> store = m_store;

    auto *check =
        symbolButton(reminder.done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 20,
                     palette.text(), QString());
    // A done reminder's check is disabled, so it cannot be completed a second time from here.
    check->setEnabled(!reminder.done);
    connect(check, &QAbstractButton::clicked, this, [store, id] {
        if (store)
            store->complete(id);
    });
    layout->addWidget(check, 0, Qt::AlignTop);

    auto *textBox = new QWidget(card);
    textBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *texts = new QVBoxLayout(textBox);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(7);
    QFont titleFont = CompanionUi::font(13, QFont::Medium);
    titleFont.setStrikeOut(reminder.done);
    auto *title = CompanionUi::label(reminder.title, titleFont, palette.text(), true, card);
    title->setObjectName(QStringLiteral("title"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    const bool due = reminder.isDue(now);
    auto *dueLine = CompanionUi::label(
        dueText(reminder.effectiveDue()) + QStringLiteral(" · ") + pebbo::title(reminder.repeatRule),
        CompanionUi::font(10), due ? QColor(255, 149, 0) : withOpacity(palette.text(), 0.72), true, card);
    dueLine->setObjectName(QStringLiteral("dueLine"));
    // Exposes the due state as a property and shows it as an orange line; the snooze button below
    // exists only on due cards.
    dueLine->setProperty("isDue", due);
    texts->addWidget(dueLine);
    if (due) {
        auto *snooze = new ContentButton;
        snooze->setObjectName(QStringLiteral("snooze"));
        auto *snoozeLayout = new QHBoxLayout(snooze);
        snoozeLayout->setContentsMargins(0, 0, 0, 0);
        snoozeLayout->addWidget(CompanionUi::label(QStringLiteral("10 分钟后提醒"), CompanionUi::font(11),
                                                   palette.accent(), false, snooze));
        snooze->finishContent();
        snooze->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(snooze, &QAbstractButton::clicked, this, [store, id] {
            if (store)
                store->snooze(id);
        });
        texts->addWidget(snooze, 0, Qt::AlignLeft);
    }
    layout->addWidget(textBox, 1);

    auto *pencil = symbolButton(QStringLiteral("pencil"), 16, palette.text(), QStringLiteral("编辑提醒"));
    // Captures the reminder by value, so the sheet opens on the reminder as it was when this card
    // was built.
    connect(pencil, &QAbstractButton::clicked, this, [this, reminder] { edit(reminder); });
    layout->addWidget(pencil, 0, Qt::AlignTop);
    auto *trash = symbolButton(QStringLiteral("trash"), 16, palette.text(), QStringLiteral("删除提醒"));
    connect(trash, &QAbstractButton::clicked, this, [store, id] {
        if (store)
            store->deleteReminder(id);
    });
    layout->addWidget(trash, 0, Qt::AlignTop);
    return card;
}

void RemindersView::edit(const Reminder &reminder)
{
    // Closes any open sheet first. m_editing is assigned after that call because closeEditor
    // resets it.
    closeEditor();
    m_editing = reminder;
    QPointer<PetStore> store = m_store;
    m_editor = new ReminderEditor(
        reminder,
        [this, store](const Reminder &edited) {
            if (store)
                store->editReminder(edited);
            // Closes the sheet after saving; the store change has already triggered a rebuild by
            // then.
            closeEditor();
        },
        this);
    // With delete-on-close the dialog frees itself, and the QPointer m_editor becomes null.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // Clears m_editing whenever the sheet finishes, including a cancel, where the save callback
    // never runs.
    connect(m_editor, &QDialog::finished, this, [this] { m_editing.reset(); });
    m_editor->open();
}

void RemindersView::closeEditor()
{
    // Resets m_editing before closing, so it is empty even when no sheet is open.
    m_editing.reset();
    if (m_editor)
        m_editor->close();
}

} // namespace pebbo
