/*
 * Builds the settings page from six cards and keeps their controls in step with the store. Each
 * control writes its own setting through store->updateSettings or through a store operation. The
 * store's stateChanged and four update and checking signals call sync(), which writes current
 * values back into labels, sliders, pickers, steppers and checkboxes. Checkboxes are found again
 * by their label text through m_toggles, so the labels given to addToggle and the labels in sync's
 * table must match exactly. sync also rebuilds the family controls each time it runs.
 */
#include "companion/settings_page.h"

#include "companion/cocoa_button.h"
#include "companion/companion_ui.h"
#include "companion/companion_view.h"
#include "companion/family_controls.h"
#include "companion/soft_button.h"
#include "companion/stepper.h"
#include "companion/wardrobe_page.h"
#include "store/pet_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace pebbo {

namespace {

// Draws a one-pixel rule in the text colour at 15% opacity. Auto-fill is needed so the Window
// colour actually paints.
QWidget *divider(const NestPalette &palette)
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, withOpacity(palette.text(), 0.15));
    line->setPalette(colours);
    return line;
}

// Lists 24 items, "00:00" to "23:00", so each item's index equals its hour. The activated handlers
// and sync's setCurrentIndex both rely on that equality.
QComboBox *hourPicker(const QString &label)
{
    auto *picker = new QComboBox;
    picker->setAccessibleName(label);
    for (int hour = 0; hour < 24; ++hour)
        picker->addItem(QString::asprintf("%02d:00", hour), hour);
    picker->setFixedWidth(90);
    return picker;
}

} // namespace

SettingsPage::SettingsPage(PetStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_palette(nestPalette(parent))
{
    // Controls take the palette's ink so that they stay legible on a dark page.
    QPalette colours = palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(role, m_palette.text());
    colours.setColor(QPalette::Base, m_palette.cardSurface());
    colours.setColor(QPalette::Button, m_palette.cardSurface());
    colours.setColor(QPalette::Highlight, m_palette.accent());
    colours.setColor(QPalette::HighlightedText, m_palette.dark ? QColor(Qt::black) : QColor(Qt::white));
    setPalette(colours);
    setFont(CompanionUi::font(12));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(CompanionView::title(QStringLiteral("按你的节奏陪伴"),
                                           QStringLiteral("少一点打扰，多一点刚刚好。"), m_palette));
    layout->addWidget(versionCard());
    layout->addWidget(helpCard());
    layout->addWidget(companionCard());
    layout->addWidget(healthCard());
    layout->addWidget(recordsCard());
    layout->addWidget(telemetryCard());

    // Any of these five signals means something sync shows may have changed.
    const auto signalList = {
        &PetStore::stateChanged, &PetStore::updateMessageChanged, &PetStore::applicationUpdateMessageChanged,
        &PetStore::isCheckingApplicationUpdateChanged, &PetStore::isCheckingWardrobeChanged};
    for (auto signal : signalList)
        connect(store, signal, this, &SettingsPage::sync);
    // Fills every control once, before any signal has fired.
    sync();
}

// Makes a secondary line at 72% of the text colour.
QLabel *SettingsPage::note(const QString &text)
{
    return CompanionUi::label(text, CompanionUi::font(11), withOpacity(m_palette.text(), 0.72), true);
}

// Does a linear search by visible text and returns the first match. It returns nullptr when no
// checkbox has that label, for example "基础使用统计" in local preview, where that checkbox is never
// created.
QCheckBox *SettingsPage::toggle(const QString &label) const
{
    for (QCheckBox *box : m_toggles) {
        if (box->text() == label)
            return box;
    }
    return nullptr;
}

// Listens to clicked, which Qt emits only for user interaction, so sync's setChecked never writes
// the setting back. The write function receives the new checked state and changes one field inside
// updateSettings.
QCheckBox *SettingsPage::addToggle(QVBoxLayout *layout, const QString &label,
                                   std::function<void(PetSettings &, bool)> write)
{
    auto *box = new QCheckBox(label);
    QPointer<PetStore> store = m_store;
    connect(box, &QCheckBox::clicked, this, [store, write](bool on) {
        if (store)
            store->updateSettings([&](PetSettings &settings) { write(settings, on); });
    });
    // Registers the box so that toggle() and sync can find it by its label.
    m_toggles << box;
    layout->addWidget(box);
    return box;
}

QWidget *SettingsPage::versionCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *card = CompanionView::settingCard(QStringLiteral("版本与更新"), m_palette, &content);
    auto *row = new QHBoxLayout;
    // The text is left empty here; sync fills it with the decoration's name and the version.
    m_nameLine =
        CompanionUi::label(QString(), CompanionUi::font(14, QFont::DemiBold), m_palette.text(), true);
    row->addWidget(m_nameLine, 1);
    m_appUpdate = new CocoaButton(QStringLiteral("检查应用更新"));
    QPointer<PetStore> store = m_store;
    connect(m_appUpdate, &QAbstractButton::clicked, this, [store] {
        // onCheckApplicationUpdate is a callable member that may be unset, so it is tested before
        // the call.
        if (store && store->onCheckApplicationUpdate)
            store->onCheckApplicationUpdate();
    });
    row->addWidget(m_appUpdate);
    content->addLayout(row);
    m_appUpdateMessage = note(QString());
    content->addWidget(m_appUpdateMessage);
    content->addWidget(divider(m_palette));
    auto *wardrobeRow = new QHBoxLayout;
    m_updateMessage = note(QString());
    wardrobeRow->addWidget(m_updateMessage, 1);
    m_wardrobeCheck = new SoftButton(QStringLiteral("检查衣橱更新"));
    m_wardrobeCheck->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_wardrobeCheck, &QAbstractButton::clicked, this, [store] {
        if (store)
            WardrobePage::checkWardrobe(store);
    });
    wardrobeRow->addWidget(m_wardrobeCheck);
    content->addLayout(wardrobeRow);
    content->addWidget(
        note(QStringLiteral("应用更新会下载新版本并提示重新打开；衣服素材更新后可直接换上。")));
    return card;
}

QWidget *SettingsPage::helpCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *card = CompanionView::settingCard(QStringLiteral("找到你的小窝"), m_palette, &content);
    content->addWidget(note(QStringLiteral(
        "可以从 Dock 图标打开小窝，也可以保留在 Dock 中。关闭小窝窗口后，Pebbo 会继续陪你。")));
    content->addWidget(
        note(QStringLiteral("系统小组件暂未就绪。目前可以从 Dock "
                            "图标或菜单栏爪印打开小窝；小组件会在后续可用版本中随应用一起更新。")));
    return card;
}

QWidget *SettingsPage::companionCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *card = CompanionView::settingCard(QStringLiteral("桌面上的伙伴"), m_palette, &content);
    QPointer<PetStore> store = m_store;
    // An empty holder whose contents sync replaces on every run.
    m_familyBox = new QWidget;
    auto *familyLayout = new QVBoxLayout(m_familyBox);
    familyLayout->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_familyBox);

    auto *sizeRow = new QHBoxLayout;
    m_sizeLabel = CompanionUi::label(QString(), font(), m_palette.text());
    m_sizeLabel->setFixedWidth(65);
    sizeRow->addWidget(m_sizeLabel);
    m_sizeSlider = new QSlider(Qt::Horizontal);
    // Slider steps are tens: the range 11–26 maps to sizes 110–260. For example, step 18 sets 180
    // for the currently selected pet.
    m_sizeSlider->setRange(11, 26);
    m_sizeSlider->setAccessibleName(QStringLiteral("大小"));
    connect(m_sizeSlider, &QSlider::valueChanged, this, [store](int steps) {
        if (store)
            store->setSize(steps * 10.0, store->family().selected);
    });
    sizeRow->addWidget(m_sizeSlider, 1);
    m_sizeValue = CompanionUi::label(QString(), CompanionUi::monospacedFont(12), m_palette.text());
    m_sizeValue->setFixedWidth(34);
    m_sizeValue->setAlignment(Qt::AlignCenter);
    sizeRow->addWidget(m_sizeValue);
    content->addLayout(sizeRow);

    addToggle(content, QStringLiteral("自动散步"), [](PetSettings &s, bool on) { s.wander = on; });
    addToggle(content, QStringLiteral("散步时偶尔跑一小圈"), [](PetSettings &s, bool on) { s.running = on; });
    addToggle(content, QStringLiteral("空闲时做小动作"),
              [](PetSettings &s, bool on) { s.idleBehavior = on; });
    addToggle(content, QStringLiteral("两只在空闲时偶尔一起玩"),
              [](PetSettings &s, bool on) { s.pairPlay = on; });
    content->addWidget(note(QStringLiteral(
        "两只都在桌面、关闭免打扰时，会偶尔互相邀请、追着跑、打个招呼。也可以从主页随时邀请。")));
    addToggle(content, QStringLiteral("活动限制在屏幕底部"),
              [](PetSettings &s, bool on) { s.bottomOnly = on; });

    // Shown only when bottomOnly is set; sync switches its visibility.
    m_wanderRow = new QWidget;
    auto *wanderLayout = new QHBoxLayout(m_wanderRow);
    wanderLayout->setContentsMargins(0, 0, 0, 0);
    wanderLayout->addWidget(CompanionUi::label(QStringLiteral("散步范围"), font(), m_palette.text()));
    m_wanderSlider = new QSlider(Qt::Horizontal);
    // Each step is 50, so 5–24 covers widths 250–1200. For example, step 10 writes 500.
    m_wanderSlider->setRange(5, 24);
    m_wanderSlider->setAccessibleName(QStringLiteral("散步范围"));
    connect(m_wanderSlider, &QSlider::valueChanged, this, [store](int steps) {
        if (store)
            store->updateSettings([steps](PetSettings &settings) { settings.wanderWidth = steps * 50.0; });
    });
    wanderLayout->addWidget(m_wanderSlider, 1);
    m_wanderValue = CompanionUi::label(QString(), CompanionUi::monospacedFont(12), m_palette.text());
    m_wanderValue->setFixedWidth(40);
    m_wanderValue->setAlignment(Qt::AlignCenter);
    wanderLayout->addWidget(m_wanderValue);
    content->addWidget(m_wanderRow);
    m_wanderNote = note(QString());
    content->addWidget(m_wanderNote);

    // Quiet mode goes through the store's operation, which does more than flip the setting.
    auto *quiet = new QCheckBox(QStringLiteral("免打扰"));
    // Registered in m_toggles like the others so sync can show the dnd state, but a click calls
    // toggleDND instead of writing a field.
    connect(quiet, &QCheckBox::clicked, this, [store] {
        if (store)
            store->toggleDND();
    });
    m_toggles << quiet;
    content->addWidget(quiet);
    content->addWidget(
        note(QStringLiteral("免打扰时每轮打盹12分钟、安静趴3分钟；事项到期只显示头顶的感叹号。")));
    return card;
}

QWidget *SettingsPage::healthCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *card = CompanionView::settingCard(QStringLiteral("喝水和起身"), m_palette, &content);
    QPointer<PetStore> store = m_store;
    addToggle(content, QStringLiteral("温柔提醒我休息一下"), [](PetSettings &s, bool on) { s.health = on; });
    auto *hours = new QHBoxLayout;
    hours->addWidget(CompanionUi::label(QStringLiteral("提醒时段"), font(), m_palette.text()));
    m_startHour = hourPicker(QStringLiteral("开始"));
    m_endHour = hourPicker(QStringLiteral("结束"));
    // activated passes the item index, which equals the hour. It fires only on user choice, not on
    // sync's setCurrentIndex.
    connect(m_startHour, &QComboBox::activated, this, [store](int hour) {
        if (store)
            store->updateSettings([hour](PetSettings &settings) { settings.healthStartHour = hour; });
    });
    connect(m_endHour, &QComboBox::activated, this, [store](int hour) {
        if (store)
            store->updateSettings([hour](PetSettings &settings) { settings.healthEndHour = hour; });
    });
    hours->addWidget(m_startHour);
    hours->addWidget(CompanionUi::label(QStringLiteral("至"), font(), m_palette.text()));
    hours->addWidget(m_endHour);
    hours->addStretch(1);
    content->addLayout(hours);
    m_minStepper = new Stepper(5, 180, 5);
    // Each stepped value goes straight into the setting; sync then presents the stored value with
    // its label.
    connect(m_minStepper, &Stepper::stepped, this, [store](qint64 value) {
        if (store)
            store->updateSettings([value](PetSettings &settings) { settings.minHealthMinutes = value; });
    });
    content->addWidget(m_minStepper);
    m_maxStepper = new Stepper(5, 240, 5);
    connect(m_maxStepper, &Stepper::stepped, this, [store](qint64 value) {
        if (store)
            store->updateSettings([value](PetSettings &settings) { settings.maxHealthMinutes = value; });
    });
    content->addWidget(m_maxStepper);
    content->addWidget(note(QStringLiteral("在间隔范围内不定时出现，不发声；免打扰和睡眠期间暂停。")));
    return card;
}

QWidget *SettingsPage::recordsCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *card = CompanionView::settingCard(QStringLiteral("本地记录"), m_palette, &content);
    content->addWidget(
        CompanionUi::label(QStringLiteral("便签、待办和提醒只存在这台 Mac，不上传内容或相关使用记录。"),
                           CompanionUi::font(12), withOpacity(m_palette.text(), 0.72), true));
    auto *row = new QHBoxLayout;
    QPointer<PetStore> store = m_store;
    auto *exportButton = new SoftButton(QStringLiteral("导出备份"));
    connect(exportButton, &QAbstractButton::clicked, this, [store] {
        if (store)
            store->exportBackup();
    });
    auto *importButton = new SoftButton(QStringLiteral("恢复备份"));
    connect(importButton, &QAbstractButton::clicked, this, [store] {
        if (store)
            store->importBackup();
    });
    row->addWidget(exportButton);
    row->addWidget(importButton);
    content->addLayout(row);
    return card;
}

QWidget *SettingsPage::telemetryCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *card = CompanionView::settingCard(QStringLiteral("帮助 Pebbo 变得更好"), m_palette, &content);
    // Read once when the card is built: in preview there is no statistics checkbox and no note
    // about turning it off.
    const bool preview = m_store->localPreview();
    if (preview) {
        content->addWidget(CompanionUi::label(QStringLiteral("本地体验期间暂停使用统计。"),
                                              CompanionUi::font(12), withOpacity(m_palette.text(), 0.72),
                                              true));
    } else {
        addToggle(content, QStringLiteral("基础使用统计"), [](PetSettings &s, bool on) { s.telemetry = on; });
    }
    content->addWidget(note(QStringLiteral("仅记录 Pebbo "
                                           "的运行时长、动作互动、衣橱切换、免打扰状态和版本信息，用于改进桌"
                                           "宠。不会收集便签、待办、屏幕、输入或其他应用的活动。")));
    if (!preview)
        content->addWidget(note(QStringLiteral("关闭后停止上传，并清除本机待发送的统计。")));
    return card;
}

void SettingsPage::sync()
{
    // Does nothing once the store is gone, since every line below reads from it.
    if (!m_store)
        return;
    PetStore &store = *m_store;
    const PetSettings &settings = store.settings();
    // The version suffix gets " 本地体验" appended in local preview.
    const QString version = QStringLiteral(" · ") + QLatin1String(CompanionView::version) +
                            (store.localPreview() ? QStringLiteral(" 本地体验") : QString());
    m_nameLine->setText(store.decoration().name + version);
    m_appUpdate->setText(store.isCheckingApplicationUpdate() ? QStringLiteral("正在检查…")
                                                             : QStringLiteral("检查应用更新"));
    m_appUpdate->setEnabled(!store.isCheckingApplicationUpdate());
    // The button text changes between two lengths, so the layout is asked to size it again.
    m_appUpdate->updateGeometry();
    m_appUpdateMessage->setText(store.applicationUpdateMessage());
    // The message line is hidden while empty, so it takes no space.
    m_appUpdateMessage->setVisible(!store.applicationUpdateMessage().isEmpty());
    m_updateMessage->setText(store.updateMessage());
    m_wardrobeCheck->setText(store.isCheckingWardrobe() ? QStringLiteral("正在检查…")
                                                        : QStringLiteral("检查衣橱更新"));
    m_wardrobeCheck->setEnabled(!store.isCheckingWardrobe());

    // Throws away the old FamilyControls and builds a new one, so it reflects the current family
    // on every sync.
    CompanionUi::clear(m_familyBox->layout());
    m_familyBox->layout()->addWidget(new FamilyControls(m_store, m_palette, m_familyBox));

    const PetID pet = store.family().selected;
    // Size is read for the selected pet, the same pet the slider handler writes to.
    const double size = store.settings(pet).size;
    m_sizeLabel->setText(name(pet) + QStringLiteral(" 大小"));
    {
        const QSignalBlocker blocker(m_sizeSlider);
        // Blocked so that setting the slider does not emit valueChanged and write the size back.
        // Rounding maps size 175 to lround(17.5) = 18, while the label below still shows 175.
        m_sizeSlider->setValue(int(std::lround(size / 10)));
    }
    m_sizeValue->setText(QString::number(qint64(size)));

    // running and pairPlay are optional, and an unset value shows as on. Each label must match the
    // text given to addToggle, or that box is silently skipped.
    const std::pair<const char *, bool> toggles[] = {
        {"自动散步", settings.wander},
        {"散步时偶尔跑一小圈", settings.running.value_or(true)},
        {"空闲时做小动作", settings.idleBehavior},
        {"两只在空闲时偶尔一起玩", settings.pairPlay.value_or(true)},
        {"活动限制在屏幕底部", settings.bottomOnly},
        {"免打扰", settings.dnd},
        {"温柔提醒我休息一下", settings.health},
        {"基础使用统计", settings.telemetry},
    };
    for (const auto &[label, on] : toggles) {
        // toggle() returns nullptr for a label with no checkbox, and those entries are skipped.
        if (QCheckBox *box = toggle(QString::fromUtf8(label))) {
            const QSignalBlocker blocker(box);
            box->setChecked(on);
        }
    }
    m_wanderRow->setVisible(settings.bottomOnly);
    {
        const QSignalBlocker blocker(m_wanderSlider);
        // Width 625 becomes slider step 13 (12.5 rounded), while the value label shows 625.
        m_wanderSlider->setValue(int(std::lround(settings.wanderWidth / 50)));
    }
    m_wanderValue->setText(QString::number(qint64(settings.wanderWidth)));
    m_wanderNote->setText(
        settings.bottomOnly
            ? QStringLiteral("在屏幕底部散步。")
            : QStringLiteral("可以在当前屏幕内上下、左右和斜向走动；也能在主页点击跑一小圈。"));
    {
        // Both pickers are blocked for the write-back, and each index is the hour, as set up in
        // hourPicker.
        const QSignalBlocker start(m_startHour);
        const QSignalBlocker end(m_endHour);
        m_startHour->setCurrentIndex(int(settings.healthStartHour));
        m_endHour->setCurrentIndex(int(settings.healthEndHour));
    }
    m_minStepper->present(settings.minHealthMinutes, QStringLiteral("最短间隔：") +
                                                         QString::number(settings.minHealthMinutes) +
                                                         QStringLiteral(" 分钟"));
    // The label shows the larger of max and min, while the stepper gets the raw max. With min 60
    // and max 30 it reads "最长间隔：60 分钟" but holds 30.
    m_maxStepper->present(
        settings.maxHealthMinutes,
        QStringLiteral("最长间隔：") +
            QString::number(std::max(settings.maxHealthMinutes, settings.minHealthMinutes)) +
            QStringLiteral(" 分钟"));
}

} // namespace pebbo
