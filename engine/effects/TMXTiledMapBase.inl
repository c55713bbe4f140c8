// Member definitions of detail::TMXTiledMapBase: included by the translation unit of each map
// family, which instantiates it with its own layer class (complete there).
#pragma once

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/base/Log.h"
#include "effects/TMXTiledMapBase.h"
#include "effects/detail/TMXLayerProperties.h"

namespace mica::detail {

template <class Map, class Layer>
Map* TMXTiledMapBase<Map, Layer>::create(const std::string& tmxFile)
{
    return autoreleaseIfInit(new (std::nothrow) Map(), [&](Map* map) { return map->initWithTMXFile(tmxFile); });
}

template <class Map, class Layer>
Map* TMXTiledMapBase<Map, Layer>::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    return autoreleaseIfInit(new (std::nothrow) Map(),
                             [&](Map* map) { return map->initWithXML(tmxString, resourcePath); });
}

template <class Map, class Layer>
bool TMXTiledMapBase<Map, Layer>::initWithTMXFile(const std::string& tmxFile)
{
    setContentSize(Size::ZERO);
    TMXMapInfo* mapInfo = TMXMapInfo::create(tmxFile);
    if (!mapInfo)
        return false;
    buildWithMapInfo(mapInfo);
    return true;
}

template <class Map, class Layer>
bool TMXTiledMapBase<Map, Layer>::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    setContentSize(Size::ZERO);
    TMXMapInfo* mapInfo = TMXMapInfo::createWithXML(tmxString, resourcePath);
    if (!mapInfo)
        return false;
    buildWithMapInfo(mapInfo);
    return true;
}

template <class Map, class Layer>
TMXTilesetInfo* TMXTiledMapBase<Map, Layer>::tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    return tmxTilesetForLayer(layerInfo, mapInfo);
}

template <class Map, class Layer>
Layer* TMXTiledMapBase<Map, Layer>::parseLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!layerInfo->m_tiles)
        return nullptr; // the reader has said why
    TMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
    const char* name = layerInfo->m_name.c_str();
    if (!tileset) {
        const uint32_t* tiles = layerInfo->m_tiles;
        const bool empty = std::all_of(tiles, tiles + layerInfo->getCellCount(), [](uint32_t gid) { return gid == 0; });
        log("TMX: layer '%s' %s, left out", name,
            mapInfo->getTilesets().empty() ? "has no tileset" : empty ? "has no tiles" : "has no tile of any tileset");
        return nullptr;
    }
    if (tileset->m_sourceImage.empty()) {
        log("TMX: layer '%s' uses tileset '%s', which has no image; left out", name, tileset->m_name.c_str());
        return nullptr;
    }
    Layer* layer = Layer::create(tileset, layerInfo, mapInfo);
    if (!layer) {
        log("TMX: layer '%s' left out: tileset image '%s' does not load", name, tileset->m_sourceImage.c_str());
        return nullptr;
    }
    layerInfo->m_ownTiles = false;
    layer->setupTiles();
    return layer;
}

template <class Map, class Layer>
void TMXTiledMapBase<Map, Layer>::buildWithMapInfo(TMXMapInfo* mapInfo)
{
    m_mapSize = mapInfo->getMapSize();
    m_tileSize = mapInfo->getTileSize();
    m_mapOrientation = mapInfo->getOrientation();
    m_objectGroups = mapInfo->getObjectGroups();
    m_properties = mapInfo->getProperties();
    m_tileProperties = mapInfo->getTileProperties();

    int index = 0;
    for (TMXLayerInfo* layerInfo : mapInfo->getLayers()) {
        if (!layerInfo->m_visible)
            continue;
        Layer* child = parseLayer(layerInfo, mapInfo);
        if (!child)
            continue; // no tileset, image or tiles: the layer cannot be drawn
        addChild(child, index, index);
        const Size& childSize = child->getContentSize();
        const Size& current = getContentSize();
        setContentSize(Size(std::max(current.width, childSize.width), std::max(current.height, childSize.height)));
        ++index;
    }
}

template <class Map, class Layer>
Layer* TMXTiledMapBase<Map, Layer>::getLayer(const std::string& layerName) const
{
    for (Node* child : getChildren()) {
        auto* layer = dynamic_cast<Layer*>(child);
        if (layer && layer->getLayerName() == layerName)
            return layer;
    }
    return nullptr;
}

template <class Map, class Layer>
TMXObjectGroup* TMXTiledMapBase<Map, Layer>::getObjectGroup(const std::string& groupName) const
{
    for (TMXObjectGroup* group : m_objectGroups) {
        if (group && group->getGroupName() == groupName)
            return group;
    }
    return nullptr;
}

template <class Map, class Layer>
Value TMXTiledMapBase<Map, Layer>::getProperty(const std::string& propertyName) const
{
    return detail::tmxProperty(m_properties, propertyName);
}

template <class Map, class Layer>
Value TMXTiledMapBase<Map, Layer>::getPropertiesForGID(int gid) const
{
    auto it = m_tileProperties.find(gid);
    return it == m_tileProperties.end() ? Value() : it->second;
}

template <class Map, class Layer>
std::string TMXTiledMapBase<Map, Layer>::getDescription() const
{
    char text[96];
    std::snprintf(text, sizeof text, "<%s | Tag = %d, Layers = %d", Map::kDescriptionName, getTag(),
                  static_cast<int>(getChildrenCount()));
    return text;
}

} // namespace mica::detail
