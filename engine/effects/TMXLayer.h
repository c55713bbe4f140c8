#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/TMXXMLParser.h"
#include "scene/SpriteBatchNode.h"

namespace mica {

class Sprite;

/**
 * @brief One TMX layer drawn as a sprite batch: one quad per non-empty cell, cut from the layer's
 * tileset image by one reused template sprite; a sprite child exists only for cells a caller asked
 * for with `getTileAt`.
 *
 * Tile coordinates count columns from the left and rows from the top. Coordinates outside the
 * layer are ignored (null, 0, no change). A layer needs a tileset whose image loads and a tile
 * array; without them `create` gives null. Main thread only.
 */
class TMXLayer : public SpriteBatchNode {
public:
    /// Empty: scripts make it with "new", then call its init.
    TMXLayer() = default;
    /// Null when the tileset, its image or the layer's tiles are missing.
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    ~TMXLayer() override;

    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    /// Fills the atlas from the tile array; called once after creation.
    void setupTiles();

    /// The sprite of a cell, made on demand; null for an empty cell.
    Sprite* getTileAt(const Vec2& tileCoordinate);
    /// The GID without flags; `flags` (optional) receives the flag bits.
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
    /// Changes a cell; gid 0 removes its tile.
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags);
    void removeTileAt(const Vec2& tileCoordinate);
    /// The cell's position in points.
    Vec2 getPositionAt(const Vec2& tileCoordinate);
    Value getProperty(const std::string& propertyName) const;
    /// Frees the tile array and the atlas index array.
    void releaseMap();

    const std::string& getLayerName() const { return m_layerName; }
    void setLayerName(const std::string& name) { m_layerName = name; }
    const Size& getLayerSize() const { return m_layerSize; }
    void setLayerSize(const Size& size) { m_layerSize = size; }
    const Size& getMapTileSize() const { return m_mapTileSize; }
    void setMapTileSize(const Size& size) { m_mapTileSize = size; }
    uint32_t* getTiles() const { return m_tiles; }
    /// Takes ownership of a malloc'd array of columns x rows GIDs.
    void setTiles(uint32_t* tiles);
    TMXTilesetInfo* getTileSet() const { return m_tileSet; }
    void setTileSet(TMXTilesetInfo* info);
    int getLayerOrientation() const { return m_layerOrientation; }
    void setLayerOrientation(int orientation) { m_layerOrientation = orientation; }
    const ValueMap& getProperties() const { return m_properties; }
    ValueMap& getProperties() { return m_properties; }
    void setProperties(const ValueMap& properties) { m_properties = properties; }
    /// The cell index of each atlas quad, in atlas order.
    const std::vector<intptr_t>& getAtlasIndexArray() const { return m_atlasIndexArray; }

    std::string getDescription() const override;
    using SpriteBatchNode::addChild;
    /// Adds nothing: tiles change only through the GID operations.
    void addChild(Node* child, int zOrder, int tag) override;
    /// Empties the cell of a tile sprite.
    void removeChild(Node* child, bool cleanup) override;
    /// An orthogonal layer seen by the scene's default camera draws only the cells that reach the
    /// window (and every tile sprite made with `getTileAt`), in atlas order; others draw it all.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    /// With the layer's own program (the default) the opacity reaches the tiles through the
    /// program's colour, and a fade rewrites no quad; with another program the quads of cells
    /// without a sprite are recoloured.
    void updateColor() override;

protected:
    Vec2 calculateLayerOffset(const Vec2& offset);
    void parseInternalProperties();
    Sprite* appendTileForGID(uint32_t gid, const Vec2& position);
    /// Puts the tile's quad at `index`; false when the atlas had no room.
    bool insertedQuad(Sprite* tile, ssize_t index);
    Sprite* insertTileForGID(uint32_t gid, const Vec2& position);
    Sprite* updateTileForGID(uint32_t gid, const Vec2& position);
    Sprite* reusedTileWithRect(const Rect& rect);
    void setupTileSprite(Sprite* sprite, const Vec2& position, uint32_t gid);
    int getVertexZForPos(const Vec2& position);
    Vec2 getPositionForIsoAt(const Vec2& position);
    Vec2 getPositionForHexAt(const Vec2& position);
    Vec2 getPositionForOrthoAt(const Vec2& position);
    Vec2 getPositionForStaggeredAt(const Vec2& position);

private:
    /// The cell index of a coordinate inside the layer; false outside it or without tiles.
    bool cellIndex(const Vec2& position, int* index) const;
    /// The atlas position of a cell's quad; -1 when it has none.
    ssize_t atlasIndexForExistantZ(int z) const;
    ssize_t atlasIndexForNewZ(int z) const;
    Rect tileRectInPoints(uint32_t gid, float scale) const;
    /// The atlas runs [first, end) of the cells that can reach the window under `transform`, in
    /// atlas order; false when the whole atlas is to be drawn.
    bool collectVisibleRuns(const Mat4& transform);
    /// Whether the opacity goes through the program's colour: the layer's own program state,
    /// cascading its opacity.
    bool fadesThroughProgram() const;
    /// The opacity the quads of cells without a sprite should carry.
    uint8_t quadOpacity() const;
    /// Rewrites the quads of cells without a sprite when they carry another opacity.
    void recolourQuads();
    /// The atlas quads of the tile sprites (and theirs) carry the sprites' colours less what the
    /// program's colour adds, so that a sprite shows as it would with the colours alone.
    void matchSpriteColours();
    void queueBatch(Renderer* renderer, TextureAtlas* atlas, const Mat4& transform);
    void drawWhole(Renderer* renderer, const Mat4& transform);

    std::string m_layerName;
    // The opacity the atlas quads of cells without a sprite carry (255 while the program's
    // colour fades the layer, else the node's displayed opacity).
    unsigned char m_opacity{255};
    // The layer's own program state: vertex colours times "u_color".
    GLProgramState* m_tintState{nullptr};
    int m_vertexZvalue{0};
    bool m_useAutomaticVertexZ{false};
    Sprite* m_reusedTile{nullptr};
    std::vector<intptr_t> m_atlasIndexArray;
    float m_contentScaleFactor{1.0f};
    Size m_layerSize;
    Size m_mapTileSize;
    uint32_t* m_tiles{nullptr};
    int m_cellCount{0};
    TMXTilesetInfo* m_tileSet{nullptr};
    int m_layerOrientation{TMXOrientationOrtho};
    ValueMap m_properties;
    /// The quads of the visible runs, copied each frame the layer is culled.
    TextureAtlas* m_culledAtlas{nullptr};
    std::vector<std::pair<ssize_t, ssize_t>> m_visibleRuns;
};

} // namespace mica
