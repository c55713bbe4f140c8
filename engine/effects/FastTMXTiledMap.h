#pragma once

#include "effects/TMXTiledMapBase.h"

namespace mica {
namespace experimental {

class TMXLayer;

/// A TMX map whose layers draw from vertex and index buffers, culled to the screen. The same
/// children, lookups and data as `mica::TMXTiledMap`.
class TMXTiledMap : public detail::TMXTiledMapBase<TMXTiledMap, TMXLayer> {
public:
    static constexpr const char* kDescriptionName = "FastTMXTiledMap";

protected:
    friend class detail::TMXTiledMapBase<TMXTiledMap, TMXLayer>;
    TMXTiledMap() = default;
};

} // namespace experimental
} // namespace mica
