// The store's use of the wardrobe update service: creation, the cache read at start and the check.
#include "store/pet_store.h"

#include "store/wardrobe_service.h"

namespace pebbo {

void PetStore::createWardrobe(const std::optional<ServiceConfiguration> &configuration)
{
    m_wardrobe = std::make_shared<WardrobeService>(m_root, configuration, m_options.wardrobeTransfer);
}

std::optional<WardrobeManifest> PetStore::readWardrobeCache()
{
    return m_wardrobe->readCache();
}

Task<std::optional<WardrobeManifest>> PetStore::runWardrobeCheck(std::shared_ptr<WardrobeService> wardrobe)
{
    co_return co_await wardrobe->check();
}

} // namespace pebbo
