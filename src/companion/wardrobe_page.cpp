/*
 * Shows the selected pet's outfits as a two-column grid of clickable tiles, with a status line and
 * a button that checks for new outfits. The page rebuilds itself from the store on every followed
 * change. Choosing a tile calls the store's select(), and the store's change signal then redraws
 * the grid with the new current tile. A wardrobe check starts once on construction and again each
 * time the button is clicked.
 */
#include "companion/wardrobe_page.h"

#include "companion/companion_brand.h"
#include "companion/companion_ui.h"
#include "companion/companion_view.h"
#include "companion/family_controls.h"
#include "companion/portrait_view.h"
#include "companion/soft_button.h"
#include "companion/surface.h"
#include "companion/symbol.h"
#include "store/pet_store.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace pebbo {

namespace {

Task<> runWardrobeCheck(QPointer<PetStore> store)
{
    // Returns at once when given a null store.
    if (!store)
        co_return;
    try {
        // Any exception thrown by the check is caught here and goes no further than this
        // coroutine.
        co_await store->checkWardrobe();
    } catch (...) {
        // The store reports a failed check through its update message.
    }
}

} // namespace

WardrobePage::WardrobePage(PetStore *store, QWidget *parent)
    : StorePage(store, 20, parent)
{
    // The connections are made before the first build and before the check starts, so any signals
    // the check emits already rebuild the page.
    followAllChanges();
    refresh();
    checkWardrobe(store);
}

void WardrobePage::checkWardrobe(PetStore *store)
{
    runWardrobeCheck(store);
}

void WardrobePage::build(QVBoxLayout *layout, const NestPalette &palette)
{
    PetStore *petStore = store();
    // The title, the outfit list and the current outfit all read this one selected pet.
    const PetID pet = petStore->family().selected;
    layout->addWidget(CompanionView::title(
        QStringLiteral("小小衣橱"), QStringLiteral("今天，给 ") + name(pet) + QStringLiteral(" 换个心情。"),
        palette));
    layout->addWidget(new FamilyControls(petStore, palette));

    auto *gridBox = new QWidget;
    gridBox->setObjectName(QStringLiteral("outfitGrid"));
    auto *grid = new QGridLayout(gridBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(14);
    grid->setHorizontalSpacing(8);
    // The current outfit is matched by id, so every outfit sharing that id is shown as current.
    const QString currentID = petStore->outfit(pet).id;
    int index = 0;
    for (const Outfit &outfit : petStore->outfits(pet)) {
        const bool current = outfit.id == currentID;
        auto *tile = new ContentButton(
            SurfaceStyle{14,
                         [current](const NestPalette &p) {
                             // The current tile takes the accent at 16% on dark palettes and 8%
                             // otherwise; other tiles use the card surface. current is captured by
                             // value, so a tile keeps this look until the next rebuild.
                             return current ? withOpacity(p.accent(), p.dark ? 0.16 : 0.08) : p.cardSurface();
                         },
                         {},
                         1});
        tile->setObjectName(QStringLiteral("outfit:") + outfit.id);
        tile->setAccessibleName(outfit.name);
        tile->setProperty("current", current);
        auto *stack = new QVBoxLayout(tile);
        stack->setContentsMargins(16, 16, 16, 16);
        stack->setSpacing(10);
        const Image picture = CompanionBrand::shared().portrait(outfit, pet);
        // The portrait box is 134 px tall and as wide as the image's aspect ratio gives: a 200 x
        // 100 image yields 268 x 134. An image that tests false or has zero height keeps a 134 x
        // 134 box.
        int width = 134;
        if (picture && picture->height() > 0)
            width = qRound(134.0 * picture->width() / picture->height());
        stack->addWidget(new PortraitView(picture, QSize(width, 134), 12, tile), 0, Qt::AlignHCenter);
        auto *caption = new QHBoxLayout;
        caption->addWidget(CompanionUi::label(outfit.name, CompanionUi::font(13, QFont::Medium),
                                              palette.text(), false, tile));
        caption->addStretch(1);
        if (current) {
            auto *check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 15, tile);
            check->setColor(palette.accent());
            check->setObjectName(QStringLiteral("currentMark"));
            caption->addWidget(check);
        }
        stack->addLayout(caption);
        // Called after the portrait, caption and check mark are in place, so all of them pass
        // clicks through to the tile.
        tile->finishContent();
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The pet is read from family().selected at click time, not captured at build time. The
        // store is the context object, so the connection ends when the store is destroyed.
        connect(tile, &QAbstractButton::clicked, petStore,
                [petStore, outfit] { petStore->select(outfit, petStore->family().selected); });
        // Tiles fill two columns row by row: indexes 0 to 3 land at (0,0), (0,1), (1,0) and (1,1).
        grid->addWidget(tile, index / 2, index % 2);
        ++index;
    }
    // Equal stretch keeps both columns the same width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(gridBox);

    auto *status = new QHBoxLayout;
    // The store's update message takes all the spare width to the left of the button and wraps.
    status->addWidget(CompanionUi::label(petStore->updateMessage(), CompanionUi::font(11),
                                         withOpacity(palette.text(), 0.72), true),
                      1);
    auto *check = new SoftButton(QStringLiteral("看看有没有新衣服"));
    check->setObjectName(QStringLiteral("checkWardrobe"));
    check->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The lambda captures the store, not the page. followAllChanges() runs build again on each
    // store change, so this button is made anew each time.
    connect(check, &QAbstractButton::clicked, petStore, [petStore] { checkWardrobe(petStore); });
    status->addWidget(check);
    layout->addLayout(status);
}

} // namespace pebbo
