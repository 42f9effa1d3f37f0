/*
 * Sweeps the primitive map in place, continuing from the iterator erase returns after each
 * removal.
 */
#include "engine/scene/primitive_cache.h"

namespace vr {

void prunePrimitiveCache(PrimitiveCache& cache) {
    for (auto it = cache.begin(); it != cache.end();)
        if (it->second && it->second.use_count() == 1)
            it = cache.erase(it);
        else
            ++it;
}

}  // namespace vr
