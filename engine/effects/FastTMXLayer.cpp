/*
 * Draws one tile map layer from a vertex buffer with a quad for each filled cell and an index
 * buffer listing the cells in view. `draw` rebuilds the quads when tiles changed, picks the
 * visible cells anew when the matrix or the view changed, and submits primitives grouped by vertex
 * z. Tile edits write `m_tiles` or change a tile sprite, and leave rebuilding to the next draw.
 * `getTileAt` turns a cell into a child sprite, whose GID then lives in `m_spriteContainer`.
 * `setupTiles` has to run between init and the first draw, since it stores the image size that
 * texture coordinates are divided by.
 */
#include "effects/FastTMXLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "actions/detail/RetainedSlot.h"
#include "core/frame/Director.h"
#include "core/math/AffineTransform.h"
#include "effects/detail/TMXLayerProperties.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "renderer/VertexBuffer.h"
#include "scene/Sprite.h"

namespace mica {
namespace experimental {
namespace {

// Tile counts from map sizes and transforms; out of range or NaN gives 0 instead of undefined casts.
int cutToInt(double value)
{
    // The bounds lie well inside the range of an int, and a NaN fails both comparisons.
    return value > -1e9 && value < 1e9 ? static_cast<int>(value) : 0;
}

// Half the side of the node-space square that stands for "everywhere" when nothing is culled:
// in tile space it still clamps to the whole layer.
constexpr float kUnculled = 1e7f;

} // namespace

TMXLayer* TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    return autoreleaseIfInit(new (std::nothrow) TMXLayer(), [&](TMXLayer* layer) {
        return layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo);
    });
}

TMXLayer::~TMXLayer()
{
    if (m_tileSet)
        m_tileSet->release();
    if (m_texture)
        m_texture->release();
    if (m_vData)
        m_vData->release();
    if (m_vertexBuffer)
        m_vertexBuffer->release();
    if (m_indexBuffer)
        m_indexBuffer->release();
    if (m_tintState)
        m_tintState->release();
    // The array was taken over from the layer record, so this object alone has to free it.
    std::free(m_tiles);
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    // Maps are outside input: a layer without its tileset, image or tiles cannot be drawn.
    if (!tilesetInfo || !layerInfo || !mapInfo || !layerInfo->m_tiles || layerInfo->getCellCount() <= 0)
        return false;
    m_texture = Director::getInstance()->getTextureCache()->addImage(tilesetInfo->m_sourceImage);
    if (!m_texture)
        return false;
    m_texture->retain();

    m_layerName = layerInfo->m_name;
    m_layerSize = layerInfo->m_layerSize;
    // The layer takes the tiles, as the sprite-batch layer does: the record (which a script may
    // hold and release first) must not free them as well.
    if (m_tiles != layerInfo->m_tiles)
        std::free(m_tiles);
    m_tiles = layerInfo->m_tiles;
    layerInfo->m_tiles = nullptr;
    m_cellCount = layerInfo->getCellCount();
    m_quadsDirty = true;
    setOpacity(layerInfo->m_opacity);
    m_properties = layerInfo->getProperties();
    setTileSet(tilesetInfo);
    m_mapTileSize = mapInfo->getTileSize();
    m_layerOrientation = mapInfo->getOrientation();

    const float scale = Director::getInstance()->getContentScaleFactor();
    // Offset, content size and matrix read the orientation, tile size and layer size, so those
    // have to be set before this point. Map sizes are in pixels; dividing by the scale factor
    // gives points.
    const Vec2 offset = calculateLayerOffset(layerInfo->m_offset);
    setPosition(offset.x / scale, offset.y / scale);
    setContentSize(Size(m_layerSize.width * m_mapTileSize.width / scale, m_layerSize.height * m_mapTileSize.height / scale));
    m_tileToNodeTransform = tileToNodeTransform();
    // The quads stay white: the layer's opacity reaches the tiles through the program's colour,
    // so a fade costs no rebuild. The state is the layer's own, not the program's shared one.
    if (GLProgram* tinted = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR)) {
        detail::replaceRetained(m_tintState, GLProgramState::create(tinted));
        setGLProgramState(m_tintState);
    }
    // Without the tint program the quads have to carry the opacity in their vertex colours, as
    // `quadColor` arranges.
    if (!m_tintState)
        setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    // Tile sprites and whatever else a game hangs on the layer fade with it.
    setCascadeOpacityEnabled(true);
    m_useAutomaticVertexZ = false;
    m_vertexZvalue = 0;
    return true;
}

void TMXLayer::setTileSet(TMXTilesetInfo* info) { detail::replaceRetained(m_tileSet, info); }

Vec2 TMXLayer::calculateLayerOffset(const Vec2& offset)
{
    return detail::tmxLayerOffset(m_layerOrientation, m_mapTileSize, offset);
}

// Maps tile coordinates to the lower left corner of the cell in node space, with row 0 at the top;
// `updateTiles` inverts the matrix for culling. In an orthogonal layer of 10 rows with 32 by 32
// point tiles, offY is 9 * 32 = 288, so tile (2, 3) lands at (64, 192).
Mat4 TMXLayer::tileToNodeTransform()
{
    const float scale = Director::getInstance()->getContentScaleFactor();
    const float w = m_mapTileSize.width / scale;
    const float h = m_mapTileSize.height / scale;
    const float offY = (m_layerSize.height - 1) * h;
    // Column-major: m[row + 4 * column].
    Mat4 t = Mat4::IDENTITY;
    switch (m_layerOrientation) {
    case TMXOrientationOrtho:
        t.m[0] = w;
        t.m[5] = -h;
        t.m[13] = offY;
        break;
    // A step along x goes half a tile right and down, a step along y half a tile left and down.
    // With 10 columns and 64 by 32 tiles, tile (0, 0) starts at x = 9 * 32 = 288 and tile (1, 0)
    // at 320.
    case TMXOrientationIso:
        t.m[0] = w / 2;
        t.m[4] = -w / 2;
        t.m[12] = (m_layerSize.width - 1) * w / 2;
        t.m[1] = -h / 2;
        t.m[5] = -h / 2;
        t.m[13] = offY;
        break;
    // The rows and columns of these two step evenly; every other one is shifted by half a tile
    // on top (tilePosition), which culling covers with a margin.
    case TMXOrientationHex:
        t.m[0] = w * 0.75f;
        t.m[5] = -h;
        t.m[13] = offY;
        break;
    case TMXOrientationStaggered:
        t.m[0] = w;
        t.m[5] = -h / 2;
        t.m[13] = (m_layerSize.height - 1) * h / 2;
        break;
    default:
        break;
    }
    return t;
}

// Quads and tile sprites both take their place from here, which keeps a sprite from `getTileAt` on
// the spot its quad had.
Vec2 TMXLayer::tilePosition(const Vec2& tileCoordinate) const
{
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Vec2 position = detail::tmxTilePosition(m_layerOrientation, m_mapTileSize, m_layerSize, tileCoordinate);
    return Vec2(position.x / scale, position.y / scale);
}

void TMXLayer::setupTiles()
{
    if (!m_tileSet || !m_texture)
        return;
    // The quads' texture coordinates are fractions of this size, so it has to be in pixels, like
    // the tileset's rectangles, and set before the first build.
    m_tileSet->m_imageSize = m_texture->getContentSizeInPixels();
    // Nearest sampling keeps neighbouring tiles of the image from bleeding in at the tile edges.
    m_texture->setAliasTexParameters();
    parseInternalProperties();
    tmxReportTilesPastTileset(m_layerName, m_tiles, m_cellCount, m_tileSet);
}

void TMXLayer::parseInternalProperties()
{
    detail::TMXVertexZ vertexZ;
    // When the properties yield no vertex z, the layer keeps z 0 and the program chosen at init.
    if (!detail::tmxVertexZ(m_properties, vertexZ))
        return;
    if (vertexZ.automatic) {
        m_useAutomaticVertexZ = true;
        GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST);
        if (program) {
            // This replaces the tint state, so from here on `quadColor` puts the opacity into the
            // vertices. The program has to be in use before its uniform can be set.
            setGLProgram(program);
            const GLint location = program->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
            program->use();
            program->setUniformLocationWith1f(location, vertexZ.alphaTestValue);
        }
    } else {
        m_vertexZvalue = vertexZ.value;
    }
    // Vertex z is baked into the quads, so a new value needs a rebuild.
    m_quadsDirty = true;
}

int TMXLayer::getVertexZForPos(const Vec2& pos)
{
    return m_useAutomaticVertexZ ? detail::tmxAutomaticVertexZ(m_layerOrientation, m_layerSize, pos) : m_vertexZvalue;
}

bool TMXLayer::cellIndex(const Vec2& position, int* index) const
{
    // False means that the coordinate names no cell; the tile operations test this before they
    // touch `m_tiles`.
    return detail::tmxCellIndex(m_tiles, m_cellCount, m_layerSize, position, index);
}

// ---- quads, culling and buffers ------------------------------------------------------------

void TMXLayer::updateTotalQuads()
{
    // Packs the filled cells into consecutive quads and records in `m_tileToQuadIndex` which quad
    // a cell got, -1 for none. If the tileset holds 5 and 7, cells with GIDs 0, 5, 0, 7 give -1,
    // 0, -1, 1 and two filled quads. The arrays are still sized for all cells, so filling more
    // cells later needs no larger buffer.
    if (!m_quadsDirty || !m_tileSet || !m_tiles)
        return;
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Size tileSize(m_tileSet->m_tileSize.width / scale, m_tileSet->m_tileSize.height / scale);
    // Stays in pixels because `getRectForGID` gives pixels too; only node-space sizes are divided
    // by the scale.
    const Size texSize = m_tileSet->m_imageSize;
    const int columns = static_cast<int>(m_layerSize.width);
    const int cells = m_cellCount;

    const Color4B color = quadColor();
    // Kept so that `draw` notices a later opacity change and recolours the quads without a
    // rebuild.
    m_quadColor = color;
    m_tileToQuadIndex.assign(static_cast<size_t>(cells), -1);
    m_totalQuads.assign(static_cast<size_t>(cells), V3F_C4B_T2F_Quad());
    m_quadVertexZ.assign(static_cast<size_t>(cells), 0);
    m_indicesVertexZOffsets.clear();

    int quadIndex = 0;
    for (int cell = 0; cell < cells; ++cell) {
        const uint32_t tileGID = m_tiles[cell];
        if (tileGID == 0 || !m_tileSet->holdsGID(tileGID))
            continue; // outside the tileset's image it would draw a smear of its edge
        const int x = cell % columns, y = cell / columns;
        m_tileToQuadIndex[static_cast<size_t>(cell)] = quadIndex;
        V3F_C4B_T2F_Quad& quad = m_totalQuads[static_cast<size_t>(quadIndex)];
        const Vec2 nodePos = tilePosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
        // Kept as an int: near INT_MAX the float rounds up past it and would not convert back.
        const int vertexZ = getVertexZForPos(Vec2(static_cast<float>(x), static_cast<float>(y)));
        m_quadVertexZ[static_cast<size_t>(quadIndex)] = vertexZ;
        const float z = static_cast<float>(vertexZ);
        // Holds the number of quads per z for now; the loop after the quads turns these counts
        // into start slots.
        ++m_indicesVertexZOffsets[vertexZ];

        const bool diagonal = (tileGID & kTMXTileDiagonalFlag) != 0;
        const float edgeX = diagonal ? tileSize.height : tileSize.width;
        const float edgeY = diagonal ? tileSize.width : tileSize.height;
        // `top` is the lower y and `bottom` the higher one: a 32 point tile at y 64 has top 64 and
        // bottom 96. In an unturned tile the bl and br vertices pair `bottom` with `vLow`.
        // Swapping two edges therefore flips the picture while the texture coordinates stay as
        // they are.
        float left = nodePos.x, right = nodePos.x + edgeX, top = nodePos.y, bottom = nodePos.y + edgeY;
        if (tileGID & kTMXTileVerticalFlag)
            std::swap(top, bottom);
        if (tileGID & kTMXTileHorizontalFlag)
            std::swap(left, right);
        // The diagonal flag exchanges the places of the br and tl corners, which mirrors the tile
        // across the line from bl to tr. Together with one of the flips this makes a quarter turn.
        // The edge lengths were swapped above for the same reason.
        if (diagonal) {
            quad.bl.vertices = Vec3(left, bottom, z);
            quad.br.vertices = Vec3(left, top, z);
            quad.tl.vertices = Vec3(right, bottom, z);
            quad.tr.vertices = Vec3(right, top, z);
        } else {
            quad.bl.vertices = Vec3(left, bottom, z);
            quad.br.vertices = Vec3(right, bottom, z);
            quad.tl.vertices = Vec3(left, top, z);
            quad.tr.vertices = Vec3(right, top, z);
        }

        const Rect rect = m_tileSet->getRectForGID(tileGID);
        // An image size of 0 counts as 1, so the division below stays finite. For a tile at x 32,
        // 32 wide, in an image 128 wide, u runs from 0.25 to 0.5.
        const float texWidth = texSize.width > 0 ? texSize.width : 1;
        const float texHeight = texSize.height > 0 ? texSize.height : 1;
        const float uLeft = rect.origin.x / texWidth;
        const float uRight = uLeft + rect.size.width / texWidth;
        const float vLow = rect.origin.y / texHeight;
        const float vHigh = vLow + rect.size.height / texHeight;
        quad.bl.texCoords = Tex2F(uLeft, vLow);
        quad.br.texCoords = Tex2F(uRight, vLow);
        quad.tl.texCoords = Tex2F(uLeft, vHigh);
        quad.tr.texCoords = Tex2F(uRight, vHigh);
        quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = color;
        ++quadIndex;
    }
    m_filledQuads = quadIndex;
    // Beyond 16,384 quads the vertex numbers no longer fit 16 bits.
    m_use32BitIndices = quadIndex > kMaxQuadsFor16BitIndices;
    // Only one of the two arrays is filled; `setIndex`, `updateIndexBuffer` and
    // `getVisibleQuadSlots` choose by the same flag. Each cell has room for six indices, the
    // corners of two triangles.
    if (m_use32BitIndices) {
        m_indices.clear();
        m_indices32.assign(static_cast<size_t>(cells) * 6, 0);
    } else {
        m_indices32.clear();
        m_indices.assign(static_cast<size_t>(cells) * 6, 0);
    }

    int offset = 0;
    // Turns the counts into the first slot of each z group: counts of 2, 4 and 1 become 0, 2 and
    // 6. A group has room for all its quads, so culling can rewrite it without moving the others.
    for (auto& entry : m_indicesVertexZOffsets) {
        const int count = entry.second;
        entry.second = offset;
        offset += count;
    }
    updateVertexBuffer();
    m_quadsDirty = false;
}

void TMXLayer::updateVertexBuffer()
{
    const int vertexCount = static_cast<int>(m_totalQuads.size()) * 4;
    if (vertexCount <= 0)
        return;
    if (m_vertexBuffer && m_vertexBuffer->getVertexNumber() < vertexCount) {
        // The layer grew (setLayerSize): the old buffers are too small.
        m_vertexBuffer->release();
        m_vertexBuffer = nullptr;
        m_vData->release();
        m_vData = nullptr;
        // Primitives hold on to the vertex data they were created with; dropping them makes
        // `updatePrimitives` create new ones.
        m_primitives.clear();
    }
    if (!m_vertexBuffer) {
        m_vertexBuffer = VertexBuffer::create(static_cast<int>(sizeof(V3F_C4B_T2F)), vertexCount);
        m_vData = VertexData::create();
        // Buffer and vertex data exist together or not at all, so other code can test just one of
        // them. Neither is retained yet, so clearing the pointers is enough here.
        if (!m_vertexBuffer || !m_vData) {
            m_vertexBuffer = nullptr;
            m_vData = nullptr;
            return;
        }
        m_vertexBuffer->retain();
        m_vData->retain();
        // Within a vertex, three position floats take bytes 0 to 11, four colour bytes take 12 to
        // 15, and the two texture floats start at 16. The colour bytes are normalised from 0..255
        // to 0..1 for the shader. These offsets have to match the layout of V3F_C4B_T2F.
        m_vData->setStream(m_vertexBuffer, VertexStreamAttribute{false, 0, GLProgram::VERTEX_ATTRIB_POSITION, GL_FLOAT, 3});
        m_vData->setStream(m_vertexBuffer,
                           VertexStreamAttribute{true, 12, GLProgram::VERTEX_ATTRIB_COLOR, GL_UNSIGNED_BYTE, 4});
        m_vData->setStream(m_vertexBuffer,
                           VertexStreamAttribute{false, 16, GLProgram::VERTEX_ATTRIB_TEX_COORD, GL_FLOAT, 2});
    }
    m_vertexBuffer->updateVertices(m_totalQuads.data(), vertexCount, 0);
}

void TMXLayer::setIndex(size_t slot, uint32_t value)
{
    // The cast in the 16-bit case loses nothing, since the flag is clear only while the vertex
    // numbers fit.
    if (m_use32BitIndices)
        m_indices32[slot] = value;
    else
        m_indices[slot] = static_cast<uint16_t>(value);
}

// Finds the cells that `culledRect`, in node space, can show and writes the indices of their
// quads, each into the group of its vertex z. Afterwards `m_indicesVertexZNumber` holds the number
// of visible quads per z, with empty groups left out. `updateTotalQuads` has to run first, as
// cells are looked up in `m_tileToQuadIndex` and slots in the group offsets.
void TMXLayer::updateTiles(const Rect& culledRect)
{
    if (m_tileToQuadIndex.empty())
        return;
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Size mapTileSize(m_mapTileSize.width / scale, m_mapTileSize.height / scale);
    const Size tileSize(m_tileSet->m_tileSize.width / scale, m_tileSet->m_tileSize.height / scale);
    const Mat4 nodeToTile = m_tileToNodeTransform.getInversed();

    Rect visible = RectApplyTransform(culledRect, nodeToTile);
    // The matrix maps a row number to the lower edge of its cells while rows count downwards, so
    // in an orthogonal layer the cells of row r lie between r - 1 and r in tile space. With 10
    // rows of 32 points, node y 0 to 64 gives 7 to 9, and adding 1 selects rows 8 and 9.
    visible.origin.y += 1;
    // The sizes have to be worked out before the origin is floored. Origin 2.6 and width 3.6 end
    // at 6.2, which gives 7 - 2 = 5 columns, 2 to 6. From an origin already floored to 2 the end
    // would be 5.6, and column 6 would be lost.
    visible.size.width = std::ceil(visible.origin.x + visible.size.width) - std::floor(visible.origin.x);
    visible.size.height = std::ceil(visible.origin.y + visible.size.height) - std::floor(visible.origin.y);
    visible.origin.x = std::floor(visible.origin.x);
    visible.origin.y = std::floor(visible.origin.y);

    // Tiles taller or wider than the grid reach into the visible area from outside it.
    int tilesOverX = 0, tilesOverY = 0;
    // The longer edge counts in both directions, because a diagonal flag swaps width and height.
    // On a 32 by 32 orthogonal grid, tiles of 32 by 64 give ceil(64 / 32) - 1 = 1 more row and
    // column on each side.
    const float maxTile = std::max(tileSize.width, tileSize.height);
    if (m_layerOrientation == TMXOrientationOrtho) {
        if (mapTileSize.width > 0)
            tilesOverX = std::max(0, cutToInt(std::ceil(maxTile / mapTileSize.width)) - 1);
        if (mapTileSize.height > 0)
            tilesOverY = std::max(0, cutToInt(std::ceil(maxTile / mapTileSize.height)) - 1);
    } else if (m_layerOrientation == TMXOrientationHex || m_layerOrientation == TMXOrientationStaggered) {
        // One more row and column for the half-tile shift of every other one.
        const float stepX = m_tileToNodeTransform.m[0], stepY = -m_tileToNodeTransform.m[5];
        // For hexagonal tiles 64 points wide and no taller, the column step is 48: ceil(64 / 48) -
        // 1 = 1, plus 1 for the shift, makes 2.
        if (stepX > 0)
            tilesOverX = std::max(0, cutToInt(std::ceil(maxTile / stepX)) - 1) + 1;
        if (stepY > 0)
            tilesOverY = std::max(0, cutToInt(std::ceil(maxTile / stepY)) - 1) + 1;
    } else if (m_layerOrientation == TMXOrientationIso) {
        // Isometric axes run askew to node space, so the overhang is taken as a rectangle, carried
        // into tile space, and its bounding box counted in whole tiles.
        const Rect over(0, 0, std::max(0.0f, maxTile - mapTileSize.width), std::max(0.0f, maxTile - mapTileSize.height));
        const Rect overInTiles = RectApplyTransform(over, nodeToTile);
        tilesOverX = cutToInt(std::ceil(overInTiles.origin.x + overInTiles.size.width) - std::floor(overInTiles.origin.x));
        tilesOverY = cutToInt(std::ceil(overInTiles.origin.y + overInTiles.size.height) - std::floor(overInTiles.origin.y));
    }

    m_indicesVertexZNumber.clear();
    // The counts start as copies of the group offsets and serve as write positions while the cells
    // are visited. A group that starts at slot 2 and gets three quads ends at 5; subtracting its
    // offset at the end leaves 3.
    for (const auto& entry : m_indicesVertexZOffsets)
        m_indicesVertexZNumber[entry.first] = entry.second;

    const int columns = static_cast<int>(m_layerSize.width);
    const int rows = static_cast<int>(m_layerSize.height);
    // Clamp in doubles first: a transform far off the map must not overflow the int conversion.
    auto clampRange = [](double value, int high) {
        return value > 0 ? static_cast<int>(std::min<double>(high, value)) : 0; // NaN gives 0 too
    };
    // The ends are exclusive and the range is clamped to the layer: with 10 columns and no
    // overhang, an origin of -3 and a width of 8 give columns 0 to 4.
    const int yBegin = clampRange(visible.origin.y - tilesOverY, rows);
    const int yEnd = clampRange(static_cast<double>(visible.origin.y) + visible.size.height + tilesOverY, rows);
    const int xBegin = clampRange(visible.origin.x - tilesOverX, columns);
    const int xEnd = clampRange(static_cast<double>(visible.origin.x) + visible.size.width + tilesOverX, columns);

    for (int y = yBegin; y < yEnd; ++y) {
        for (int x = xBegin; x < xEnd; ++x) {
            const int cell = x + y * columns;
            const int quadIndex = m_tileToQuadIndex[static_cast<size_t>(cell)];
            if (quadIndex < 0)
                continue;
            // Read from the build instead of computed again, so it matches a group counted there
            // and the slot stays inside that group.
            const int z = m_quadVertexZ[static_cast<size_t>(quadIndex)];
            int& slot = m_indicesVertexZNumber[z];
            const size_t base = static_cast<size_t>(slot) * 6;
            const uint32_t vertex = static_cast<uint32_t>(quadIndex) * 4;
            // Two triangles over the quad's four vertices, sharing the edge between vertices 1 and
            // 2. Quad 5 starts at vertex 20 and gives 20, 21, 22 and 23, 22, 21.
            setIndex(base + 0, vertex + 0);
            setIndex(base + 1, vertex + 1);
            setIndex(base + 2, vertex + 2);
            setIndex(base + 3, vertex + 3);
            setIndex(base + 4, vertex + 2);
            setIndex(base + 5, vertex + 1);
            ++slot;
        }
    }

    for (auto it = m_indicesVertexZNumber.begin(); it != m_indicesVertexZNumber.end();) {
        it->second -= m_indicesVertexZOffsets[it->first];
        if (it->second == 0)
            it = m_indicesVertexZNumber.erase(it);
        else
            ++it;
    }
}

// Reads the quad numbers back from the index array: the first index of a slot is four times its
// quad number, so 20 stands for quad 5. The result follows the slots, which were filled row by
// row, and is empty for a z with nothing in view.
std::vector<int> TMXLayer::getVisibleQuadSlots(int vertexZ) const
{
    std::vector<int> quads;
    auto count = m_indicesVertexZNumber.find(vertexZ);
    auto offset = m_indicesVertexZOffsets.find(vertexZ);
    if (count == m_indicesVertexZNumber.end() || offset == m_indicesVertexZOffsets.end())
        return quads;
    for (int slot = offset->second; slot < offset->second + count->second; ++slot) {
        const size_t first = static_cast<size_t>(slot) * 6;
        quads.push_back(static_cast<int>((m_use32BitIndices ? m_indices32[first] : m_indices[first]) / 4));
    }
    return quads;
}

void TMXLayer::updateIndexBuffer()
{
    const auto type = m_use32BitIndices ? IndexBuffer::IndexType::INDEX_TYPE_UINT_32 : IndexBuffer::IndexType::INDEX_TYPE_SHORT_16;
    const int count = static_cast<int>(m_use32BitIndices ? m_indices32.size() : m_indices.size());
    if (count <= 0)
        return;
    if (m_indexBuffer && (m_indexBuffer->getType() != type || m_indexBuffer->getIndexNumber() < count)) {
        // The content outgrew 16-bit indices, or the layer grew: the primitives point at the old buffer.
        m_indexBuffer->release();
        m_indexBuffer = nullptr;
        m_primitives.clear();
    }
    if (!m_indexBuffer) {
        m_indexBuffer = IndexBuffer::create(type, count);
        if (!m_indexBuffer)
            return;
        m_indexBuffer->retain();
    }
    // Only the visible slots of each vertex z group are drawn: upload those, not the whole map's.
    for (const auto& entry : m_indicesVertexZNumber) {
        auto offset = m_indicesVertexZOffsets.find(entry.first);
        if (offset == m_indicesVertexZOffsets.end())
            continue;
        // Source and destination use the same position, so the start set in `updatePrimitives` is
        // valid in the buffer. Offset 2 with three quads uploads 18 indices from index 12 on.
        const int first = offset->second * 6;
        const int length = entry.second * 6;
        if (m_use32BitIndices)
            m_indexBuffer->updateIndices(m_indices32.data() + first, length, first);
        else
            m_indexBuffer->updateIndices(m_indices.data() + first, length, first);
    }
}

void TMXLayer::updatePrimitives()
{
    // `updateIndexBuffer` has to run before this, since it creates the buffer that the primitives
    // refer to.
    if (!m_vData || !m_indexBuffer)
        return;
    for (const auto& entry : m_indicesVertexZNumber) {
        const int vertexZ = entry.first;
        auto offset = m_indicesVertexZOffsets.find(vertexZ);
        if (offset == m_indicesVertexZOffsets.end())
            continue;
        Primitive* primitive = m_primitives.at(vertexZ);
        // Primitives are reused from one visible range to the next; they are thrown away when a
        // buffer they point at is replaced, so one found here refers to the current buffers.
        if (!primitive) {
            primitive = Primitive::create(m_vData, m_indexBuffer, GL_TRIANGLES);
            if (!primitive)
                continue;
            m_primitives.insert(vertexZ, primitive);
        }
        primitive->setCount(entry.second * 6);
        primitive->setStart(offset->second * 6);
    }
}

// Opacity 128 gives (128, 128, 128, 128) over a premultiplied texture and (255, 255, 255, 128)
// otherwise. While the tint state is active the quads are white, and `draw` passes the same
// factors through u_color instead.
Color4B TMXLayer::quadColor() const
{
    if (m_tintState && getGLProgramState() == m_tintState)
        return Color4B::WHITE;
    // A program of the game's own (or the alpha test) reads the opacity from the vertices; rgb
    // goes with it when the texture holds premultiplied alpha.
    const uint8_t opacity = getDisplayedOpacity();
    const uint8_t shade = m_texture && m_texture->hasPremultipliedAlpha() ? opacity : 255;
    return Color4B(shade, shade, shade, opacity);
}

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    if (!m_tiles || !m_texture)
        return;
    // With dirty quads the recolouring is skipped, because the rebuild below bakes in the current
    // colour anyway.
    const Color4B color = quadColor();
    if (!m_quadsDirty && color != m_quadColor) {
        // Only the colours change: the geometry stays, the buffer is sent again.
        for (int quad = 0; quad < m_filledQuads; ++quad) {
            V3F_C4B_T2F_Quad& q = m_totalQuads[static_cast<size_t>(quad)];
            q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = color;
        }
        m_quadColor = color;
        updateVertexBuffer();
    }
    updateTotalQuads();
    if (m_tintState && getGLProgramState() == m_tintState) {
        const float alpha = getDisplayedOpacity() / 255.0f;
        const float shade = m_texture->hasPremultipliedAlpha() ? alpha : 1.0f;
        m_tintState->setUniformVec4("u_color", Vec4(shade, shade, shade, alpha));
    }
    // The cells are culled to what the pass shows. The range holds while the pass sees alike
    // and the matrix stays: a pass that moved the layer without drawing it (a camera that does
    // not show it) took the flags, not the need for a new range.
    const uint32_t context = renderer->getVisibilityContext();
    // `updateTotalQuads` clears m_quadsDirty when it rebuilds, so a tile edit has to set m_dirty
    // as well to get its indices written again.
    if (m_dirty || m_quadsDirty || context != m_culledContext
        || std::memcmp(transform.m, m_culledTransform.m, sizeof(transform.m)) != 0) {
        Rect rect(-kUnculled, -kUnculled, 2 * kUnculled, 2 * kUnculled);
        renderer->getVisibleRectInNode(transform, &rect);
        // The order matters: the first call writes indices and counts, the second uploads them,
        // and the third points the primitives at the uploaded ranges.
        updateTiles(rect);
        updateIndexBuffer();
        updatePrimitives();
        m_dirty = false;
        m_culledContext = context;
        m_culledTransform = transform;
    }
    // Sized before the loop because the renderer is handed the addresses of the commands, which a
    // resize in between could move.
    if (m_renderCommands.size() < static_cast<size_t>(m_primitives.size()))
        m_renderCommands.resize(static_cast<size_t>(m_primitives.size()));

    // Premultiplied tiles blended as straight alpha would darken every soft edge.
    const BlendFunc blend =
        m_texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    size_t index = 0;
    for (const auto& entry : m_primitives) {
        Primitive* primitive = entry.second;
        if (primitive->getCount() <= 0)
            continue;
        PrimitiveCommand& command = m_renderCommands[index++];
        command.init(static_cast<float>(entry.first), m_texture->getName(), getGLProgramState(), blend, primitive,
                     m_modelViewTransform);
        renderer->addCommand(&command);
    }
}

// ---- tile operations -------------------------------------------------------------------------

Vec2 TMXLayer::getPositionAt(const Vec2& tileCoordinate) { return tilePosition(tileCoordinate); }

// Gives a tile sprite the place, depth and flags of its cell, both for a new sprite and for one
// whose GID changed. Old flips and rotation are cleared first, so nothing of an earlier GID
// remains under the new flags.
void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& tileCoordinate, uint32_t gid)
{
    if (!sprite)
        return;
    sprite->setPosition(getPositionAt(tileCoordinate));
    sprite->setPositionZ(static_cast<float>(getVertexZForPos(tileCoordinate)));
    sprite->setAnchorPoint(Vec2::ZERO);
    // The layer's opacity reaches its children by cascading; giving it to the sprite as well
    // would dim the tile twice.
    sprite->setOpacity(255);
    sprite->setFlippedX(false);
    sprite->setFlippedY(false);
    sprite->setRotation(0.0f);

    tmxApplyTileFlags(sprite, gid, getPositionAt(tileCoordinate));
}

// Hands out a cell as a sprite, made on the first request and returned again after that. The
// result is null for a coordinate outside the layer, an empty cell or a GID the tileset does not
// hold.
Sprite* TMXLayer::getTileAt(const Vec2& tileCoordinate)
{
    int index = 0;
    if (!cellIndex(tileCoordinate, &index))
        return nullptr;
    TMXTileFlags flags{};
    const uint32_t gid = getTileGIDAt(tileCoordinate, &flags);
    if (gid == 0 || !m_tileSet || !m_tileSet->holdsGID(gid))
        return nullptr;
    auto found = m_spriteContainer.find(index);
    if (found != m_spriteContainer.end())
        return found->second.first;

    const float scale = Director::getInstance()->getContentScaleFactor();
    Rect rect = m_tileSet->getRectForGID(gid);
    // The tileset's rectangle is in pixels, while the sprite is given points.
    rect = Rect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale, rect.size.height / scale);
    Sprite* tile = Sprite::createWithTexture(m_texture, rect);
    if (!tile)
        return nullptr;
    // The sprite shows the cell as its quad did, flips and turns included.
    const uint32_t gidAndFlags = gid | flags;
    setupTileSprite(tile, tileCoordinate, gidAndFlags);
    // `removeChild` finds the container entry through this tag, so it has to stay the cell index.
    tile->setTag(index);
    addChild(tile, index, index);
    // The GID is kept with its flags because the cell in `m_tiles` is cleared next, and
    // `getTileGIDAt` then answers from this entry.
    m_spriteContainer.emplace(index, std::make_pair(tile, gidAndFlags));

    // The sprite takes the quad's place.
    if (m_tiles[index] != 0) {
        m_tiles[index] = 0;
        m_quadsDirty = true;
        m_dirty = true;
    }
    return tile;
}

// Looks in `m_tiles` first and, when the cell holds 0, in the entry of the sprite that may have
// replaced it. The stored value is then split: 0x80000005 gives GID 5 and the horizontal flip in
// `flags`. Outside the layer both are 0.
uint32_t TMXLayer::getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags)
{
    int index = 0;
    uint32_t tile = 0;
    if (cellIndex(tileCoordinate, &index)) {
        tile = m_tiles[index];
        if (tile == 0) {
            auto found = m_spriteContainer.find(index);
            if (found != m_spriteContainer.end())
                tile = found->second.second;
        }
    }
    if (flags)
        *flags = static_cast<TMXTileFlags>(tile & kTMXFlipedAll);
    return tile & kTMXFlippedMask;
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& tileCoordinate)
{
    setTileGID(gid, tileCoordinate, static_cast<TMXTileFlags>(0));
}

// Changes a cell in the form it has now. GID 0 clears it, a cell shown by a sprite gets that
// sprite changed, and any other is written to `m_tiles` for the next draw. An equal GID with equal
// flags changes nothing, which saves a rebuild.
void TMXLayer::setTileGID(uint32_t gidWithFlags, const Vec2& tileCoordinate, TMXTileFlags givenFlags)
{
    int index = 0;
    if (!cellIndex(tileCoordinate, &index))
        return;
    uint32_t gid = 0;
    TMXTileFlags flags{};
    tmxSplitGID(gidWithFlags, givenFlags, &gid, &flags);
    TMXTileFlags currentFlags;
    const uint32_t currentGID = getTileGIDAt(tileCoordinate, &currentFlags);
    if (currentGID == gid && currentFlags == flags)
        return;
    if (gid == 0) {
        removeTileAt(tileCoordinate);
        return;
    }
    const uint32_t gidAndFlags = gid | flags;
    auto found = m_spriteContainer.find(index);
    if (found != m_spriteContainer.end() && m_tileSet && !m_tileSet->holdsGID(gid)) {
        // No tile of the tileset: the cell keeps the GID and draws nothing.
        removeChild(found->second.first, true);
        // `removeChild` has erased the entry, so the iterator is no longer valid. Setting it to
        // the end also sends the GID to `m_tiles` below.
        found = m_spriteContainer.end();
    }
    if (currentGID != 0 && found != m_spriteContainer.end()) {
        Sprite* sprite = found->second.first;
        const float scale = Director::getInstance()->getContentScaleFactor();
        Rect rect = m_tileSet->getRectForGID(gid);
        rect = Rect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale, rect.size.height / scale);
        sprite->setTextureRect(rect, false, rect.size);
        reorderChild(sprite, index);
        // Flags that were set and are cleared now must turn the sprite back as well.
        if (flags || currentFlags)
            setupTileSprite(sprite, tileCoordinate, gidAndFlags);
        // The cell in `m_tiles` stays 0 while the sprite stands for it, so this entry is the one
        // record of the new GID.
        found->second.second = gidAndFlags;
    } else if (m_tiles[index] != gidAndFlags) {
        m_tiles[index] = gidAndFlags;
        m_quadsDirty = true;
        m_dirty = true;
    }
}

void TMXLayer::removeTileAt(const Vec2& tileCoordinate)
{
    int index = 0;
    if (!cellIndex(tileCoordinate, &index) || getTileGIDAt(tileCoordinate) == 0)
        return;
    // A cell shown by a sprite already holds 0 here and needs no rebuild; it only loses the
    // sprite.
    if (m_tiles[index] != 0) {
        m_tiles[index] = 0;
        m_quadsDirty = true;
        m_dirty = true;
    }
    auto found = m_spriteContainer.find(index);
    if (found != m_spriteContainer.end())
        removeChild(found->second.first, true);
}

// Also drops the container entry of a tile sprite, which would otherwise point at a removed child.
// Since the sprite's cell holds 0 in `m_tiles`, the cell reads as empty afterwards.
void TMXLayer::removeChild(Node* child, bool cleanup)
{
    if (!child)
        return;
    // Other children may carry a tag that equals a cell index, so the pointer is compared as well
    // before the entry is erased.
    auto found = m_spriteContainer.find(child->getTag());
    if (found != m_spriteContainer.end() && found->second.first == child)
        m_spriteContainer.erase(found);
    Node::removeChild(child, cleanup);
}

Value TMXLayer::getProperty(const std::string& propertyName) const
{
    return detail::tmxProperty(m_properties, propertyName);
}

std::string TMXLayer::getDescription() const
{
    return detail::tmxLayerDescription("FastTMXLayer", getTag(), m_mapTileSize);
}

} // namespace experimental
} // namespace mica
