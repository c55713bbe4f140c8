#pragma once

#include <string>

#include "core/base/Value.h"
#include "core/base/Vector.h"
#include "effects/TMXObjectGroup.h"
#include "effects/TMXXMLParser.h"
#include "scene/Node.h"

namespace mica {

/// The tileset a layer's tiles are cut from: the last one whose first GID does not exceed a tile
/// number found in the layer; null when none qualifies. Shared by both tile-map node families.
TMXTilesetInfo* tmxTilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

namespace detail {

/**
 * @brief What both tile-map node families share: one `Layer` child per visible layer (local z
 * order and tag = its index among the visible layers that could be built), plus the map's object
 * groups and properties. A layer whose tileset or image is missing is left out. `Map` is the
 * concrete map class (what `create` returns); the member definitions are in
 * TMXTiledMapBase.inl, instantiated once per family. Main thread only.
 */
template <class Map, class Layer>
class TMXTiledMapBase : public Node {
public:
    /// Null when the file cannot be read.
    static Map* create(const std::string& tmxFile);
    /// Null for empty text.
    static Map* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);

    /// The first layer child of that name, or null.
    Layer* getLayer(const std::string& layerName) const;
    /// The first object group of that name, or null.
    TMXObjectGroup* getObjectGroup(const std::string& groupName) const;
    Value getProperty(const std::string& propertyName) const;
    /// A value holding the tile's property map, or a null value.
    Value getPropertiesForGID(int gid) const;

    const Size& getMapSize() const { return m_mapSize; }
    void setMapSize(const Size& size) { m_mapSize = size; }
    const Size& getTileSize() const { return m_tileSize; }
    void setTileSize(const Size& size) { m_tileSize = size; }
    int getMapOrientation() const { return m_mapOrientation; }
    void setMapOrientation(int orientation) { m_mapOrientation = orientation; }
    const Vector<TMXObjectGroup*>& getObjectGroups() const { return m_objectGroups; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return m_objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { m_objectGroups = groups; }
    const ValueMap& getProperties() const { return m_properties; }
    void setProperties(const ValueMap& properties) { m_properties = properties; }

    std::string getDescription() const override;

protected:
    TMXTiledMapBase() = default;

    void buildWithMapInfo(TMXMapInfo* mapInfo);
    Layer* parseLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    TMXTilesetInfo* tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    Size m_mapSize;
    Size m_tileSize;
    int m_mapOrientation{TMXOrientationOrtho};
    Vector<TMXObjectGroup*> m_objectGroups;
    ValueMap m_properties;
    ValueMapIntKey m_tileProperties;
};

} // namespace detail
} // namespace mica
