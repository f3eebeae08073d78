/*
 * Builds the home page from the store: a title, the family controls, a card for the selected pet,
 * a play row only when both pets are shown, two quick cards, an action grid and a usage hint.
 * Every widget captures store state at build time. The constructor asks StorePage to follow all
 * changes and then builds once through refresh. Clicks go straight to store methods or to its
 * optional hooks: onPlayTogether, onStopPairPlay and onShowWindow.
 */
#include "companion/home_page.h"

#include "companion/cocoa_button.h"
#include "companion/companion_brand.h"
#include "companion/companion_ui.h"
#include "companion/companion_view.h"
#include "companion/family_controls.h"
#include "companion/portrait_view.h"
#include "companion/soft_button.h"
#include "companion/surface.h"
#include "companion/symbol.h"
#include "store/pet_store.h"
#include "store/telemetry_service.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pebbo {

HomePage::HomePage(PetStore *store, QWidget *parent)
    : StorePage(store, 21, parent)
{
    followAllChanges();
    refresh();
}

void HomePage::build(QVBoxLayout *layout, const NestPalette &palette)
{
    const PetFamily family = store()->family();
    const QString petName = name(family.selected);
    // With both pets shown the subtitle names no pet; otherwise the selected pet's name is
    // inserted into it.
    const QString subtitle = family.display == PetDisplay::both
                                 ? QStringLiteral("工作慢慢来，我们就在这里。")
                                 : QStringLiteral("工作慢慢来，") + petName + QStringLiteral(" 就在这里。");
    layout->addWidget(CompanionView::title(QStringLiteral("今天，也陪你一起。"), subtitle, palette));
    layout->addWidget(new FamilyControls(store(), palette));
    layout->addWidget(petCard(palette));
    if (family.display == PetDisplay::both)
        layout->addWidget(playRow(palette));
    layout->addWidget(quickCards(palette));

    auto *header = new QHBoxLayout;
    header->addWidget(CompanionUi::label(QStringLiteral("和 ") + petName + QStringLiteral(" 玩一会儿"),
                                         CompanionUi::font(15, QFont::DemiBold), palette.text()));
    header->addStretch(1);
    header->addWidget(CompanionUi::label(QStringLiteral("也可以点击桌面上的 ") + petName,
                                         CompanionUi::font(11), withOpacity(palette.text(), 0.72)));
    layout->addLayout(header);
    layout->addWidget(actionGrid(palette));

    auto *hint = new QHBoxLayout;
    hint->setSpacing(7);
    auto *cursor = new SymbolView(QStringLiteral("cursorarrow"), 13);
    cursor->setColor(withOpacity(palette.text(), 0.72));
    hint->addWidget(cursor);
    hint->addWidget(CompanionUi::label(QStringLiteral("拖动可以换位置 · 右键打开菜单 · 菜单栏里也能找到我"),
                                       CompanionUi::font(11), withOpacity(palette.text(), 0.72), true),
                    1);
    layout->addLayout(hint);
}

// The card for family.selected: a 210-pixel portrait placed at (5, 6) inside a fixed 220 by 222
// frame, then a greeting, a description, two tags and one action button.
QWidget *HomePage::petCard(const NestPalette &palette)
{
    const PetID pet = store()->family().selected;
    const QString petName = name(pet);
    auto *card = new Surface(SurfaceStyle{19, SurfaceStyle::cardSurface(0.8), {}, 1});
    card->setObjectName(QStringLiteral("petCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto *frame = new QWidget(card);
    frame->setFixedSize(220, 222);
    auto *portrait = new PortraitView(CompanionBrand::shared().portrait(store()->outfit(pet), pet),
                                      QSize(210, 210), 22, frame);
    portrait->move(5, 6);
    portrait->setAccessibleName(petName + QStringLiteral(" 的写实形象"));
    row->addWidget(frame);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(13);
    texts->addStretch(1);
    QFont greeting = CompanionUi::font(23, QFont::DemiBold);
    texts->addWidget(
        CompanionUi::label(QStringLiteral("你好，我是 ") + petName, greeting, palette.text(), true));
    const QString description = pet == PetID::pebbo
                                    ? QStringLiteral("喜欢趴着，喜欢坐着，\n也喜欢把肚子交给你。")
                                    : QStringLiteral("喜欢玩玩具、伸懒腰，\n也喜欢翻肚皮、扒拉你。");
    // Unlike the shared plain-text helper, this label is rich text so it can set a 150% line
    // height. The description is HTML-escaped first, and its newline becomes a <br>.
    auto *about = new QLabel;
    about->setTextFormat(Qt::RichText);
    about->setText(QStringLiteral("<div style=\"line-height:150%;\">") +
                   description.toHtmlEscaped().replace('\n', "<br>") + QStringLiteral("</div>"));
    about->setFont(CompanionUi::font(13));
    CompanionUi::setLabelColor(about, withOpacity(palette.text(), 0.72));
    texts->addWidget(about);
    auto *tags = new QHBoxLayout;
    tags->setSpacing(6);
    tags->addWidget(CompanionView::tag(
        pet == PetID::pebbo ? QStringLiteral("棕色小卷毛") : QStringLiteral("银白小眉毛"), palette));
    tags->addWidget(CompanionView::tag(QStringLiteral("全程静音"), palette));
    tags->addStretch(1);
    texts->addLayout(tags);
    // The button's text follows hidden at build time, but the click reads hidden again. A hidden
    // pet is brought back and a visibility metric is recorded with 1 and 0; a visible pet gets the
    // belly action.
    const bool hidden = store()->hidden();
    auto *button = new CocoaButton(hidden ? QStringLiteral("让 ") + petName + QStringLiteral(" 出来")
                                          : QStringLiteral("摸摸肚子"));
    button->setObjectName(QStringLiteral("petCardButton"));
    PetStore *petStore = store();
    connect(button, &QAbstractButton::clicked, petStore, [petStore] {
        if (petStore->hidden()) {
            petStore->setHidden(false);
            petStore->telemetry().record(MetricName::visibility, 1, 0);
        } else {
            petStore->perform(PetAction::belly, petStore->family().selected, true);
        }
    });
    texts->addWidget(button, 0, Qt::AlignLeft);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return card;
}

// The row's button text reflects pairPlaying at build time, and the button is disabled while
// do-not-disturb is on; pairPlayStatus fills the text beside it.
QWidget *HomePage::playRow(const NestPalette &palette)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    PetStore *petStore = store();
    const bool playing = petStore->pairPlaying();
    auto *button = new CocoaButton(playing ? QStringLiteral("先歇一会儿") : QStringLiteral("一起玩一会儿"));
    button->setObjectName(QStringLiteral("playButton"));
    button->setEnabled(!petStore->settings().dnd);
    connect(button, &QAbstractButton::clicked, petStore, [petStore] {
        // The hook is chosen by pairPlaying at click time, and an empty hook is skipped, so the
        // button does nothing until the owner installs one.
        const auto &hook = petStore->pairPlaying() ? petStore->onStopPairPlay : petStore->onPlayTogether;
        if (hook)
            hook();
    });
    row->addWidget(button);
    row->addWidget(CompanionUi::label(petStore->pairPlayStatus(), CompanionUi::font(11),
                                      withOpacity(palette.text(), 0.72), true),
                   1);
    return box;
}

QWidget *HomePage::quickCards(const NestPalette &palette)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    PetStore *petStore = store();
    const bool quiet = petStore->settings().dnd;
    auto *quietCard = new ContentButton(SurfaceStyle{13, SurfaceStyle::cardSurface(), {}, 1});
    quietCard->setObjectName(QStringLiteral("quietCard"));
    // smallCard fills quietCard in place; its symbol and text switch on do-not-disturb, and a
    // click toggles it.
    CompanionView::smallCard(
        quiet ? QStringLiteral("moon.fill") : QStringLiteral("moon"), QStringLiteral("免打扰"),
        quiet ? QStringLiteral("已开启 · 安静打盹") : QStringLiteral("点一下，陪你专心"), palette, quietCard);
    quietCard->finishContent();
    connect(quietCard, &QAbstractButton::clicked, petStore, [petStore] { petStore->toggleDND(); });
    row->addWidget(quietCard, 1);

    const qsizetype dueCount = petStore->due().size();
    // Due items take precedence: with 2 due the card reports 2, and only with none due does it
    // report pendingCount.
    const QString text = dueCount > 0
                             ? QString::number(dueCount) + QStringLiteral(" 件事情已到时间")
                             : QString::number(petStore->pendingCount()) + QStringLiteral(" 件事情等你安排");
    auto *remindersCard = new ContentButton(SurfaceStyle{13, SurfaceStyle::cardSurface(), {}, 1});
    remindersCard->setObjectName(QStringLiteral("remindersCard"));
    CompanionView::smallCard(QStringLiteral("checkmark.circle"), QStringLiteral("待办提醒"), text, palette,
                             remindersCard);
    remindersCard->finishContent();
    // Besides selecting the reminders page, the click calls onShowWindow when it is set.
    connect(remindersCard, &QAbstractButton::clicked, petStore, [petStore] {
        petStore->setSelectedPage(QStringLiteral("reminders"));
        if (petStore->onShowWindow)
            petStore->onShowWindow();
    });
    row->addWidget(remindersCard, 1);
    return box;
}

// A three-column grid of every action of the selected pet except sleep, filled row by row: the
// fifth kept action (index 4) goes to row 1, column 1. All three columns stretch equally.
QWidget *HomePage::actionGrid(const NestPalette &)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("actionGrid"));
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(9);
    grid->setHorizontalSpacing(8);
    PetStore *petStore = store();
    int index = 0;
    for (PetAction action : pebbo::actions(petStore->family().selected)) {
        if (action == PetAction::sleep)
            continue;
        auto *button = new SoftButton(title(action), box);
        button->setObjectName(QStringLiteral("action"));
        connect(button, &QAbstractButton::clicked, petStore,
                [petStore, action] { petStore->perform(action, petStore->family().selected, true); });
        grid->addWidget(button, index / 3, index % 3);
        ++index;
    }
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    return box;
}

} // namespace pebbo
