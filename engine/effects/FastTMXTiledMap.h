#pragma once

#include <string>

#include "core/base/Value.h"
#include "core/base/Vector.h"
#include "effects/TMXObjectGroup.h"
#include "effects/TMXXMLParser.h"
#include "scene/Node.h"

namespace mica {
namespace experimental {

class TMXLayer;

/**
 * @brief A TMX map whose layers draw from vertex and index buffers, culled to the screen. The same
 * children, lookups and data as `mica::TMXTiledMap`. Main thread only.
 */
class TMXTiledMap : public Node {
public:
    /// Null when the file cannot be read.
    static TMXTiledMap* create(const std::string& tmxFile);
    /// Null for empty text.
    static TMXTiledMap* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);

    TMXLayer* getLayer(const std::string& layerName) const;
    TMXObjectGroup* getObjectGroup(const std::string& groupName) const;
    Value getProperty(const std::string& propertyName) const;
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
    TMXTiledMap() = default;

    void buildWithMapInfo(TMXMapInfo* mapInfo);
    TMXLayer* parseLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    TMXTilesetInfo* tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    Size m_mapSize;
    Size m_tileSize;
    int m_mapOrientation{TMXOrientationOrtho};
    Vector<TMXObjectGroup*> m_objectGroups;
    ValueMap m_properties;
    ValueMapIntKey m_tileProperties;
};

} // namespace experimental
} // namespace mica
