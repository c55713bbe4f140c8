#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/Map.h"
#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "effects/TMXXMLParser.h"
#include "renderer/PrimitiveCommand.h"
#include "renderer/VertexBuffer.h"
#include "scene/Node.h"

namespace mica {

class Sprite;
class Texture2D;

namespace experimental {

/**
 * @brief One TMX layer drawn from a vertex buffer of one quad per filled cell and an index buffer
 * that holds only the cells visible on the screen (plus a margin for tiles larger than the grid),
 * grouped by vertex z, one primitive command per group.
 *
 * Indices are 16-bit up to 16,384 filled cells and 32-bit beyond. Tile coordinates outside the
 * layer are ignored. A layer needs a tileset whose image loads and a tile array; without them
 * `create` gives null. Main thread only.
 */
class TMXLayer : public Node {
public:
    /// Filled cells that 16-bit indices can address (4 vertices each).
    static constexpr int kMaxQuadsFor16BitIndices = 16384;

    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    ~TMXLayer() override;

    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    /// Image size, filtering and the layer's own properties; called once after creation.
    void setupTiles();

    /// A sprite that takes the cell's place (its quad is turned off); null for an empty cell.
    Sprite* getTileAt(const Vec2& tileCoordinate);
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags);
    void removeTileAt(const Vec2& tileCoordinate);
    /// The cell's position in points.
    Vec2 getPositionAt(const Vec2& tileCoordinate);
    Value getProperty(const std::string& propertyName) const;
    void setupTileSprite(Sprite* sprite, const Vec2& tileCoordinate, uint32_t gid);

    const std::string& getLayerName() const { return m_layerName; }
    void setLayerName(const std::string& name) { m_layerName = name; }
    const Size& getLayerSize() const { return m_layerSize; }
    void setLayerSize(const Size& size) { m_layerSize = size; }
    const Size& getMapTileSize() const { return m_mapTileSize; }
    void setMapTileSize(const Size& size) { m_mapTileSize = size; }
    TMXTilesetInfo* getTileSet() const { return m_tileSet; }
    void setTileSet(TMXTilesetInfo* info);
    int getLayerOrientation() const { return m_layerOrientation; }
    void setLayerOrientation(int orientation) { m_layerOrientation = orientation; }
    const ValueMap& getProperties() const { return m_properties; }
    void setProperties(const ValueMap& properties) { m_properties = properties; }

    std::string getDescription() const override;
    void removeChild(Node* child, bool cleanup) override;
    using Node::removeChild;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Steps of drawing, public for tests and tools.
    /// Rebuilds the quads while the content changed.
    void updateTotalQuads();
    /// Fills the indices with the cells inside `culledRect` (node space).
    void updateTiles(const Rect& culledRect);
    void updateIndexBuffer();
    void updatePrimitives();
    /// Visible quads per vertex z after the last culling.
    const std::unordered_map<int, int>& getVisibleQuadCounts() const { return m_indicesVertexZNumber; }
    /// The first quad slot of each vertex z group.
    const std::map<int, int>& getVertexZOffsets() const { return m_indicesVertexZOffsets; }
    /// The quad indices of the visible cells, in slot order (quad number per slot).
    std::vector<int> getVisibleQuadSlots(int vertexZ) const;
    bool uses32BitIndices() const { return m_use32BitIndices; }
    /// Per cell: its quad number, -1 for none.
    const std::vector<int>& getTileToQuadIndex() const { return m_tileToQuadIndex; }
    const std::vector<V3F_C4B_T2F_Quad>& getTotalQuads() const { return m_totalQuads; }

protected:
    TMXLayer() = default;

    Vec2 calculateLayerOffset(const Vec2& offset);
    Mat4 tileToNodeTransform();
    void parseInternalProperties();
    int getVertexZForPos(const Vec2& position);
    void updateVertexBuffer();

private:
    bool cellIndex(const Vec2& position, int* index) const;
    /// The colour the quads are built with.
    Color4B quadColor() const;
    /// The bottom-left corner of a tile in node space, as the other tile-layer family places it.
    Vec2 tilePosition(const Vec2& tileCoordinate) const;
    void setIndex(size_t slot, uint32_t value);

    std::string m_layerName;
    Size m_layerSize;
    Size m_mapTileSize;
    uint32_t* m_tiles{nullptr};
    int m_cellCount{0};
    TMXTilesetInfo* m_tileSet{nullptr};
    int m_layerOrientation{TMXOrientationOrtho};
    ValueMap m_properties;
    Texture2D* m_texture{nullptr};
    std::map<int, std::pair<Sprite*, uint32_t>> m_spriteContainer;
    int m_vertexZvalue{0};
    bool m_useAutomaticVertexZ{false};
    Mat4 m_tileToNodeTransform;
    bool m_quadsDirty{true};
    // The colour the quads carry: white while the layer's own program state carries the opacity.
    Color4B m_quadColor{Color4B::WHITE};
    // The layer's program state with the opacity as "u_color"; retained.
    GLProgramState* m_tintState{nullptr};
    // The pass (Renderer::getVisibilityContext) and the matrix the indices were last culled for.
    uint32_t m_culledContext{0};
    Mat4 m_culledTransform;
    std::vector<int> m_tileToQuadIndex;
    std::vector<V3F_C4B_T2F_Quad> m_totalQuads;
    std::vector<int> m_quadVertexZ;
    int m_filledQuads{0};
    bool m_use32BitIndices{false};
    std::vector<uint16_t> m_indices;
    std::vector<uint32_t> m_indices32;
    std::map<int, int> m_indicesVertexZOffsets;
    std::unordered_map<int, int> m_indicesVertexZNumber;
    std::vector<PrimitiveCommand> m_renderCommands;
    bool m_dirty{true};
    VertexBuffer* m_vertexBuffer{nullptr};
    VertexData* m_vData{nullptr};
    IndexBuffer* m_indexBuffer{nullptr};
    Map<int, Primitive*> m_primitives;
};

} // namespace experimental
} // namespace mica
