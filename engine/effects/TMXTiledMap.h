#pragma once

#include "effects/TMXTiledMapBase.h"

namespace mica {

class TMXLayer;

/// A TMX map drawn through one sprite-batched `TMXLayer` per layer.
class TMXTiledMap : public detail::TMXTiledMapBase<TMXTiledMap, TMXLayer> {
public:
    static constexpr const char* kDescriptionName = "TMXTiledMap";

protected:
    friend class detail::TMXTiledMapBase<TMXTiledMap, TMXLayer>;
    TMXTiledMap() = default;
};

} // namespace mica
