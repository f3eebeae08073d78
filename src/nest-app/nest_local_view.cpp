/*
 * Builds a tab view of three pages (notes, reminders and preferences), each in a padded scroll
 * area and coloured from the store's decoration palette. The preference switches and hour pickers
 * write into the store when the user acts. sync reads the store back into them on every
 * stateChanged with their signals blocked, so the read-back writes nothing. The import button
 * copies notes and reminders from a legacy file, adding only records whose ids the store does not
 * hold yet.
 */
#include "nest-app/nest_local_view.h"

#include "companion/break_reminder_settings_view.h"
#include "companion/companion_ui.h"
#include "companion/notes_view.h"
#include "companion/reminders_view.h"
#include "core/json_coding.h"
#include "core/local_state.h"
#include "nest-desktop/nest_speech_settings_view.h"
#include "platform/alerts.h"
#include "store/pet_store.h"
#include "store/private_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace pebbo {

namespace {

constexpr int pagePadding = 25;

// A one-pixel line in the text colour at 15% opacity.
QWidget *divider(const NestPalette &palette, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, withOpacity(palette.text(), 0.15));
    line->setPalette(colours);
    return line;
}

// Returns the records whose id is not in present, in their own order; two records sharing an id
// both pass when present lacks that id.
template <typename Record>
QList<Record> missing(const QList<Record> &records, const QList<Record> &present)
{
    QSet<QUuid> ids;
    for (const Record &record : present)
        ids.insert(record.id);
    QList<Record> added;
    for (const Record &record : records) {
        if (!ids.contains(record.id))
            added.append(record);
    }
    return added;
}

} // namespace

NestLocalView::NestLocalView(PetStore *store, const QString &initial, QString legacyFile, QWidget *parent)
    : QTabWidget(parent)
    , m_store(store)
    , m_legacyFile(std::move(legacyFile))
    , m_palette(store->decoration())
{
    // Text, window, base, button and highlight roles all come from the store's palette, so child
    // widgets inherit its colours.
    setNestPalette(this, m_palette);
    QPalette colours = palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(role, m_palette.text());
    colours.setColor(QPalette::Window, m_palette.pageNS);
    colours.setColor(QPalette::Base, m_palette.cardSurface());
    colours.setColor(QPalette::Button, m_palette.cardSurface());
    colours.setColor(QPalette::Highlight, m_palette.accent());
    setPalette(colours);
    setFont(CompanionUi::font(12));

    addTab(scrolled(new NotesView(store, this)), QStringLiteral("随手便签"));
    addTab(scrolled(new RemindersView(store, this)), QStringLiteral("待办提醒"));
    addTab(scrolled(preferences()), QStringLiteral("陪伴偏好"));
    // The names go on the scroll areas that addTab received, which is what page() reports and
    // tabFor is matched against.
    widget(0)->setObjectName(notesPage);
    widget(1)->setObjectName(remindersPage);
    widget(2)->setObjectName(settingsPage);
    // "breaks" opens the preferences page; a name that matches no page leaves the first tab
    // current.
    const QString tab = tabFor(initial);
    for (int i = 0; i < count(); ++i) {
        if (widget(i)->objectName() == tab)
            setCurrentIndex(i);
    }

    // m_health is taken before the first sync, so that sync does not schedule a health hint.
    m_health = store->settings().health;
    connect(store, &PetStore::stateChanged, this, &NestLocalView::sync);
    sync();
}

QString NestLocalView::tabFor(const QString &page)
{
    return page == QLatin1String("breaks") ? settingsPage : page;
}

QString NestLocalView::page() const
{
    return currentWidget() ? currentWidget()->objectName() : QString();
}

// Every page scrolls; the page's own widgets are made inside this view, so they read its palette.
QWidget *NestLocalView::scrolled(QWidget *content)
{
    auto *area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *padded = new QWidget(area);
    auto *layout = new QVBoxLayout(padded);
    layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    // The content is reparented into the padded widget; the stretch below keeps short pages at the
    // top.
    content->setParent(padded);
    layout->addWidget(content);
    layout->addStretch(1);
    area->setWidget(padded);
    return area;
}

QWidget *NestLocalView::preferences()
{
    auto *page = new QWidget(this);
    page->setMaximumWidth(640);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(CompanionUi::label(QStringLiteral("按你的节奏，一起陪伴。"), CompanionUi::font(17, QFont::Bold),
                                         m_palette.text(), false, page));

    auto *switches = new QVBoxLayout;
    switches->setSpacing(12);
    // The lambdas capture a QPointer, so they do nothing once the store is gone.
    const QPointer<PetStore> store = m_store;
    // Do-not-disturb is toggled in the store; the checkbox's own state is ignored.
    addToggle(switches, QStringLiteral("免打扰"), [store](bool) {
        if (store)
            store->toggleDND();
    });
    // Turns a field setter into a toggle handler that writes the checkbox state through
    // updateSettings.
    const auto setting = [store](std::function<void(PetSettings &, bool)> write) {
        return [store, write](bool on) {
            if (store)
                store->updateSettings([&](PetSettings &settings) { write(settings, on); });
        };
    };
    addToggle(switches, QStringLiteral("自动散步"), setting([](PetSettings &s, bool on) { s.wander = on; }));
    addToggle(switches, QStringLiteral("空闲时自由活动"), setting([](PetSettings &s, bool on) { s.idleBehavior = on; }));
    addToggle(switches, QStringLiteral("只在屏幕底部散步"), setting([](PetSettings &s, bool on) { s.bottomOnly = on; }));
    addToggle(switches, QStringLiteral("提醒喝水和起身"), setting([](PetSettings &s, bool on) { s.health = on; }));
    layout->addLayout(switches);

    auto *hours = new QVBoxLayout;
    hours->setSpacing(8);
    hours->addWidget(CompanionUi::label(QStringLiteral("健康提醒时间"), CompanionUi::font(13, QFont::DemiBold),
                                        m_palette.text(), false, page));
    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    m_startHour = hourPicker(QStringLiteral("开始"));
    m_endHour = hourPicker(QStringLiteral("结束"));
    for (auto [title, picker] : {std::pair{QStringLiteral("开始"), m_startHour}, std::pair{QStringLiteral("结束"), m_endHour}}) {
        row->addWidget(CompanionUi::label(title, CompanionUi::font(12), m_palette.text(), false, page));
        row->addWidget(picker);
    }
    // activated fires only on a user choice, never on sync's setCurrentIndex; the stored hour
    // comes from the item's data.
    connect(m_startHour, &QComboBox::activated, this, [this, store](int index) {
        if (store)
            store->updateSettings([&](PetSettings &s) { s.healthStartHour = m_startHour->itemData(index).toLongLong(); });
    });
    connect(m_endHour, &QComboBox::activated, this, [this, store](int index) {
        if (store)
            store->updateSettings([&](PetSettings &s) { s.healthEndHour = m_endHour->itemData(index).toLongLong(); });
    });
    row->addStretch(1);
    hours->addLayout(row);
    layout->addLayout(hours);

    layout->addWidget(divider(m_palette, page));
    layout->addWidget(new BreakReminderSettingsView(m_store, page));
    layout->addWidget(divider(m_palette, page));
    m_speech = new NestSpeechSettingsView(m_store, page);
    layout->addWidget(m_speech);
    layout->addWidget(divider(m_palette, page));
    addToggle(layout, QStringLiteral("帮助改善 Velko（基础使用统计）"),
              setting([](PetSettings &s, bool on) { s.telemetry = on; }));
    const QColor secondary = withOpacity(m_palette.text(), 0.62);
    layout->addWidget(CompanionUi::label(
        QStringLiteral("仅统计启动、陪伴时长、动作、换装和免打扰使用；不采集便签、待办、屏幕或其他应用内容。本地体验版暂停上传。"),
        CompanionUi::font(11), secondary, true, page));
    layout->addWidget(divider(m_palette, page));
    layout->addWidget(CompanionUi::label(
        QStringLiteral("便签和待办仅保存在当前账号的这台 Mac，内容不会上传。合盖后到期的事项会在唤醒时显示。"),
        CompanionUi::font(11), secondary, true, page));
    auto *import = new QPushButton(QStringLiteral("导入旧版这台 Mac 的便签与提醒"), page);
    connect(import, &QPushButton::clicked, this, &NestLocalView::importLegacy);
    m_import = import;
    auto *importRow = new QHBoxLayout;
    importRow->addWidget(import);
    importRow->addStretch(1);
    layout->addLayout(importRow);
    return page;
}

QCheckBox *NestLocalView::addToggle(QLayout *layout, const QString &title, std::function<void(bool)> write)
{
    auto *box = new QCheckBox(title, this);
    // clicked fires only on user action, never on setChecked, so sync's updates write nothing
    // back.
    connect(box, &QCheckBox::clicked, this, [write = std::move(write)](bool on) { write(on); });
    // sync finds boxes by their title, so its titles must match these exactly.
    m_toggles << box;
    layout->addWidget(box);
    return box;
}

QComboBox *NestLocalView::hourPicker(const QString &title)
{
    auto *picker = new QComboBox(this);
    picker->setAccessibleName(title);
    for (int hour = 0; hour < 24; ++hour)
        picker->addItem(QString::number(hour) + QStringLiteral(" 点"), hour);
    return picker;
}

QCheckBox *NestLocalView::toggle(const QString &title) const
{
    const auto found = std::find_if(m_toggles.begin(), m_toggles.end(),
                                    [&title](const QCheckBox *box) { return box->text() == title; });
    return found != m_toggles.end() ? *found : nullptr;
}

void NestLocalView::sync()
{
    if (!m_store)
        return;
    const PetSettings &settings = m_store->settings();
    const QList<std::pair<QString, bool>> states{
        {QStringLiteral("免打扰"), settings.dnd},
        {QStringLiteral("自动散步"), settings.wander},
        {QStringLiteral("空闲时自由活动"), settings.idleBehavior},
        {QStringLiteral("只在屏幕底部散步"), settings.bottomOnly},
        {QStringLiteral("提醒喝水和起身"), settings.health},
        {QStringLiteral("帮助改善 Velko（基础使用统计）"), settings.telemetry},
    };
    for (const auto &[title, on] : states) {
        if (QCheckBox *box = toggle(title)) {
            const QSignalBlocker blocker(box);
            box->setChecked(on);
        }
    }
    for (auto [picker, hour] : {std::pair{m_startHour, settings.healthStartHour}, std::pair{m_endHour, settings.healthEndHour}}) {
        const QSignalBlocker blocker(picker);
        // An hour outside 0 to 23 is not found, and index -1 clears the picker.
        picker->setCurrentIndex(picker->findData(int(hour)));
    }
    // A change of the health switch plans the next hint afresh.
    if (settings.health != m_health) {
        m_health = settings.health;
        m_store->scheduleHealth(m_store->clock().now());
    }
}

void NestLocalView::importLegacy()
{
    const Alerts::Alert question{
        Alerts::Style::Informational, QStringLiteral("把旧版本机记录复制到当前账号？"),
        QStringLiteral("只复制这台 Mac 上旧版小窝的便签和待办，不上传，也不删除旧版文件。请确认这些记录属于你。"),
        {QStringLiteral("复制到当前账号"), QStringLiteral("取消")}};
    // Button 0 is the confirm button; any other answer, or a store that is gone, stops the import.
    if (Alerts::run(question) != 0 || !m_store)
        return;
    // The read is capped at legacyMaximumBytes, and a file that cannot be read gives nothing.
    const std::optional<QByteArray> bytes = PrivateFile::read(m_legacyFile, legacyMaximumBytes);
    // An unreadable file and one that cannot be merged get the same warning, and the store is
    // untouched in both cases.
    if (!bytes || !merge(*bytes)) {
        Alerts::run(Alerts::Alert{Alerts::Style::Warning, QStringLiteral("没有读取到可导入的旧版记录"),
                                  QStringLiteral("原文件已保留，当前记录没有替换。"), {}});
    }
}

bool NestLocalView::merge(const QByteArray &bytes)
{
    LocalState legacy;
    try {
        legacy = LocalState::decode(bytes);
    } catch (const JsonDecodingError &) {
        return false;
    }
    if (!legacy.valid() || !m_store)
        return false;
    const LocalState &current = m_store->state();
    const QList<Note> notes = missing(legacy.notes, current.notes);
    const QList<Reminder> reminders = missing(legacy.reminders, current.reminders);
    // An account holding more than its limits could not read its own records at the next launch.
    LocalState merged = current;
    merged.notes += notes;
    merged.reminders += reminders;
    // The merged state is validated before anything is written, so a merge over the limits changes
    // nothing.
    if (!merged.valid())
        return false;
    m_store->updateState([&notes](LocalState &state) { state.notes += notes; });
    m_store->updateState([&reminders](LocalState &state) { state.reminders += reminders; });
    // Due times are recalculated after the reminders are added, so imported reminders are planned
    // too.
    m_store->recalculateDue(m_store->clock().now());
    // The pinned-notes hook is copied and called only when one is set.
    if (const auto hook = m_store->onPinnedNotesChange)
        hook();
    return true;
}

} // namespace pebbo
