#include "effects/TMXTiledMap.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "effects/TMXLayer.h"

namespace mica {

TMXTilesetInfo* tmxTilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    Vector<TMXTilesetInfo*>& tilesets = mapInfo->getTilesets();
    if (tilesets.empty() || !layerInfo->m_tiles)
        return nullptr;
    const int cells = layerInfo->getCellCount();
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

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile)
{
    auto* map = new (std::nothrow) TMXTiledMap();
    if (map && map->initWithTMXFile(tmxFile)) {
        map->autorelease();
        return map;
    }
    delete map;
    return nullptr;
}

TMXTiledMap* TMXTiledMap::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* map = new (std::nothrow) TMXTiledMap();
    if (map && map->initWithXML(tmxString, resourcePath)) {
        map->autorelease();
        return map;
    }
    delete map;
    return nullptr;
}

bool TMXTiledMap::initWithTMXFile(const std::string& tmxFile)
{
    setContentSize(Size::ZERO);
    TMXMapInfo* mapInfo = TMXMapInfo::create(tmxFile);
    if (!mapInfo)
        return false;
    buildWithMapInfo(mapInfo);
    return true;
}

bool TMXTiledMap::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    setContentSize(Size::ZERO);
    TMXMapInfo* mapInfo = TMXMapInfo::createWithXML(tmxString, resourcePath);
    if (!mapInfo)
        return false;
    buildWithMapInfo(mapInfo);
    return true;
}

TMXTilesetInfo* TMXTiledMap::tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    return tmxTilesetForLayer(layerInfo, mapInfo);
}

TMXLayer* TMXTiledMap::parseLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    TMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
    TMXLayer* layer = TMXLayer::create(tileset, layerInfo, mapInfo);
    if (!layer)
        return nullptr;
    layerInfo->m_ownTiles = false;
    layer->setupTiles();
    return layer;
}

void TMXTiledMap::buildWithMapInfo(TMXMapInfo* mapInfo)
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
        TMXLayer* child = parseLayer(layerInfo, mapInfo);
        if (!child)
            continue; // no tileset, image or tiles: the layer cannot be drawn
        addChild(child, index, index);
        const Size& childSize = child->getContentSize();
        const Size& current = getContentSize();
        setContentSize(Size(std::max(current.width, childSize.width), std::max(current.height, childSize.height)));
        ++index;
    }
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const
{
    for (Node* child : getChildren()) {
        auto* layer = dynamic_cast<TMXLayer*>(child);
        if (layer && layer->getLayerName() == layerName)
            return layer;
    }
    return nullptr;
}

TMXObjectGroup* TMXTiledMap::getObjectGroup(const std::string& groupName) const
{
    for (TMXObjectGroup* group : m_objectGroups) {
        if (group && group->getGroupName() == groupName)
            return group;
    }
    return nullptr;
}

Value TMXTiledMap::getProperty(const std::string& propertyName) const
{
    auto it = m_properties.find(propertyName);
    return it == m_properties.end() ? Value() : it->second;
}

Value TMXTiledMap::getPropertiesForGID(int gid) const
{
    auto it = m_tileProperties.find(gid);
    return it == m_tileProperties.end() ? Value() : it->second;
}

std::string TMXTiledMap::getDescription() const
{
    char text[96];
    std::snprintf(text, sizeof text, "<TMXTiledMap | Tag = %d, Layers = %d", getTag(),
                  static_cast<int>(getChildrenCount()));
    return text;
}

} // namespace mica
