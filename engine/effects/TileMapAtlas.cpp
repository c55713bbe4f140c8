/*
 * Draws a grid of tiles whose layout comes from a 24-bit TGA image: each pixel is a map cell, its
 * red value picks the tile, and red 0 means empty. Loading keeps the decoded image, counts the
 * filled cells to size the quad atlas, then builds one quad per filled cell and records its index
 * under an "x,y" key. Later edits change the kept image and use that key to rewrite the one quad
 * affected. The order of load, count, base init and quad building is fixed, as each step reads
 * what the one before it left.
 */
#include "effects/TileMapAtlas.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/image/TGAlib.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

namespace mica {

// The decoded image bytes are cast to Color3B arrays, so any padding would make every index after
// the first land on the wrong bytes.
static_assert(sizeof(Color3B) == 3, "map cells are read as packed RGB bytes");

TileMapAtlas* TileMapAtlas::create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    auto* atlas = new (std::nothrow) TileMapAtlas();
    if (atlas && atlas->initWithTileFile(tile, mapFile, tileWidth, tileHeight)) {
        atlas->autorelease();
        return atlas;
    }
    delete atlas;
    return nullptr;
}

TileMapAtlas::~TileMapAtlas()
{
    releaseMap();
}

bool TileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    if (!loadTGAfile(mapFile))
        return false;
    // The count becomes the item count given to the base init, so it has to be known first; it
    // reads m_TGAInfo without a null check and relies on the successful load above.
    calculateItemsToRender();
    if (!AtlasNode::initWithTileFile(tile, tileWidth, tileHeight, m_itemsToRender))
        return false;
    updateAtlasValues();
    setContentSize(Size(static_cast<float>(m_TGAInfo->width * m_itemWidth),
                        static_cast<float>(m_TGAInfo->height * m_itemHeight)));
    return true;
}

// The old map is released first, so after a failed load the node has no map: getTileAt then
// returns black and setTile does nothing.
bool TileMapAtlas::loadTGAfile(const std::string& file)
{
    releaseMap();
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(file);
    const Data data = fullPath.empty() ? Data() : FileUtils::getInstance()->getDataFromFile(fullPath);
    // The header tells the size before any pixel is decoded.
    sImageTGA header{};
    if (!data.isNull() && tgaLoadHeader(data.getBytes(), static_cast<unsigned long>(data.getSize()), &header)
        && static_cast<long>(header.width) * header.height > maxCells()) {
        log("TileMapAtlas: '%s' has %ld cells, more than %d (setting \"%s\"), not loaded", file.c_str(),
            static_cast<long>(header.width) * header.height, maxCells(), kMaxCellsSetting);
        return false;
    }
    sImageTGA* info = data.isNull() ? nullptr : tgaLoadBuffer(data.getBytes(), static_cast<long>(data.getSize()));
    // Cells are read as three bytes (red, green, blue): only 24-bit maps carry that layout.
    if (!info || info->status != TGA_OK || !info->imageData || info->pixelDepth != 24) {
        log("TileMapAtlas: '%s' is not a readable 24-bit TGA map", file.c_str());
        if (info)
            tgaDestroy(info);
        return false;
    }
    m_TGAInfo = info;
    return true;
}

// The setting is held between 0 and kMaxCells; a setting of -5 gives 0, which refuses every map
// that has a cell.
int TileMapAtlas::maxCells()
{
    return std::clamp(Settings::getInstance()->getInt(kMaxCellsSetting, kDefaultMaxCells), 0, kMaxCells);
}

void TileMapAtlas::releaseMap()
{
    if (m_TGAInfo)
        tgaDestroy(m_TGAInfo);
    // Cleared so that a later load or the destructor does not destroy the same image twice.
    m_TGAInfo = nullptr;
}

// The test for a filled cell must stay the same as in updateAtlasValues, or the item count and the
// quads built would disagree.
void TileMapAtlas::calculateItemsToRender()
{
    m_itemsToRender = 0;
    const auto* cells = reinterpret_cast<const Color3B*>(m_TGAInfo->imageData);
    const int count = m_TGAInfo->width * m_TGAInfo->height;
    for (int i = 0; i < count; ++i) {
        if (cells[i].r != 0)
            ++m_itemsToRender;
    }
}

// Returns a pointer into the map image, so writing through it edits the map; it is null without a
// map or outside it. The negated range test also turns away NaN coordinates.
Color3B* TileMapAtlas::cellAt(const Vec2& position) const
{
    if (!m_TGAInfo || !m_TGAInfo->imageData)
        return nullptr;
    // Coordinates come from scripts: only cells inside the map are addressed.
    if (!(position.x >= 0 && position.y >= 0 && position.x < m_TGAInfo->width && position.y < m_TGAInfo->height))
        return nullptr;
    const unsigned int index = static_cast<unsigned int>(position.x + position.y * m_TGAInfo->width);
    return reinterpret_cast<Color3B*>(m_TGAInfo->imageData) + index;
}

// Black is also what an all-zero cell holds, so a caller can't tell outside the map from empty.
Color3B TileMapAtlas::getTileAt(const Vec2& position) const
{
    const Color3B* cell = cellAt(position);
    return cell ? *cell : Color3B::BLACK;
}

// Only cells that are already filled can be changed; the map image is updated first, then the
// cell's quad.
void TileMapAtlas::setTile(const Color3B& tile, const Vec2& position)
{
    Color3B* cell = cellAt(position);
    if (!cell || cell->r == 0)
        return;
    *cell = tile;
    // For whole coordinates such as 3 and 7 this gives "3,7", the same text updateAtlasValues
    // builds with std::to_string.
    std::ostringstream key;
    key << position.x << "," << position.y;
    auto found = m_posToAtlasIndex.find(key.str());
    if (found == m_posToAtlasIndex.end())
        return; // a cell that was empty when the quads were built has no quad
    updateAtlasValueAt(position, tile, found->second.asInt());
}

void TileMapAtlas::updateAtlasValueAt(const Vec2& position, const Color3B& value, int index)
{
    if (!m_textureAtlas || !m_textureAtlas->getTexture() || index < 0 || index >= m_textureAtlas->getCapacity())
        return;
    const int x = static_cast<int>(position.x), y = static_cast<int>(position.y);
    // Tiles are numbered row by row from the top left of the texture: with 16 per row, red 35 is
    // row 2, column 3.
    const int row = m_itemsPerRow > 0 ? value.r / m_itemsPerRow : 0;
    const int column = m_itemsPerRow > 0 ? value.r % m_itemsPerRow : value.r;

    Texture2D* texture = m_textureAtlas->getTexture();
    const float textureWide = static_cast<float>(texture->getPixelsWide());
    const float textureHigh = static_cast<float>(texture->getPixelsHigh());
    // Item sizes are scaled to match the texture's pixel size: at a factor of 2, a 16-wide item
    // covers 32 pixels.
    const float scale = Director::getInstance()->getContentScaleFactor();
    const float itemWidthInPixels = static_cast<float>(m_itemWidth) * scale;
    const float itemHeightInPixels = static_cast<float>(m_itemHeight) * scale;

    // With 16-pixel items in a 256-pixel-wide texture, column 3 spans 48/256 to 64/256, or 0.1875
    // to 0.25.
    const float left = static_cast<float>(column) * itemWidthInPixels / textureWide;
    const float right = left + itemWidthInPixels / textureWide;
    const float top = static_cast<float>(row) * itemHeightInPixels / textureHigh;
    const float bottom = top + itemHeightInPixels / textureHigh;

    V3F_C4B_T2F_Quad& quad = m_textureAtlas->getQuads()[index];
    quad.tl.texCoords = Tex2F(left, top);
    quad.tr.texCoords = Tex2F(right, top);
    quad.bl.texCoords = Tex2F(left, bottom);
    quad.br.texCoords = Tex2F(right, bottom);

    const int iw = m_itemWidth, ih = m_itemHeight;
    // Vertices stay in unscaled item units, and y grows upwards, so map row 0 lies along the
    // node's bottom edge.
    quad.bl.vertices = Vec3(static_cast<float>(x * iw), static_cast<float>(y * ih), 0);
    quad.br.vertices = Vec3(static_cast<float>(x * iw + iw), static_cast<float>(y * ih), 0);
    quad.tl.vertices = Vec3(static_cast<float>(x * iw), static_cast<float>(y * ih + ih), 0);
    quad.tr.vertices = Vec3(static_cast<float>(x * iw + iw), static_cast<float>(y * ih + ih), 0);

    const Color3B& color = getDisplayedColor();
    const Color4B color4(color.r, color.g, color.b, getDisplayedOpacity());
    quad.tl.colors = quad.tr.colors = quad.bl.colors = quad.br.colors = color4;

    m_textureAtlas->setDirty(true);
    const ssize_t totalQuads = m_textureAtlas->getTotalQuads();
    // While the quads are built this grows the total one by one; rewriting an existing quad leaves
    // it unchanged.
    if (index + 1 > totalQuads)
        m_textureAtlas->increaseTotalQuadsWith(index + 1 - totalQuads);
}

// Walks the map column by column and numbers filled cells in that order: if only (0,0) and (1,0)
// are filled, they get quads 0 and 1.
void TileMapAtlas::updateAtlasValues()
{
    if (!m_TGAInfo)
        return;
    int total = 0;
    for (int x = 0; x < m_TGAInfo->width; ++x) {
        for (int y = 0; y < m_TGAInfo->height; ++y) {
            if (total >= m_itemsToRender)
                return;
            const Vec2 position(static_cast<float>(x), static_cast<float>(y));
            const Color3B value = *cellAt(position);
            if (value.r != 0) {
                updateAtlasValueAt(position, value, total);
                m_posToAtlasIndex[std::to_string(x) + "," + std::to_string(y)] = Value(total);
                ++total;
            }
        }
    }
}

} // namespace mica
