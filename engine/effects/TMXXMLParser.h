#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/base/Ref.h"
#include "core/base/Value.h"
#include "core/base/Vector.h"
#include "core/files/SAXParser.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "effects/TMXObjectGroup.h"

namespace mica {

/// Flag bits of a tile GID; the low 29 bits number the tile across the map's tilesets.
enum TMXTileFlags_ : uint32_t {
    kTMXTileHorizontalFlag = 0x80000000,
    kTMXTileVerticalFlag = 0x40000000,
    kTMXTileDiagonalFlag = 0x20000000,
    kTMXFlipedAll = kTMXTileHorizontalFlag | kTMXTileVerticalFlag | kTMXTileDiagonalFlag,
    kTMXFlippedMask = ~kTMXFlipedAll,
};
using TMXTileFlags = TMXTileFlags_;

class Sprite;
class Vec2;

/// Turns and flips a tile sprite as its GID's flag bits say; a diagonal flip centres the sprite
/// on the tile whose corner is at `tilePosition`. Shared by both tile-layer families.
void tmxApplyTileFlags(Sprite* sprite, uint32_t gid, const Vec2& tilePosition);

/// The tile number and flip flags a script's setTileGID asks for: flag bits given with the GID
/// count as flags, and only flag bits are taken from `flags`. Shared by both tile-layer families.
inline void tmxSplitGID(uint32_t gid, uint32_t flags, uint32_t* tile, TMXTileFlags* tileFlags)
{
    *tile = gid & kTMXFlippedMask;
    *tileFlags = static_cast<TMXTileFlags>((gid | flags) & kTMXFlipedAll);
}

class TMXTilesetInfo;

/// Says in one log line how many of a layer's tiles lie past the last tile of its tileset (they
/// are not drawn). Shared by both tile-layer families.
void tmxReportTilesPastTileset(const std::string& layerName, const uint32_t* tiles, int cells,
                               const TMXTilesetInfo* tileset);

enum {
    TMXLayerAttribNone = 1 << 0,
    TMXLayerAttribBase64 = 1 << 1,
    TMXLayerAttribGzip = 1 << 2,
    TMXLayerAttribZlib = 1 << 3,
};

enum {
    TMXPropertyNone,
    TMXPropertyMap,
    TMXPropertyLayer,
    TMXPropertyObjectGroup,
    TMXPropertyObject,
    TMXPropertyTile,
};

enum {
    TMXOrientationOrtho = 0,
    TMXOrientationHex = 1,
    TMXOrientationIso = 2,
    TMXOrientationStaggered = 3,
};

/**
 * @brief One layer of a TMX map: its name, size, GIDs (row by row from the top, malloc'd) and
 * display attributes.
 *
 * The tile array is either null (no usable data) or exactly columns x rows GIDs: short data is
 * zero-filled by the reader. While `m_ownTiles` is true the record frees it.
 */
class TMXLayerInfo : public Ref {
public:
    /// Layers larger than `maxCells()` cells get no tile array; the setting can raise the cap up
    /// to `kMaxCells`. Each cell costs the layer node about 100 bytes or more.
    static constexpr int kMaxCells = 1 << 24;
    static constexpr int kDefaultMaxCells = 1 << 20;
    static constexpr const char* kMaxCellsSetting = "tmx.max_layer_cells";
    static int maxCells();

    ~TMXLayerInfo() override;

    ValueMap& getProperties() { return m_properties; }
    void setProperties(ValueMap properties) { m_properties = std::move(properties); }

    /// columns x rows, or 0 when either is not a positive whole number or the layer is too large.
    int getCellCount() const { return cellCount(m_layerSize); }
    static int cellCount(const Size& layerSize);

    ValueMap m_properties;
    std::string m_name;
    Size m_layerSize;
    uint32_t* m_tiles{nullptr};
    bool m_visible{true};
    unsigned char m_opacity{255};
    bool m_ownTiles{true};
    Vec2 m_offset;
};

/// A tileset: first GID, tile geometry in pixels and the path of its image.
class TMXTilesetInfo : public Ref {
public:
    /// The pixel rectangle of a tile in the tileset image; flag bits are ignored.
    Rect getRectForGID(uint32_t gid) const;
    /// Whole tiles the image holds (0 while its size is unknown).
    uint32_t getTileCount() const;
    /// Whether the GID's tile number (flag bits ignored) names a tile of this tileset's image.
    bool holdsGID(uint32_t gid) const;

    std::string m_name;
    uint32_t m_firstGid{0};
    Size m_tileSize;
    int m_spacing{0};
    int m_margin{0};
    std::string m_sourceImage;
    Size m_imageSize;
};

/**
 * @brief Reads a TMX map (a file or text) into layer, tileset and object-group records.
 *
 * Maps are outside input: per-layer data is decoded as its own `<data>` element says, external
 * tileset and image paths are resolved against the map's folder and refused when they leave both
 * that folder and the resource folders, external tilesets nest at most `kMaxTilesetDepth` deep,
 * and elements that arrive without the record they belong to are ignored. Main thread only.
 */
class TMXMapInfo : public Ref, public SAXDelegator {
public:
    static constexpr int kMaxTilesetDepth = 4;
    /// Layers that would bring the map's cells past `maxMapCells()` get no tile array.
    static constexpr int kMaxMapCells = 1 << 28;
    static constexpr int kDefaultMaxMapCells = 1 << 21;
    static constexpr const char* kMaxMapCellsSetting = "tmx.max_map_cells";
    static int maxMapCells();
    /// Polygon and polyline points past `maxObjectPoints()` in one map are left out.
    static constexpr int kMaxObjectPoints = 1 << 26;
    static constexpr int kDefaultMaxObjectPoints = 100000;
    static constexpr const char* kMaxObjectPointsSetting = "tmx.max_object_points";
    static int maxObjectPoints();

    static TMXMapInfo* create(const std::string& tmxFile);
    static TMXMapInfo* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    TMXMapInfo();
    ~TMXMapInfo() override;

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
    bool parseXMLFile(const std::string& xmlFilename);
    bool parseXMLString(const std::string& xmlString);

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* text, int length) override;

    int getOrientation() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }
    const Size& getMapSize() const { return m_mapSize; }
    void setMapSize(const Size& size) { m_mapSize = size; }
    const Size& getTileSize() const { return m_tileSize; }
    void setTileSize(const Size& size) { m_tileSize = size; }
    Vector<TMXLayerInfo*>& getLayers() { return m_layers; }
    void setLayers(const Vector<TMXLayerInfo*>& layers) { m_layers = layers; }
    Vector<TMXTilesetInfo*>& getTilesets() { return m_tilesets; }
    void setTilesets(const Vector<TMXTilesetInfo*>& tilesets) { m_tilesets = tilesets; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return m_objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { m_objectGroups = groups; }
    int getParentElement() const { return m_parentElement; }
    void setParentElement(int element) { m_parentElement = element; }
    int getParentGID() const { return m_parentGID; }
    void setParentGID(int gid) { m_parentGID = gid; }
    int getLayerAttribs() const { return m_layerAttribs; }
    void setLayerAttribs(int attribs) { m_layerAttribs = attribs; }
    bool isStoringCharacters() const { return m_storingCharacters; }
    void setStoringCharacters(bool storing) { m_storingCharacters = storing; }
    ValueMap& getProperties() { return m_properties; }
    void setProperties(const ValueMap& properties) { m_properties = properties; }
    const std::string& getTMXFileName() const { return m_TMXFileName; }
    void setTMXFileName(const std::string& fileName) { m_TMXFileName = fileName; }
    const std::string& getCurrentString() const { return m_currentString; }
    void setCurrentString(const std::string& text) { m_currentString = text; }
    ValueMapIntKey& getTileProperties() { return m_tileProperties; }
    void setTileProperties(const ValueMapIntKey& properties) { m_tileProperties = properties; }

private:
    void internalInit(const std::string& tmxFileName, const std::string& resourcePath);
    /// The folder relative paths in the map are read from: the map file's, else the resources.
    std::string mapFolder(bool slashAfterEmptyResources) const;
    // One step per element that starts.
    void startMap(const ValueMap& attributes);
    /// A layer group: its visibility and opacity pass to the layers inside it.
    void startGroup(const ValueMap& attributes);
    void endGroup();
    void startTileset(const ValueMap& attributes);
    void startTile(const ValueMap& attributes);
    void startLayer(const ValueMap& attributes);
    void startObjectGroup(const ValueMap& attributes);
    void startImage(const ValueMap& attributes);
    void startData(const ValueMap& attributes);
    void startObject(const ValueMap& attributes);
    void startProperty(const ValueMap& attributes);
    void readPoints(const ValueMap& attributes, const char* key);
    void decodeTileData();
    /// Leaves the last layer without tiles (the caller has said why).
    void refuseLayer();
    /// Says once per map, in one log line per kind, what the map asks for that is not drawn as
    /// it asks: `what` names it.
    void noteNotDrawn(const char* kind, const std::string& what);
    /// Notes what the finished layer's tiles ask for beyond what the layers draw.
    void checkLayerTiles();

    int m_orientation{TMXOrientationOrtho};
    Size m_mapSize;
    Size m_tileSize;
    Vector<TMXLayerInfo*> m_layers;
    Vector<TMXTilesetInfo*> m_tilesets;
    Vector<TMXObjectGroup*> m_objectGroups;
    int m_parentElement{TMXPropertyNone};
    int m_parentGID{0};
    int m_layerAttribs{0};
    bool m_storingCharacters{false};
    ValueMap m_properties;
    int m_xmlTileIndex{0};
    std::string m_TMXFileName;
    std::string m_resources;
    std::string m_currentString;
    ValueMapIntKey m_tileProperties;
    int m_currentFirstGID{-1};
    bool m_recordFirstGID{true};
    // The encoding of the data element being read; the accumulated attribute bits do not decide it.
    int m_dataAttribs{0};
    int m_tilesetDepth{0};
    // The last layer is left out and a log line has said why.
    bool m_layerRefused{false};
    double m_mapCells{0};
    int m_objectPoints{0};
    bool m_objectPointsReported{false};
    // Open tileset elements, and whether a tileset's own "tile" is open: an image belongs to a
    // tileset only inside it.
    std::vector<bool> m_tilesetElements; // per open tileset element: true when inline
    bool m_inTilesetTile{false};
    long m_collectionReported{-1}; // index of the tileset last reported as one image per tile
    // The folder of the external tileset file being read; its image is found beside it.
    std::string m_tilesetFolder;
    // The open layer groups, each with what it passes to its layers (its own and its parents').
    struct LayerGroup {
        bool visible{true};
        float opacity{1.0f};
    };
    static constexpr size_t kMaxGroupDepth = 64;
    std::vector<LayerGroup> m_groups;
    int m_groupsPastDepth{0};
    // The kinds of things not drawn as the map asks that a log line has named.
    std::set<std::string> m_notedNotDrawn;
};

} // namespace mica
