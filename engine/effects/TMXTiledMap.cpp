/*
 * Picks the one tileset a layer is cut from, and instantiates the shared map template for
 * sprite-batched layers here, where the member bodies of the .inl are visible.
 */
#include "effects/TMXTiledMap.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "effects/TMXLayer.h"
#include "effects/TMXTiledMapBase.inl"

namespace mica {

TMXTilesetInfo* tmxTilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    Vector<TMXTilesetInfo*>& tilesets = mapInfo->getTilesets();
    if (tilesets.empty() || !layerInfo->m_tiles)
        return nullptr;
    const int cells = layerInfo->getCellCount();
    // With first GIDs 1 and 101, a layer holding tiles 5 and 150 gets the second tileset; one
    // holding only 5 gets the first.
    for (long i = tilesets.size() - 1; i >= 0; --i) {
        TMXTilesetInfo* tileset = tilesets.at(i);
        if (!tileset)
            continue;
        for (int cell = 0; cell < cells; ++cell) {
            const uint32_t gid = layerInfo->m_tiles[cell];
            if (gid != 0 && (gid & kTMXFlippedMask) >= tileset->m_firstGid)
                return tileset;
        }
    }
    return nullptr;
}

} // namespace mica

namespace mica::detail {
template class TMXTiledMapBase<TMXTiledMap, TMXLayer>;
} // namespace mica::detail
