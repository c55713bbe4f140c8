/*
 * Draws one tile map layer from a single sprite batch atlas. m_atlasIndexArray ties the parts
 * together: its entry i is the cell number (x + y * columns) that quad i shows, in ascending
 * order, so an insert or a removal has to change the array, the atlas and the atlas indices of the
 * tile sprites together. initWithTilesetInfo takes over the cell array, setupTiles then makes the
 * quads, and the GID operations edit them later. Most cells have no sprite: one reused sprite
 * serves as the template for quads, and getTileAt makes a real child on request. Each draw either
 * queues the whole atlas or copies the visible quads into a second one.
 */
#include "effects/TMXLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "actions/detail/RetainedSlot.h"
#include "core/frame/Director.h"
#include "effects/detail/TMXLayerProperties.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"
#include "scene/Sprite.h"

namespace mica {

// Only sets what the flags ask for and clears nothing, so the sprite must arrive unflipped,
// unrotated and anchored at its lower left corner; setupTileSprite sees to that.
void tmxApplyTileFlags(Sprite* sprite, uint32_t gid, const Vec2& tilePosition)
{
    if (gid & kTMXTileDiagonalFlag) {
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        const Vec2& p = tilePosition;
        // After a quarter turn the tile covers its height across and its width upwards, hence the
        // swapped halves. A tile 32 wide and 64 high whose cell corner is (100, 50) gets its
        // centre at (132, 66).
        sprite->setPosition(p.x + sprite->getContentSize().height / 2, p.y + sprite->getContentSize().width / 2);
        // A diagonal flip is a quarter turn combined with a mirror. One further flag cancels the
        // mirror and leaves a plain turn of 90 or 270 degrees; with both or neither the mirror
        // stays.
        const uint32_t flag = gid & (kTMXTileHorizontalFlag | kTMXTileVerticalFlag);
        if (flag == kTMXTileHorizontalFlag) {
            sprite->setRotation(90.0f);
        } else if (flag == kTMXTileVerticalFlag) {
            sprite->setRotation(270.0f);
        } else if (flag == (kTMXTileHorizontalFlag | kTMXTileVerticalFlag)) {
            sprite->setRotation(90.0f);
            sprite->setFlippedX(true);
        } else {
            sprite->setRotation(270.0f);
            sprite->setFlippedX(true);
        }
    } else {
        // Without the diagonal flag the two flips are independent, and the anchor and position set
        // by the caller stay valid.
        if (gid & kTMXTileHorizontalFlag)
            sprite->setFlippedX(true);
        if (gid & kTMXTileVerticalFlag)
            sprite->setFlippedY(true);
    }
}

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
    if (m_reusedTile)
        m_reusedTile->release();
    if (m_culledAtlas)
        m_culledAtlas->release();
    if (m_tintState)
        m_tintState->release();
    // The layer owns the cell array from set-up on. It goes back through free, so an array handed
    // in must come from malloc or its kin.
    std::free(m_tiles);
}

// Every failure returns before the tiles change hands, so after a false result the layer record
// still owns its array.
bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    // Maps are outside input: a layer without its tileset, image or tiles cannot be drawn.
    if (!tilesetInfo || !layerInfo || !mapInfo || !layerInfo->m_tiles)
        return false;
    const int cells = layerInfo->getCellCount();
    if (cells <= 0)
        return false;
    // A layer the map's cell caps admitted draws whole: its atlas may hold a quad per cell even
    // past the atlas setting.
    m_maxQuads = std::max<ssize_t>(TextureAtlas::maxQuads(), cells);
    // A starting size for sparse layers, with m_maxQuads as the ceiling: 1000 cells start with
    // room for 351 quads. The + 1 keeps a layer of one or two cells from starting at zero.
    const auto capacity = std::min(static_cast<ssize_t>(cells * 0.35 + 1), m_maxQuads);
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(tilesetInfo->m_sourceImage);
    if (!texture)
        return false;
    if (!SpriteBatchNode::initWithTexture(texture, capacity))
        return false;
    // A state of its own: a fade sets its colour, and a map of many cells rewrites no quad for it.
    if (GLProgram* tinted =
            GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_U_COLOR)) {
        // If the program is not available m_tintState stays null, and fades fall back to rewriting
        // the colours of the quads.
        detail::replaceRetained(m_tintState, GLProgramState::create(tinted));
        setGLProgramState(m_tintState);
    }

    m_layerName = layerInfo->m_name;
    m_layerSize = layerInfo->m_layerSize;
    // The layer takes the tiles over: a second layer made from the same record (a script can)
    // finds none, instead of sharing an array that both would free.
    if (m_tiles != layerInfo->m_tiles)
        std::free(m_tiles);
    m_tiles = layerInfo->m_tiles;
    layerInfo->m_tiles = nullptr;
    m_cellCount = cells;
    // The node's opacity dims the layer, its tile sprites included.
    setCascadeOpacityEnabled(true);
    setOpacity(layerInfo->m_opacity);
    // m_opacity records the opacity written into the quads, which recolourQuads compares against.
    // Cascading has to be enabled before this, because quadOpacity looks at it to decide who does
    // the fading.
    m_opacity = quadOpacity();
    m_properties = layerInfo->getProperties();
    m_contentScaleFactor = Director::getInstance()->getContentScaleFactor();
    setTileSet(tilesetInfo);
    m_mapTileSize = mapInfo->getTileSize();
    m_layerOrientation = mapInfo->getOrientation();

    const Vec2 offset = calculateLayerOffset(layerInfo->m_offset);
    // Map measures are in pixels and nodes work in points, so the offset here and the content size
    // below are divided by the scale factor: 10 columns of 64 pixels at scale 2 are 320 points
    // wide.
    setPosition(offset.x / m_contentScaleFactor, offset.y / m_contentScaleFactor);
    m_atlasIndexArray.reserve(static_cast<size_t>(cells));
    setContentSize(Size(m_layerSize.width * m_mapTileSize.width / m_contentScaleFactor,
                        m_layerSize.height * m_mapTileSize.height / m_contentScaleFactor));
    m_useAutomaticVertexZ = false;
    m_vertexZvalue = 0;
    return true;
}

// Takes ownership of the array, which must hold as many cells as m_layerSize calls for. Passing
// the current array again is allowed and does not free it. The quads already made are left as they
// are.
void TMXLayer::setTiles(uint32_t* tiles)
{
    if (tiles != m_tiles)
        std::free(m_tiles);
    m_tiles = tiles;
    m_cellCount = tiles ? TMXLayerInfo::cellCount(m_layerSize) : 0;
}

void TMXLayer::setTileSet(TMXTilesetInfo* info) { detail::replaceRetained(m_tileSet, info); }

void TMXLayer::releaseMap()
{
    // The quads stay in the atlas, so the layer can still be drawn: without cells
    // collectVisibleRuns declines to cull and the atlas goes out whole.
    std::free(m_tiles);
    m_tiles = nullptr;
    m_cellCount = 0;
    m_atlasIndexArray.clear();
    // clear alone keeps the reserved memory, which is one entry per cell; this asks for it back.
    m_atlasIndexArray.shrink_to_fit();
}

// ---- set-up --------------------------------------------------------------------------------

void TMXLayer::setupTiles()
{
    if (!m_tileSet || !m_textureAtlas || !m_textureAtlas->getTexture() || !m_tiles)
        return;
    // The pixel size of the loaded texture goes into the tileset before any GID below is turned
    // into a rectangle.
    m_tileSet->m_imageSize = m_textureAtlas->getTexture()->getContentSizeInPixels();
    // Nearest-texel sampling keeps neighbouring tiles of the image from bleeding into a tile's
    // edges.
    m_textureAtlas->getTexture()->setAliasTexParameters();
    // Has to come before the quads are made: it can change the depth that setupTileSprite reads
    // and the program that decides the quads' opacity.
    parseInternalProperties();
    // The quads below are made with the opacity of the program the properties chose.
    m_opacity = quadOpacity();
    tmxReportTilesPastTileset(m_layerName, m_tiles, m_cellCount, m_tileSet);

    const int columns = static_cast<int>(m_layerSize.width);
    // Cells are visited in ascending order, which lets appendTileForGID add to the end of
    // m_atlasIndexArray and still leave it sorted. With 10 columns, i = 23 is column 3 of row 2.
    for (int i = 0; i < m_cellCount; ++i) {
        if (m_tiles[i] != 0)
            appendTileForGID(m_tiles[i], Vec2(static_cast<float>(i % columns), static_cast<float>(i / columns)));
    }
}

void TMXLayer::parseInternalProperties()
{
    detail::TMXVertexZ vertexZ;
    if (!detail::tmxVertexZ(m_properties, vertexZ))
        return;
    if (vertexZ.automatic) {
        m_useAutomaticVertexZ = true;
        // Alpha testing drops transparent pixels so that they do not write depth and hide tiles
        // behind them. This replaces the tint state, so from here on the layer's opacity is
        // carried by the quads.
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST));
        if (GLProgram* program = getGLProgram()) {
            const GLint location = program->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
            // A GL uniform is set on the program in use, so the program is made current first.
            program->use();
            program->setUniformLocationWith1f(location, vertexZ.alphaTestValue);
        }
    } else {
        m_vertexZvalue = vertexZ.value;
    }
}

Vec2 TMXLayer::calculateLayerOffset(const Vec2& offset)
{
    return detail::tmxLayerOffset(m_layerOrientation, m_mapTileSize, offset);
}

// ---- cells -----------------------------------------------------------------------------------

bool TMXLayer::cellIndex(const Vec2& position, int* index) const
{
    // On success the index is the cell's place in m_tiles, and callers use it for reading and
    // writing without another check.
    return detail::tmxCellIndex(m_tiles, m_cellCount, m_layerSize, position, index);
}

ssize_t TMXLayer::atlasIndexForExistantZ(int z) const
{
    // A binary search, so the array must be sorted. With cells {0, 2, 5}, z = 2 gives quad 1,
    // while z = 3 lands on the entry 5, which does not match, and gives -1.
    auto it = std::lower_bound(m_atlasIndexArray.begin(), m_atlasIndexArray.end(), static_cast<intptr_t>(z));
    if (it == m_atlasIndexArray.end() || *it != z)
        return -1;
    return it - m_atlasIndexArray.begin();
}

ssize_t TMXLayer::atlasIndexForNewZ(int z) const
{
    // Finds where a new cell's quad belongs. With {0, 2, 5}, z = 3 gives 2, just before cell 5,
    // and z = 9 gives 3, the end. The cell should have no entry yet, or it would be listed twice.
    return std::upper_bound(m_atlasIndexArray.begin(), m_atlasIndexArray.end(), static_cast<intptr_t>(z))
           - m_atlasIndexArray.begin();
}

Rect TMXLayer::tileRectInPoints(uint32_t gid, float scale) const
{
    Rect rect = m_tileSet->getRectForGID(gid);
    return Rect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale, rect.size.height / scale);
}

// Returns the same sprite on each call, so what appendTileForGID, insertTileForGID and
// updateTileForGID hand back changes with the next tile. Code that wants a lasting sprite uses
// getTileAt.
Sprite* TMXLayer::reusedTileWithRect(const Rect& rect)
{
    if (!m_reusedTile) {
        m_reusedTile = Sprite::createWithTexture(m_textureAtlas->getTexture(), rect);
        if (!m_reusedTile)
            return nullptr;
        m_reusedTile->setBatchNode(this);
        // createWithTexture hands out an autoreleased sprite; the layer keeps it across frames and
        // releases it in the destructor.
        m_reusedTile->retain();
    } else {
        // The sprite leaves the batch while its rectangle changes, because the atlas index it last
        // had belongs to another cell's quad.
        m_reusedTile->setBatchNode(nullptr);
        m_reusedTile->setTextureRect(rect, false, rect.size);
        m_reusedTile->setBatchNode(this);
    }
    return m_reusedTile;
}

void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& position, uint32_t gid)
{
    if (!sprite)
        return;
    sprite->setPosition(getPositionAt(position));
    sprite->setPositionZ(static_cast<float>(getVertexZForPos(position)));
    sprite->setAnchorPoint(Vec2::ZERO);
    // The template's quads are copied into the atlas with the opacity the quads carry (none
    // while the program's colour fades the layer); a tile sprite child gets the layer's by
    // cascading, and giving it to the sprite as well would dim the tile twice.
    sprite->setOpacity(sprite == m_reusedTile ? quadOpacity() : 255);
    // The template still carries the flips and the turn of the tile before it, and a cell's sprite
    // may have had flags that are now gone. Both are reset here because the flag step below does
    // not clear them.
    sprite->setFlippedX(false);
    sprite->setFlippedY(false);
    sprite->setRotation(0.0f);
    sprite->setAnchorPoint(Vec2::ZERO);

    // Comes last because a diagonal flag replaces the anchor and position set above.
    tmxApplyTileFlags(sprite, gid, getPositionAt(position));
}

bool TMXLayer::fadesThroughProgram() const
{
    // The tint state must still be the current one: the alpha test set-up or a later call may have
    // put another program in its place. With cascading off the node's opacity is not meant to
    // reach the tiles, so the program must not apply it.
    return m_tintState && getGLProgramState() == m_tintState && isCascadeOpacityEnabled();
}

// The opacity is applied in one place, either the program's colour or the quads. In both, a layer
// at 128 would show at about 64.
uint8_t TMXLayer::quadOpacity() const { return fadesThroughProgram() ? 255 : getDisplayedOpacity(); }

// While the program does the fading, quadOpacity stays at 255 and recolourQuads returns at once,
// so a fade costs no quad writes.
void TMXLayer::updateColor() { recolourQuads(); }

void TMXLayer::recolourQuads()
{
    const uint8_t opacity = quadOpacity();
    if (opacity == m_opacity || !m_textureAtlas)
        return;
    m_opacity = opacity;
    // The quads of cells without a sprite: a tile sprite keeps the colour it writes itself (the
    // opacity cascades to it right after, unless a game turned that off).
    std::vector<ssize_t> sprites;
    // The casts hold because addChild accepts nothing and getTileAt adds sprites alone.
    for (Node* child : children())
        sprites.push_back(static_cast<Sprite*>(child)->getAtlasIndex());
    std::sort(sprites.begin(), sprites.end());
    Texture2D* texture = m_textureAtlas->getTexture();
    // Premultiplied texels need the colour scaled along with the alpha: opacity 128 gives (128,
    // 128, 128, 128) for them and (255, 255, 255, 128) otherwise.
    const uint8_t shade = texture && texture->hasPremultipliedAlpha() ? opacity : 255;
    const Color4B color(shade, shade, shade, opacity);
    V3F_C4B_T2F_Quad* quads = m_textureAtlas->getQuads();
    const ssize_t total = m_textureAtlas->getTotalQuads();
    // The sprite indices and i both ascend, so one pass over the two lists finds the quads to skip
    // without a search for each.
    auto nextSprite = sprites.begin();
    for (ssize_t i = 0; quads && i < total; ++i) {
        while (nextSprite != sprites.end() && *nextSprite < i)
            ++nextSprite;
        if (nextSprite != sprites.end() && *nextSprite == i)
            continue;
        quads[i].bl.colors = quads[i].br.colors = quads[i].tl.colors = quads[i].tr.colors = color;
    }
    m_textureAtlas->setDirty(true);
}

bool TMXLayer::insertedQuad(Sprite* tile, ssize_t index)
{
    // A full atlas takes no quad: the cell must then not be listed as having one.
    const ssize_t before = m_textureAtlas->getTotalQuads();
    // The quad count before and after tells whether the atlas took the quad.
    insertQuadFromSprite(tile, index);
    return m_textureAtlas->getTotalQuads() > before;
}

// For set-up alone: it does not check the position, and expects cells in ascending order with none
// listed twice.
Sprite* TMXLayer::appendTileForGID(uint32_t gid, const Vec2& position)
{
    if (gid == 0 || !m_tileSet->holdsGID(gid))
        return nullptr; // past the image's last tile it would draw a smear of its edge
    const float scale = Director::getInstance()->getContentScaleFactor();
    Sprite* tile = reusedTileWithRect(tileRectInPoints(gid, scale));
    if (!tile)
        return nullptr;
    setupTileSprite(tile, position, gid);
    const int z = static_cast<int>(position.x) + static_cast<int>(position.y) * static_cast<int>(m_layerSize.width);
    // The new quad's index is the array's length, which is right as long as the array and the
    // atlas are equally long. A skipped or refused tile therefore adds to neither.
    const ssize_t indexForZ = static_cast<ssize_t>(m_atlasIndexArray.size());
    if (!insertedQuad(tile, indexForZ))
        return nullptr;
    m_atlasIndexArray.push_back(z);
    return tile;
}

Sprite* TMXLayer::insertTileForGID(uint32_t gid, const Vec2& position)
{
    int z = 0;
    if (gid == 0 || !m_tileSet->holdsGID(gid) || !cellIndex(position, &z))
        return nullptr;
    const float scale = Director::getInstance()->getContentScaleFactor();
    Sprite* tile = reusedTileWithRect(tileRectInPoints(gid, scale));
    if (!tile)
        return nullptr;
    setupTileSprite(tile, position, gid);
    // Looked up before the insertion, since the quad and the array entry must go in at the same
    // place.
    const ssize_t indexForZ = atlasIndexForNewZ(z);
    if (!insertedQuad(tile, indexForZ))
        return nullptr;
    m_atlasIndexArray.insert(m_atlasIndexArray.begin() + indexForZ, z);
    // Quads from indexForZ on have moved up by one, and the sprites that own them must follow:
    // after an insertion at 2, a sprite at 2 moves to 3 and one at 1 stays.
    for (Node* child : children()) {
        auto* sprite = static_cast<Sprite*>(child);
        if (sprite->getAtlasIndex() >= indexForZ)
            sprite->setAtlasIndex(sprite->getAtlasIndex() + 1);
    }
    // Written last, so that a refused quad leaves the cell as it was.
    m_tiles[z] = gid;
    return tile;
}

Sprite* TMXLayer::updateTileForGID(uint32_t gid, const Vec2& position)
{
    int z = 0;
    if (!cellIndex(position, &z))
        return nullptr;
    const ssize_t atlasIndex = atlasIndexForExistantZ(z);
    if (atlasIndex < 0)
        return insertTileForGID(gid, position); // the cell's old GID never got a quad
    Sprite* tile = reusedTileWithRect(tileRectInPoints(gid, m_contentScaleFactor));
    if (!tile)
        return nullptr;
    setupTileSprite(tile, position, gid);
    // The template is pointed at the cell's existing quad, and updateTransform then writes over it
    // in place. The number of quads and their order do not change, so no index needs shifting.
    tile->setAtlasIndex(atlasIndex);
    tile->setDirty(true);
    tile->updateTransform();
    m_tiles[z] = gid;
    return tile;
}

// ---- public tile operations -----------------------------------------------------------------

Sprite* TMXLayer::getTileAt(const Vec2& tileCoordinate)
{
    int z = 0;
    if (!cellIndex(tileCoordinate, &z))
        return nullptr;
    const uint32_t gid = m_tiles[z] & kTMXFlippedMask;
    if (gid == 0)
        return nullptr;
    // Tile sprites carry their cell number as their tag, so asking for the same cell again returns
    // the same sprite, with whatever the game has done to it.
    if (auto* existing = static_cast<Sprite*>(getChildByTag(z)))
        return existing;
    const ssize_t atlasIndex = atlasIndexForExistantZ(z);
    if (atlasIndex < 0)
        return nullptr; // a GID without a quad (below the tileset's first GID)
    const float scale = Director::getInstance()->getContentScaleFactor();
    Sprite* tile = Sprite::createWithTexture(m_textureAtlas->getTexture(), tileRectInPoints(gid, scale));
    if (!tile)
        return nullptr;
    tile->setBatchNode(this);
    // The sprite shows the cell as its quad did, flips and turns included.
    setupTileSprite(tile, tileCoordinate, m_tiles[z]);
    // The sprite adopts the quad its cell already has. The array gets no new entry, and other
    // sprites keep their indices.
    addSpriteWithoutQuad(tile, static_cast<int>(atlasIndex), z);
    return tile;
}

uint32_t TMXLayer::getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags)
{
    int z = 0;
    if (!cellIndex(tileCoordinate, &z)) {
        // Flags are optional, but when asked for they are written for a bad coordinate too, so the
        // caller's variable does not stay uninitialised.
        if (flags)
            *flags = static_cast<TMXTileFlags>(0);
        return 0;
    }
    const uint32_t tile = m_tiles[z];
    if (flags)
        *flags = static_cast<TMXTileFlags>(tile & kTMXFlipedAll);
    return tile & kTMXFlippedMask;
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& tileCoordinate)
{
    setTileGID(gid, tileCoordinate, static_cast<TMXTileFlags>(0));
}

void TMXLayer::setTileGID(uint32_t gidWithFlags, const Vec2& tileCoordinate, TMXTileFlags givenFlags)
{
    int z = 0;
    if (!cellIndex(tileCoordinate, &z) || !m_tileSet)
        return;
    uint32_t gid = 0;
    TMXTileFlags flags{};
    tmxSplitGID(gidWithFlags, givenFlags, &gid, &flags);
    TMXTileFlags currentFlags;
    const uint32_t currentGID = getTileGIDAt(tileCoordinate, &currentFlags);
    // The flags count as part of the cell: the same GID with another flip is still a change.
    if (currentGID == gid && currentFlags == flags)
        return;
    const uint32_t gidAndFlags = gid | flags;
    if (gid >= m_tileSet->m_firstGid && !m_tileSet->holdsGID(gid)) {
        // Past the image's last tile: the cell keeps the GID and draws nothing, as at set-up.
        removeTileAt(tileCoordinate);
        // Has to follow removeTileAt, which sets the cell to 0.
        m_tiles[z] = gidAndFlags;
    } else if (gid == 0) {
        removeTileAt(tileCoordinate);
    } else if (currentGID == 0) {
        insertTileForGID(gidAndFlags, tileCoordinate);
    } else if (auto* sprite = static_cast<Sprite*>(getChildByTag(z))) {
        // A cell with a sprite is changed through that sprite. Writing just the quad would not
        // last, because the sprite writes its own quad again when it is next updated for drawing.
        const Rect rect = tileRectInPoints(gid, Director::getInstance()->getContentScaleFactor());
        sprite->setTextureRect(rect, false, rect.size);
        // Flags that were set and are cleared now must turn the sprite back as well.
        if (flags || currentFlags)
            setupTileSprite(sprite, tileCoordinate, gidAndFlags);
        m_tiles[z] = gidAndFlags;
    } else {
        // A cell with a tile but no sprite has its quad rewritten in place by the template.
        updateTileForGID(gidAndFlags, tileCoordinate);
    }
}

void TMXLayer::removeTileAt(const Vec2& tileCoordinate)
{
    int z = 0;
    if (!cellIndex(tileCoordinate, &z))
        return;
    if ((m_tiles[z] & kTMXFlippedMask) == 0)
        return;
    // The array is searched before anything is erased, while its positions still match the atlas.
    const ssize_t atlasIndex = atlasIndexForExistantZ(z);
    m_tiles[z] = 0;
    if (atlasIndex < 0)
        return; // a GID without a quad: clearing it is all there is to do
    m_atlasIndexArray.erase(m_atlasIndexArray.begin() + atlasIndex);
    if (auto* sprite = static_cast<Sprite*>(getChildByTag(z))) {
        // Calls the base class directly, because the entry is already erased. This class's
        // removeChild would find the next cell at the same position, and would clear that cell and
        // its entry as well.
        SpriteBatchNode::removeChild(sprite, true);
    } else {
        m_textureAtlas->removeQuadAtIndex(atlasIndex);
        // The quads behind the gap have moved down by one, so the sprites that own them do too:
        // with quad 2 removed, a sprite at 3 becomes 2.
        for (Node* child : children()) {
            auto* sprite = static_cast<Sprite*>(child);
            if (sprite->getAtlasIndex() >= atlasIndex)
                sprite->setAtlasIndex(sprite->getAtlasIndex() - 1);
        }
    }
}

void TMXLayer::addChild(Node* /*child*/, int /*zOrder*/, int /*tag*/)
{
    // Tiles change only through the GID operations.
}

// Removing a tile's sprite removes the tile: the cell is emptied too. Null, a node that is not a
// sprite and a sprite of another parent are ignored.
void TMXLayer::removeChild(Node* child, bool cleanup)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite || sprite->getParent() != this)
        return;
    const ssize_t atlasIndex = sprite->getAtlasIndex();
    if (atlasIndex >= 0 && atlasIndex < static_cast<ssize_t>(m_atlasIndexArray.size())) {
        // The sprite's atlas index leads back to its cell through the array, which has to happen
        // before the entry is erased.
        const intptr_t z = m_atlasIndexArray[static_cast<size_t>(atlasIndex)];
        if (m_tiles && z >= 0 && z < m_cellCount)
            m_tiles[z] = 0;
        m_atlasIndexArray.erase(m_atlasIndexArray.begin() + atlasIndex);
    }
    SpriteBatchNode::removeChild(sprite, cleanup);
}

// ---- culling --------------------------------------------------------------------------------

bool TMXLayer::collectVisibleRuns(const Mat4& transform)
{
    // Fills m_visibleRuns with half-open ranges of quad indices in ascending order. A false result
    // tells draw to queue the whole atlas, either because culling cannot be worked out here or
    // because it would leave nothing out.
    m_visibleRuns.clear();
    const auto total = static_cast<ssize_t>(m_textureAtlas->getTotalQuads());
    // The search below relies on quad i showing cell m_atlasIndexArray[i]. If the two lengths
    // differ, that link is gone.
    if (m_layerOrientation != TMXOrientationOrtho || !m_tileSet || !m_tiles
        || static_cast<ssize_t>(m_atlasIndexArray.size()) != total)
        return false;
    Director* director = Director::getInstance();
    // What the pass shows of the layer's plane; a pass that does not cull draws it whole.
    Rect seen;
    if (!director->getRenderer()->getVisibleRectInNode(transform, &seen))
        return false;
    const int columns = static_cast<int>(m_layerSize.width);
    const int rows = static_cast<int>(m_layerSize.height);
    const float cellWidth = m_mapTileSize.width;
    const float cellHeight = m_mapTileSize.height;
    // Written as !(x > 0) so that a NaN size is turned away as well as zero and negative ones.
    if (columns <= 0 || rows <= 0 || !(cellWidth > 0) || !(cellHeight > 0))
        return false;
    // Tile sprites may have been moved anywhere, and their own children follow them in the atlas.
    for (Node* child : children()) {
        if (!child->getChildren().empty())
            return false;
    }

    // A tile reaches from its cell's corner by up to its own size, or about its centre when it is
    // turned: a margin of a tile and a cell on each side holds every case.
    const float scale = director->getContentScaleFactor();
    const float tile = std::max(m_tileSet->m_tileSize.width, m_tileSet->m_tileSize.height) / scale;
    const double marginX = static_cast<double>(tile) + cellWidth;
    const double marginY = static_cast<double>(tile) + cellHeight;
    // In doubles and clamped: a transform far off the map must not overflow the int conversion.
    auto clampRange = [](double value, int high) {
        return value > 0 ? static_cast<int>(std::min<double>(high, value)) : 0; // NaN gives 0 too
    };
    // With cells and tiles of 32 the margin is 64. A view from 320 to 640 starts at floor(256 /
    // 32) = 8 and ends at floor(704 / 32) + 1 = 23, so columns 8 to 22 are kept; the end is
    // exclusive.
    const int xBegin = clampRange(std::floor((seen.getMinX() - marginX) / cellWidth), columns);
    const int xEnd = clampRange(std::floor((seen.getMaxX() + marginX) / cellWidth) + 1, columns);
    // Row y stands at (rows - y - 1) cells up.
    const int upBegin = clampRange(std::floor((seen.getMinY() - marginY) / cellHeight), rows);
    const int upEnd = clampRange(std::floor((seen.getMaxY() + marginY) / cellHeight) + 1, rows);

    std::vector<ssize_t> sprites;
    sprites.reserve(static_cast<size_t>(children().size()));
    for (Node* child : children()) {
        const ssize_t index = static_cast<Sprite*>(child)->getAtlasIndex();
        if (index >= 0 && index < total)
            sprites.push_back(index);
    }
    std::sort(sprites.begin(), sprites.end());
    auto nextSprite = sprites.begin();
    // Joins a range to the last one when they touch or overlap: (4, 7) followed by (7, 9) becomes
    // (4, 9). This needs ranges to arrive with ascending starts.
    auto addRun = [this](ssize_t first, ssize_t end) {
        if (first >= end)
            return;
        if (!m_visibleRuns.empty() && m_visibleRuns.back().second >= first)
            m_visibleRuns.back().second = std::max(m_visibleRuns.back().second, end);
        else
            m_visibleRuns.emplace_back(first, end);
    };
    // Sprites are added whether or not their cell is in view, since they may have been moved into
    // it. They are fed in between the rows to keep the ranges in order.
    auto addSpritesBefore = [&](ssize_t end) {
        for (; nextSprite != sprites.end() && *nextSprite < end; ++nextSprite)
            addRun(*nextSprite, *nextSprite + 1);
    };
    const auto cells = m_atlasIndexArray.begin();
    // Turns rows counted from the bottom into map rows counted from the top: of 20 rows, 2 up to
    // but not including 7 from below are rows 13 to 17.
    const int yBegin = rows - upEnd, yEnd = rows - upBegin;
    for (int y = yBegin; y < yEnd && xBegin < xEnd; ++y) {
        const intptr_t firstCell = static_cast<intptr_t>(y) * columns + xBegin;
        const intptr_t endCell = static_cast<intptr_t>(y) * columns + xEnd;
        // Empty cells have no entry, so the range is found by search. With entries {0, 2, 5, 11,
        // 13}, cells 2 up to but not including 6 give quads 1 and 2.
        const ssize_t first = std::lower_bound(cells, m_atlasIndexArray.end(), firstCell) - cells;
        const ssize_t end = std::lower_bound(cells + first, m_atlasIndexArray.end(), endCell) - cells;
        addSpritesBefore(first);
        addRun(first, end);
    }
    // Picks up the sprites behind the last visible row, and all of them when no cell is in view.
    addSpritesBefore(total);
    ssize_t visible = 0;
    for (const auto& run : m_visibleRuns)
        visible += run.second - run.first;
    // With every quad visible a copy would save nothing, so the layer's own atlas is drawn.
    return visible < total;
}

// Must run after the sprites' updateTransform, because it corrects the colours they have just
// written. Their colours already include the layer's opacity by cascading, and the tint program
// would apply it a second time.
void TMXLayer::matchSpriteColours()
{
    const bool throughProgram = fadesThroughProgram();
    const uint8_t layerOpacity = getDisplayedOpacity();
    // Nothing shows at 0: the quads keep what they have.
    if (throughProgram && layerOpacity == 0)
        return;
    Texture2D* texture = m_textureAtlas->getTexture();
    const bool shadesColour = texture && texture->hasPremultipliedAlpha();
    const V3F_C4B_T2F_Quad* quads = m_textureAtlas->getQuadsForReading();
    const ssize_t total = m_textureAtlas->getTotalQuads();
    // The program multiplies by the layer's opacity (and the colour by it, for premultiplied
    // texels): the quad carries the sprite's colour divided by as much.
    auto lessLayer = [&](uint8_t value) {
        // Divides with rounding. Under a layer at 128, a stored 64 becomes (64 * 255 + 64) / 128 =
        // 128, which the program brings back to about 64. The divisor is not zero, since the
        // fading case returned above at 0.
        return static_cast<uint8_t>(std::min(255, (value * 255 + layerOpacity / 2) / layerOpacity));
    };
    // A lambda cannot name itself, so it is passed in as self to recurse into the sprites' own
    // children.
    auto match = [&](auto& self, Node* node) -> void {
        auto* sprite = dynamic_cast<Sprite*>(node);
        if (!sprite)
            return;
        const ssize_t index = sprite->getAtlasIndex();
        if (index >= 0 && index < total) {
            V3F_C4B_T2F_Quad quad = sprite->getQuad();
            if (throughProgram) {
                for (V3F_C4B_T2F* vertex : {&quad.bl, &quad.br, &quad.tl, &quad.tr}) {
                    vertex->colors.a = lessLayer(vertex->colors.a);
                    if (shadesColour) {
                        vertex->colors.r = lessLayer(vertex->colors.r);
                        vertex->colors.g = lessLayer(vertex->colors.g);
                        vertex->colors.b = lessLayer(vertex->colors.b);
                    }
                }
            }
            const V3F_C4B_T2F_Quad& current = quads[index];
            // Compared first so that a frame in which no colour changed writes no quad.
            if (current.bl.colors != quad.bl.colors || current.br.colors != quad.br.colors
                || current.tl.colors != quad.tl.colors || current.tr.colors != quad.tr.colors) {
                // Starts from the quad in the atlas, so positions and texture coordinates stay as
                // they are and just the colours are replaced.
                V3F_C4B_T2F_Quad updated = current;
                updated.bl.colors = quad.bl.colors;
                updated.br.colors = quad.br.colors;
                updated.tl.colors = quad.tl.colors;
                updated.tr.colors = quad.tr.colors;
                m_textureAtlas->updateQuad(&updated, index);
            }
        }
        for (Node* child : sprite->getChildren())
            self(self, child);
    };
    for (Node* child : children())
        match(match, child);
}

void TMXLayer::queueBatch(Renderer* renderer, TextureAtlas* atlas, const Mat4& transform)
{
    // The tint state can be in use without fading, when cascading is off. The colour is then plain
    // white at full alpha and leaves the quads' colours alone.
    if (m_tintState && getGLProgramState() == m_tintState) {
        Vec4 colour(1, 1, 1, 1);
        if (fadesThroughProgram()) {
            Texture2D* texture = m_textureAtlas->getTexture();
            const float alpha = getDisplayedOpacity() / 255.0f;
            const float shade = texture && texture->hasPremultipliedAlpha() ? alpha : 1.0f;
            // At opacity 51 alpha is 0.2: premultiplied texels get (0.2, 0.2, 0.2, 0.2), others
            // (1, 1, 1, 0.2). The case below turns the latter into 0.2 throughout.
            colour = Vec4(shade, shade, shade, alpha);
            // Drawn with ONE in place of SRC_ALPHA, the fade's alpha weighs the colour here, as
            // the batch weighs the quads' own.
            if (texture && Texture2D::weighsVertexColours(texture->getName(), m_blendFunc))
                colour = Vec4(shade * alpha, shade * alpha, shade * alpha, alpha);
        }
        m_tintState->setUniformVec4("u_color", colour);
        m_batchCommand.init(m_globalZOrder, m_tintState, m_blendFunc, atlas, transform);
    } else {
        m_batchCommand.init(m_globalZOrder, getGLProgram(), m_blendFunc, atlas, transform);
    }
    // The renderer is given a pointer, so the command is a member that outlives this call.
    renderer->addCommand(&m_batchCommand);
}

void TMXLayer::drawWhole(Renderer* renderer, const Mat4& transform)
{
    for (Node* child : children())
        child->updateTransform();
    matchSpriteColours();
    queueBatch(renderer, m_textureAtlas, transform);
}

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    if (m_textureAtlas->getTotalQuads() == 0)
        return;
    // A program set since the last frame may read the opacity from the quads again.
    recolourQuads();
    if (!collectVisibleRuns(transform)) {
        drawWhole(renderer, transform);
        return;
    }
    // The tile sprites write their quads into the layer's atlas first.
    for (Node* child : children())
        child->updateTransform();
    // Both this and the updates above must be done before the quads are copied, or the copy would
    // show the sprites as they were.
    matchSpriteColours();
    ssize_t visible = 0;
    for (const auto& run : m_visibleRuns)
        visible += run.second - run.first;
    if (visible == 0)
        return;
    Texture2D* texture = m_textureAtlas->getTexture();
    if (!m_culledAtlas) {
        m_culledAtlas = new (std::nothrow) TextureAtlas();
        // The copy gets the layer's own quad limit, because a large layer may show more quads than
        // the general atlas setting allows.
        if (m_culledAtlas)
            m_culledAtlas->setMaxQuads(m_maxQuads);
        if (m_culledAtlas && !m_culledAtlas->initWithTexture(texture, visible)) {
            m_culledAtlas->release();
            m_culledAtlas = nullptr;
        }
    } else if (m_culledAtlas->getTexture() != texture) {
        m_culledAtlas->setTexture(texture);
    }
    // Grows by doubling so that a slowly widening view does not reallocate each frame, but at
    // least to what is needed: from 100, 130 visible quads give 200 and 300 give 300, capped at
    // the limit.
    if (m_culledAtlas && m_culledAtlas->getCapacity() < visible
        && !m_culledAtlas->resizeCapacity(
            std::min(std::max(visible, m_culledAtlas->getCapacity() * 2), m_culledAtlas->getMaxQuads()))) {
        m_culledAtlas->release();
        m_culledAtlas = nullptr;
    }
    // Without memory for the copy the layer is still drawn, just unculled.
    if (!m_culledAtlas) {
        drawWhole(renderer, transform);
        return;
    }
    m_culledAtlas->removeAllQuads();
    // The quad count is set first, and the copy below then fills exactly that many: visible is the
    // sum of the lengths of the same ranges.
    m_culledAtlas->increaseTotalQuadsWith(visible);
    V3F_C4B_T2F_Quad* to = m_culledAtlas->getQuads();
    const V3F_C4B_T2F_Quad* from = m_textureAtlas->getQuadsForReading();
    // The ranges ascend, so the copied quads keep their drawing order. The layer's atlas is not
    // compacted, since its indices must go on matching m_atlasIndexArray.
    for (const auto& run : m_visibleRuns) {
        std::copy(from + run.first, from + run.second, to);
        to += run.second - run.first;
    }
    m_culledAtlas->setDirty(true);
    queueBatch(renderer, m_culledAtlas, transform);
}

// ---- geometry --------------------------------------------------------------------------------

Vec2 TMXLayer::getPositionAt(const Vec2& tileCoordinate)
{
    // Stays at the origin for an orientation the switch does not know.
    Vec2 position;
    switch (m_layerOrientation) {
    case TMXOrientationOrtho:
        position = getPositionForOrthoAt(tileCoordinate);
        break;
    case TMXOrientationIso:
        position = getPositionForIsoAt(tileCoordinate);
        break;
    case TMXOrientationHex:
        position = getPositionForHexAt(tileCoordinate);
        break;
    case TMXOrientationStaggered:
        position = getPositionForStaggeredAt(tileCoordinate);
        break;
    default:
        break;
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    return Vec2(position.x / scale, position.y / scale);
}

Vec2 TMXLayer::getPositionForOrthoAt(const Vec2& pos)
{
    // Map rows count downwards and the scene's y grows upwards: with 10 rows of 32, row 0 stands
    // at 288 and row 9 at 0.
    return Vec2(pos.x * m_mapTileSize.width, m_mapTileSize.height * (m_layerSize.height - pos.y - 1));
}

Vec2 TMXLayer::getPositionForIsoAt(const Vec2& pos)
{
    // One column on moves half a tile right and half a tile down, one row on half a tile left and
    // down. On a 10 by 10 map with 64 by 32 tiles, cell (0, 0) is at (288, 288) and cell (9, 9) at
    // (288, 0).
    return Vec2(m_mapTileSize.width / 2 * (m_layerSize.width + pos.x - pos.y - 1),
                m_mapTileSize.height / 2 * ((m_layerSize.height * 2 - pos.x - pos.y) - 2));
}

Vec2 TMXLayer::getPositionForHexAt(const Vec2& pos)
{
    return detail::tmxTilePosition(TMXOrientationHex, m_mapTileSize, m_layerSize, pos);
}

Vec2 TMXLayer::getPositionForStaggeredAt(const Vec2& pos)
{
    return detail::tmxTilePosition(TMXOrientationStaggered, m_mapTileSize, m_layerSize, pos);
}

int TMXLayer::getVertexZForPos(const Vec2& pos)
{
    // Without automatic depth all tiles share one value: 0 from set-up, or the one the layer's
    // properties gave.
    if (!m_useAutomaticVertexZ)
        return m_vertexZvalue;
    // Staggered rows stack as the orthogonal ones do.
    const int orientation = m_layerOrientation == TMXOrientationStaggered ? TMXOrientationOrtho : m_layerOrientation;
    return detail::tmxAutomaticVertexZ(orientation, m_layerSize, pos);
}

Value TMXLayer::getProperty(const std::string& propertyName) const
{
    return detail::tmxProperty(m_properties, propertyName);
}

std::string TMXLayer::getDescription() const
{
    return detail::tmxLayerDescription("TMXLayer", getTag(), m_mapTileSize);
}

} // namespace mica
