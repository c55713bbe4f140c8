/*
 * Draws quads from a retained texture atlas and keeps colour and blending in step with whether the
 * texture has premultiplied alpha. Init builds the atlas, picks the blend function, counts the
 * tiles and sets the shader; draw then queues one command that reads the quads from the atlas. The
 * untinted colour is kept apart from the one given to Node, which is multiplied by opacity when
 * alpha is premultiplied. setTexture chooses the blend function again, replacing one set by hand.
 */
#include "scene/AtlasNode.h"

#include <algorithm>
#include <new>

#include "core/base/Log.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/detail/TextureLoading.h"

namespace mica {

AtlasNode* AtlasNode::create(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender)
{
    auto* node = new (std::nothrow) AtlasNode();
    if (node && node->initWithTileFile(tileFile, tileWidth, tileHeight, itemsToRender)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

AtlasNode::~AtlasNode()
{
    if (m_textureAtlas)
        m_textureAtlas->release();
}

bool AtlasNode::initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    Texture2D* texture = detail::addImage(tile);
    if (!texture) {
        log("AtlasNode: couldn't load \"%s\"", tile.c_str());
        return false;
    }
    return initWithTexture(texture, tileWidth, tileHeight, itemsToRender);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    m_itemWidth = tileWidth;
    m_itemHeight = tileHeight;
    m_colorUnmodified = Color3B::WHITE;
    m_isOpacityModifyRGB = true;
    m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;

    auto* atlas = new (std::nothrow) TextureAtlas();
    if (!atlas)
        return false;
    if (m_textureAtlas)
        m_textureAtlas->release();
    m_textureAtlas = atlas;
    // On failure the node already holds the atlas, and its destructor releases it.
    if (!m_textureAtlas->initWithTexture(texture, itemsToRender))
        return false;

    updateBlendFunc();
    updateOpacityModifyRGB();
    calculateMaxItems();

    m_quadsToDraw = itemsToRender;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = getTexture();
    // Without a texture or a positive tile size the counts are zero, which also avoids a division
    // by zero.
    if (!texture || m_itemWidth <= 0 || m_itemHeight <= 0) {
        m_itemsPerRow = m_itemsPerColumn = 0;
        return;
    }
    // Tile sizes must be in the same unit as the size chosen here, points or pixels. Only whole
    // tiles count: a 256 by 100 texture with 32 by 32 tiles gives 8 per row and 3 per column.
    const Size size = m_ignoreContentScaleFactor ? texture->getContentSizeInPixels() : texture->getContentSize();
    m_itemsPerColumn = static_cast<int>(size.height / static_cast<float>(m_itemHeight));
    m_itemsPerRow = static_cast<int>(size.width / static_cast<float>(m_itemWidth));
}

void AtlasNode::updateAtlasValues() {}

Texture2D* AtlasNode::getTexture() const
{
    return m_textureAtlas ? m_textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (!m_textureAtlas)
        return;
    m_textureAtlas->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}

void AtlasNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    if (textureAtlas == m_textureAtlas)
        return;
    if (textureAtlas)
        textureAtlas->retain();
    if (m_textureAtlas)
        m_textureAtlas->release();
    m_textureAtlas = textureAtlas;
}

void AtlasNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    if (texture && texture->hasPremultipliedAlpha()) {
        m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        // Going through the setter applies the colour again under the new mode, multiplied by
        // opacity or plain.
        setOpacityModifyRGB(true);
    } else {
        m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

void AtlasNode::updateOpacityModifyRGB()
{
    Texture2D* texture = getTexture();
    m_isOpacityModifyRGB = texture && texture->hasPremultipliedAlpha();
}

const Color3B& AtlasNode::getColor() const
{
    return m_isOpacityModifyRGB ? m_colorUnmodified : Node::getColor();
}

void AtlasNode::setColor(const Color3B& color)
{
    Color3B tmp = color;
    m_colorUnmodified = color;
    if (m_isOpacityModifyRGB) {
        // The cast drops the fraction after the division: 200 at opacity 128 becomes 100, while
        // m_colorUnmodified keeps the 200.
        tmp.r = static_cast<uint8_t>(tmp.r * m_displayedOpacity / 255);
        tmp.g = static_cast<uint8_t>(tmp.g * m_displayedOpacity / 255);
        tmp.b = static_cast<uint8_t>(tmp.b * m_displayedOpacity / 255);
    }
    Node::setColor(tmp);
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    // Node takes the opacity first because setColor reads m_displayedOpacity. Starting from the
    // unmodified colour keeps repeated fades from compounding.
    Node::setOpacity(opacity);
    if (m_isOpacityModifyRGB)
        setColor(m_colorUnmodified);
}

void AtlasNode::setOpacityModifyRGB(bool value)
{
    // The colour has to be read before the flag changes, as getColor depends on it. Turning the
    // flag off for white at opacity 128 reads 255 here; read afterwards it would be 128, and the
    // darkened value would become the base colour.
    const Color3B oldColor = getColor();
    m_isOpacityModifyRGB = value;
    setColor(oldColor);
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    // A node made empty by a script ("new") has no atlas until its init.
    if (!m_textureAtlas)
        return;
    Texture2D* texture = getTexture();
    // The command reads the quads straight from the atlas: never past its end.
    const ssize_t count = std::min(m_quadsToDraw, m_textureAtlas->getCapacity());
    // The command is a member, so the pointer queued below stays valid as long as the node does.
    // Without a texture the name is 0.
    m_quadCommand.init(m_globalZOrder, texture ? texture->getName() : 0, getGLProgramState(), m_blendFunc,
                       m_textureAtlas->getQuads(), count, transform);
    // The command points into the atlas: until the render, the atlas keeps its quads (and itself).
    m_textureAtlas->markQueued();
    renderer->addCommand(&m_quadCommand);
}

} // namespace mica
