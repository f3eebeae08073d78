// The store's use of the wardrobe update service: creation, the cache read at start and the check.
#include "store/pet_store.h"

#if __has_include("store/wardrobe_service.h")
#include "store/wardrobe_service.h"
#define PEBBO_HAS_WARDROBE_SERVICE 1
#else
// Until the wardrobe update service is part of the tree the store has no downloadable outfits.
namespace pebbo {
class WardrobeService {};
} // namespace pebbo
#endif

namespace pebbo {

void PetStore::createWardrobe(const std::optional<ServiceConfiguration> &configuration)
{
#ifdef PEBBO_HAS_WARDROBE_SERVICE
    m_wardrobe = std::make_shared<WardrobeService>(m_root, configuration);
#else
    Q_UNUSED(configuration);
    m_wardrobe = std::make_shared<WardrobeService>();
#endif
}

std::optional<WardrobeManifest> PetStore::readWardrobeCache()
{
#ifdef PEBBO_HAS_WARDROBE_SERVICE
    return m_wardrobe->readCache();
#else
    return std::nullopt;
#endif
}

Task<std::optional<WardrobeManifest>> PetStore::runWardrobeCheck(std::shared_ptr<WardrobeService> wardrobe)
{
#ifdef PEBBO_HAS_WARDROBE_SERVICE
    co_return co_await wardrobe->check();
#else
    Q_UNUSED(wardrobe);
    co_return std::nullopt;
#endif
}

} // namespace pebbo
