#pragma once

// Preconditions that generated bindings test before they reach the engine (the "check=" and
// "ready=" options of the binding table), for arguments the native methods would use unchecked.

#include <string>

#include "actions/Grid.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"
#include "effects/ParticleBatchNode.h"
#include "effects/ParticleSystem.h"
#include "effects/TMXLayer.h"
#include "effects/TileMapAtlas.h"
#include "renderer/TextureAtlas.h"

namespace mica::luab {

/// A script's byte count reaches no further than its own string: past its end the property-list
/// reader would read beyond the text.
inline ValueMap valueMapFromData(FileUtils* files, const std::string& data, int length)
{
    if (length < 0 || static_cast<std::size_t>(length) > data.size()) {
        log("FileUtils: %d bytes asked of property-list data of %zu bytes, not read", length, data.size());
        return {};
    }
    return files->getValueMapFromData(data.data(), length);
}

// --- objects made by "new": usable once their init has run ---

/// A grid has its texture from initWithSize on.
inline bool gridReady(const GridBase* grid) { return grid->getTexture() != nullptr; }

/// A layer has its tileset from initWithTilesetInfo on (setTileSet itself waits for it).
inline bool tmxLayerReady(const TMXLayer* layer) { return layer->getTileSet() != nullptr; }

/// A layer is initialised once: again, its tile sprites would keep indices into the atlas that the
/// second init replaces.
inline bool tmxLayerFirstInit(const TMXLayer* layer, const TMXTilesetInfo* /*tileset*/,
                              const TMXLayerInfo* /*layerInfo*/, const TMXMapInfo* /*mapInfo*/)
{
    return layer->getTileSet() == nullptr;
}

/// The tile array holds columns x rows of the size the layer was made with: a new size must keep
/// that cell count (a zero or fractional width would divide by zero or mis-address the cells).
inline bool tmxLayerSizeKeepsCells(const TMXLayer* layer, const Size& size)
{
    return TMXLayerInfo::cellCount(size) == TMXLayerInfo::cellCount(layer->getLayerSize());
}

/// A tile-map atlas has its quads from initWithTileFile on.
inline bool tileMapAtlasReady(const TileMapAtlas* atlas) { return atlas->getTextureAtlas() != nullptr; }

/// "new" of a layer: an empty batch node, so that what it inherits (children, drawing) has an
/// atlas to work on before the layer's own init.
inline TMXLayer* makeTMXLayer()
{
    auto* layer = new TMXLayer();
    layer->SpriteBatchNode::init();
    return layer;
}

// --- indices into a particle batch node ---

/// A position among the batch node's children.
inline bool particleChildIndexFits(const ParticleBatchNode* node, int index, bool /*cleanup*/)
{
    return index >= 0 && index < node->getChildrenCount();
}

/// A quad of the batch node's atlas.
inline bool particleQuadIndexFits(const ParticleBatchNode* node, int index)
{
    const TextureAtlas* atlas = node->getTextureAtlas();
    return atlas && index >= 0 && index < atlas->getCapacity();
}

/// An insertion point among the quads in use.
inline bool particleInsertIndexFits(const ParticleBatchNode* node, const ParticleSystem* /*system*/, int index)
{
    const TextureAtlas* atlas = node->getTextureAtlas();
    return atlas && index >= 0 && index <= atlas->getTotalQuads();
}

/// A batched system writes its quads from its atlas index on: they must stay inside the atlas.
inline bool particleAtlasIndexFits(const ParticleSystem* system, int index)
{
    const ParticleBatchNode* batch = system->getBatchNode();
    if (!batch)
        return true;
    const TextureAtlas* atlas = batch->getTextureAtlas();
    return atlas && index >= 0 && static_cast<ssize_t>(index) + system->getTotalParticles() <= atlas->getCapacity();
}

/// Systems join a batch node as its children (which reserves their quads), never by this setter
/// alone; nil leaves it.
inline bool particleBatchNodeIsParent(const ParticleSystem* system, const ParticleBatchNode* batch)
{
    if (!batch)
        return true;
    const TextureAtlas* atlas = batch->getTextureAtlas();
    return batch == system->getParent() && atlas && system->getAtlasIndex() >= 0 &&
           static_cast<ssize_t>(system->getAtlasIndex()) + system->getTotalParticles() <= atlas->getCapacity();
}

} // namespace mica::luab
