/*
 * Base of the pages that redraw themselves from the shared store. refresh() empties the page
 * layout and lets the subclass's build() refill it with the palette in force. followDocument()
 * connects only stateChanged to refresh(), while followAllChanges() connects a fixed list of ten
 * store signals.
 */
#include "companion/store_page.h"

#include "companion/companion_ui.h"
#include "store/pet_store.h"

#include <QVBoxLayout>

namespace pebbo {

StorePage::StorePage(PetStore *store, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
}

void StorePage::refresh()
{
    // Clearing comes before the null check, so once the store is destroyed and the QPointer reads
    // null, a refresh leaves the page empty.
    CompanionUi::clear(m_layout);
    if (!m_store)
        return;
    build(m_layout, nestPalette(this));
}

void StorePage::followDocument()
{
    if (m_store)
        connect(m_store, &PetStore::stateChanged, this, &StorePage::refresh);
}

void StorePage::followAllChanges()
{
    if (!m_store)
        return;
    // Each listed signal rebuilds the page on its own, so several changes emitted in a row rebuild
    // it several times.
    const auto signalList = {
        &PetStore::stateChanged,
        &PetStore::outfitsChanged,
        &PetStore::hiddenChanged,
        &PetStore::dueIDsChanged,
        &PetStore::updateMessageChanged,
        &PetStore::applicationUpdateMessageChanged,
        &PetStore::isCheckingApplicationUpdateChanged,
        &PetStore::isCheckingWardrobeChanged,
        &PetStore::pairPlayingChanged,
        &PetStore::pairPlayStatusChanged,
    };
    for (auto signal : signalList)
        connect(m_store, signal, this, &StorePage::refresh);
}

} // namespace pebbo
