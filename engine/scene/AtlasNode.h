#pragma once

#include <string>

#include "core/base/Types.h"
#include "renderer/QuadCommand.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace mica {

class Texture2D;
class TextureAtlas;

/**
 * @brief Draws the first quads-to-draw quads of its own texture atlas, whose texture is a grid of
 * equal tiles, with one quad command. Subclasses fill the quads in `updateAtlasValues`.
 *
 * The base colour is kept so that opacity can be multiplied into it again. Main thread only.
 */
class AtlasNode : public Node, public TextureProtocol {
public:
    /// Null when the tile file does not load.
    static AtlasNode* create(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender);

    ~AtlasNode() override;

    bool initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

    /// Nothing here: subclasses write the quads.
    virtual void updateAtlasValues();

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { m_blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return m_blendFunc; }

    TextureAtlas* getTextureAtlas() const { return m_textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    ssize_t getQuadsToDraw() const { return m_quadsToDraw; }
    void setQuadsToDraw(ssize_t quadsToDraw) { m_quadsToDraw = quadsToDraw; }
    void setIgnoreContentScaleFactor(bool ignoreContentScaleFactor) { m_ignoreContentScaleFactor = ignoreContentScaleFactor; }
    int getItemsPerRow() const { return m_itemsPerRow; }
    int getItemsPerColumn() const { return m_itemsPerColumn; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void setOpacity(uint8_t opacity) override;
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override { return m_isOpacityModifyRGB; }

protected:
    AtlasNode() = default;

    void calculateMaxItems();
    void updateBlendFunc();
    void updateOpacityModifyRGB();

    int m_itemsPerRow{0};
    int m_itemsPerColumn{0};
    int m_itemWidth{0};
    int m_itemHeight{0};
    Color3B m_colorUnmodified{Color3B::WHITE};
    TextureAtlas* m_textureAtlas{nullptr};
    bool m_isOpacityModifyRGB{false};
    BlendFunc m_blendFunc{BlendFunc::ALPHA_PREMULTIPLIED};
    ssize_t m_quadsToDraw{0};
    bool m_ignoreContentScaleFactor{false};
    QuadCommand m_quadCommand;
};

} // namespace mica
