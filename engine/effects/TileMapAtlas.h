#pragma once

#include <string>

#include "core/base/Types.h"
#include "core/base/Value.h"
#include "core/math/Vec2.h"
#include "scene/AtlasNode.h"

namespace mica {

struct sImageTGA;

/**
 * @brief A tile map whose layout is a 24-bit TGA image: each pixel is a cell and its red value
 * picks the tile of the atlas image (0 = no tile). Cells outside the map, and cells after
 * `releaseMap`, read as black and cannot be changed. Main thread only.
 */
class TileMapAtlas : public AtlasNode {
public:
    /// Maps of more than `maxCells()` cells (pixels) are not loaded; each costs a quad and an index.
    static constexpr int kMaxCells = 1 << 26;
    static constexpr int kDefaultMaxCells = 1 << 20;
    static constexpr const char* kMaxCellsSetting = "tilemapatlas.max_cells";
    static int maxCells();

    /// Empty: scripts make it with "new", then call its init.
    TileMapAtlas() = default;
    /// Null when the tile image or the map (an uncompressed or run-length 24-bit TGA) does not load,
    /// or the map has more than `maxCells()` cells.
    static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);
    ~TileMapAtlas() override;

    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);
    /// The cell's colour; black outside the map.
    Color3B getTileAt(const Vec2& position) const;
    /// Changes a non-empty cell; empty cells and cells outside the map stay as they are.
    void setTile(const Color3B& tile, const Vec2& position);
    void releaseMap();

    sImageTGA* getTGAInfo() const { return m_TGAInfo; }
    void setTGAInfo(sImageTGA* info) { m_TGAInfo = info; }
    int getItemsToRender() const { return m_itemsToRender; }
    const ValueMap& getPositionToAtlasIndex() const { return m_posToAtlasIndex; }

    void updateAtlasValues() override;

protected:
    bool loadTGAfile(const std::string& file);
    void calculateItemsToRender();
    void updateAtlasValueAt(const Vec2& position, const Color3B& value, int index);

private:
    /// The pixel of a cell inside the map; null outside it or without a map.
    Color3B* cellAt(const Vec2& position) const;

    ValueMap m_posToAtlasIndex;
    int m_itemsToRender{0};
    sImageTGA* m_TGAInfo{nullptr};
};

} // namespace mica
