/*
 * A settings widget that reads from and writes to the break reminder in a PetStore. Every control
 * edit goes through `write`, which takes the stored setting or the defaults, changes one field and
 * stores the whole setting back. `sync` redraws all controls from the store once at construction
 * and whenever the store signals a change of state, remaining time or resting. The store is held
 * in a QPointer, so each handler does nothing once the store is gone.
 */
#include "companion/break_reminder_settings_view.h"

#include "companion/companion_ui.h"
#include "companion/stepper.h"
#include "store/pet_store.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pebbo {

BreakReminderSettingsView::BreakReminderSettingsView(PetStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_enabled(new QCheckBox(QStringLiteral("开启摸鱼提醒"), this))
    , m_work(new Stepper(15, 180, 5, this))
    , m_rest(new Stepper(1, 30, 1, this))
    , m_status(new QLabel(this))
    , m_breakButton(new QPushButton(this))
    , m_restart(new QPushButton(QStringLiteral("重新计时"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    auto *heading = new QLabel(QStringLiteral("摸鱼提醒"), this);
    heading->setFont(CompanionUi::font(13, QFont::Bold));
    layout->addWidget(heading);
    layout->addWidget(m_enabled);
    layout->addWidget(m_work);
    layout->addWidget(m_rest);
    m_status->setTextFormat(Qt::PlainText);
    QFont statusFont = CompanionUi::font(13, QFont::Bold);
    statusFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_status->setFont(statusFont);
    layout->addWidget(m_status);
    auto *row = new QHBoxLayout;
    m_breakButton->setDefault(true);
    row->addWidget(m_breakButton);
    row->addWidget(m_restart);
    row->addStretch(1);
    layout->addLayout(row);
    auto *footnote =
        CompanionUi::label(QStringLiteral("按 Velko "
                                          "打开且电脑唤醒的时间计时。合盖、休眠和免打扰期间暂停，不会补弹一串"
                                          "提醒。关闭应用后，下次重新计时。不会读取你正在使用的其他软件。"),
                           CompanionUi::font(12), palette().color(QPalette::PlaceholderText), true, this);
    layout->addWidget(footnote);

    // `clicked` fires only on user action, so `sync` setting the checkbox does not write back into
    // the store.
    connect(m_enabled, &QCheckBox::clicked, this,
            [this](bool on) { write([on](BreakReminderSettings &settings) { settings.enabled = on; }); });
    connect(m_work, &Stepper::stepped, this, [this](qint64 value) {
        write([value](BreakReminderSettings &settings) { settings.workMinutes = value; });
    });
    connect(m_rest, &Stepper::stepped, this, [this](qint64 value) {
        write([value](BreakReminderSettings &settings) { settings.restMinutes = value; });
    });
    // One button both starts a rest and ends it, depending on whether the store is resting now.
    connect(m_breakButton, &QPushButton::clicked, this, [this] {
        if (!m_store)
            return;
        if (m_store->breakResting())
            m_store->finishBreak();
        else
            m_store->startBreak();
    });
    // Restarting also calls finishBreak. The button is hidden while resting (see `sync`), so it
    // acts only during work time.
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->finishBreak();
    });
    // Each of the three store signals leads to a full `sync`.
    for (auto signal :
         {&PetStore::stateChanged, &PetStore::breakRemainingChanged, &PetStore::breakRestingChanged})
        connect(store, signal, this, &BreakReminderSettingsView::sync);
    sync();
}

void BreakReminderSettingsView::write(const std::function<void(BreakReminderSettings &)> &change)
{
    if (!m_store)
        return;
    m_store->updateSettings([&change](PetSettings &settings) {
        // When no setting is stored, the change is applied to the defaults. The first edit
        // therefore stores the whole setting.
        BreakReminderSettings value = settings.breakReminder.value_or(BreakReminderSettings());
        change(value);
        settings.breakReminder = value;
    });
}

QString BreakReminderSettingsView::statusText() const
{
    if (!m_store)
        return {};
    const PetSettings &settings = m_store->settings();
    // Only a stored, disabled setting shows as off. An absent setting counts as the defaults and
    // shows the countdown.
    if (settings.breakReminder && !settings.breakReminder->enabled)
        return QStringLiteral("提醒已关闭");
    // Do-not-disturb is checked after the off state, so a disabled reminder reports being off even
    // during do-not-disturb.
    if (settings.dnd)
        return QStringLiteral("免打扰中，计时暂停");
    const qint64 remaining = m_store->breakRemaining();
    // The remaining value is split by 60 into a quotient and a remainder, so 125 is shown as 2 and
    // 5.
    return (m_store->breakResting() ? QStringLiteral("正在休息，还剩") : QStringLiteral("距离下次摸鱼还有")) +
           QLatin1Char(' ') + QString::number(remaining / 60) + QStringLiteral(" 分 ") +
           QString::number(remaining % 60) + QStringLiteral(" 秒");
}

void BreakReminderSettingsView::sync()
{
    if (!m_store)
        return;
    const BreakReminderSettings settings =
        m_store->settings().breakReminder.value_or(BreakReminderSettings());
    {
        // The blocker silences every checkbox signal while the stored value is applied. The scope
        // ends it right after.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(settings.enabled);
    }
    m_work->present(settings.workMinutes, QStringLiteral("工作 ") + QString::number(settings.workMinutes) +
                                              QStringLiteral(" 分钟后提醒"));
    m_rest->present(settings.restMinutes, QStringLiteral("每次休息 ") +
                                              QString::number(settings.restMinutes) +
                                              QStringLiteral(" 分钟"));
    m_status->setText(statusText());
    const bool resting = m_store->breakResting();
    m_breakButton->setText(resting ? QStringLiteral("休息好了") : QStringLiteral("现在摸鱼"));
    // The restart button is shown only while not resting.
    m_restart->setVisible(!resting);
}

} // namespace pebbo
