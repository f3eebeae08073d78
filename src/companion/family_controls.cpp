/*
 * Builds the family controls: a segmented picker with one segment for each PetDisplay value and,
 * only when both pets are displayed, a row with one chooser for each PetID plus a hint. Every
 * control is built from the store's state at construction. Each click calls the store directly,
 * through chooseDisplay or chooseDog. A later store change appears only when the owning page
 * builds a new FamilyControls.
 */
#include "companion/family_controls.h"

#include "companion/companion_brand.h"
#include "companion/companion_ui.h"
#include "companion/portrait_view.h"
#include "companion/surface.h"
#include "companion/symbol.h"
#include "store/pet_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pebbo {

namespace {

// The segmented display picker: one segment per display choice.
QWidget *displayPicker(PetStore *store, const NestPalette &palette)
{
    // The picker's track is the text colour at 8%, and the segments sit inside it with a 2-pixel
    // inset and gap.
    auto *picker =
        new Surface(SurfaceStyle{8, [](const NestPalette &p) { return withOpacity(p.text(), 0.08); }, {}, 1});
    picker->setAccessibleName(QStringLiteral("谁来陪你"));
    auto *layout = new QHBoxLayout(picker);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    const PetDisplay current = store->family().display;
    for (PetDisplay display : allCases<PetDisplay>()) {
        const bool selected = display == current;
        // Both style colours capture selected at build time: only the current segment gets the
        // card surface and a 12% text colour, while the others are transparent in both.
        auto *segment = new ContentButton(SurfaceStyle{
            6,
            [selected](const NestPalette &p) { return selected ? p.cardSurface() : QColor(Qt::transparent); },
            [selected](const NestPalette &p) {
                return selected ? withOpacity(p.text(), 0.12) : QColor(Qt::transparent);
            },
            1});
        segment->setObjectName(QStringLiteral("display:") + rawValue(display));
        segment->setAccessibleName(title(display));
        segment->setProperty("selected", selected);
        auto *segmentLayout = new QHBoxLayout(segment);
        segmentLayout->setContentsMargins(14, 5, 14, 5);
        auto *label = CompanionUi::label(title(display),
                                         CompanionUi::font(12, selected ? QFont::DemiBold : QFont::Normal),
                                         palette.text(), false, segment);
        label->setAlignment(Qt::AlignCenter);
        segmentLayout->addWidget(label);
        segment->finishContent();
        // The store is the connection's context, so the lambda is dropped if either the store or
        // the segment is destroyed.
        QObject::connect(segment, &QAbstractButton::clicked, store,
                         [store, display] { store->chooseDisplay(display); });
        layout->addWidget(segment);
    }
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return picker;
}

// One chooser for each pet: a 36-pixel portrait of the pet's current outfit, its name, and a check
// mark only when selected. The fill is a 14% accent when selected and the card surface otherwise,
// and a click calls chooseDog for that pet.
QWidget *petChooser(PetStore *store, PetID pet, bool selected, const NestPalette &palette)
{
    auto *button =
        new ContentButton(SurfaceStyle{12,
                                       [selected](const NestPalette &p) {
                                           return selected ? withOpacity(p.accent(), 0.14) : p.cardSurface();
                                       },
                                       {},
                                       1});
    button->setObjectName(QStringLiteral("chooser:") + rawValue(pet));
    button->setAccessibleName(name(pet));
    button->setProperty("selected", selected);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(6);
    // CompanionBrand's portrait always returns a picture, falling back to the pet's art when no
    // portrait exists.
    layout->addWidget(new PortraitView(CompanionBrand::shared().portrait(store->outfit(pet), pet),
                                       QSize(36, 36), 0, button));
    layout->addWidget(CompanionUi::label(name(pet), CompanionUi::font(12), palette.text(), false, button));
    if (selected) {
        auto *check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 14, button);
        check->setColor(palette.accent());
        check->setObjectName(QStringLiteral("selectedMark"));
        layout->addWidget(check);
    }
    button->finishContent();
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(button, &QAbstractButton::clicked, store, [store, pet] { store->chooseDog(pet); });
    return button;
}

} // namespace

FamilyControls::FamilyControls(PetStore *store, const NestPalette &palette, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(displayPicker(store, palette), 0, Qt::AlignLeft);
    const PetFamily family = store->family();
    // With a single pet displayed, the control ends after the picker and there is no chooser row.
    if (family.display != PetDisplay::both)
        return;
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    for (PetID pet : allCases<PetID>())
        row->addWidget(petChooser(store, pet, pet == family.selected, palette));
    row->addStretch(1);
    row->addWidget(CompanionUi::label(QStringLiteral("分别换衣服、点动作"), CompanionUi::font(11),
                                      withOpacity(palette.text(), 0.72)));
    layout->addLayout(row);
}

} // namespace pebbo
