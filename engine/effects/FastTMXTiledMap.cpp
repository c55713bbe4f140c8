/*
 * Instantiates the shared tiled-map template for the buffer-drawn map and its layer.
 */
#include "effects/FastTMXTiledMap.h"

#include "effects/FastTMXLayer.h"
#include "effects/TMXTiledMapBase.inl"

namespace mica::detail {
template class TMXTiledMapBase<experimental::TMXTiledMap, experimental::TMXLayer>;
} // namespace mica::detail
