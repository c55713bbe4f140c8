#pragma once

#include <string>
#include <vector>

#include "core/base/Types.h"
#include "core/math/Vec2.h"
#include "renderer/CustomCommand.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace mica {

class Texture2D;

/**
 * @brief A fading textured ribbon behind a moving point. The position the game sets is the head
 * of the ribbon in the parent's space; the node's own transform stays at the origin.
 */
class MotionStreak : public Node, public TextureProtocol {
public:
    /// `fade` is the life of a point in seconds and must be positive; a `minSeg` of -1 means a
    /// fifth of the stroke.
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path);
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    ~MotionStreak() override;

    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path);
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    void tintWithColor(const Color3B& color);
    /// Drops every point at once; the arrays stay allocated.
    void reset();

    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    const Vec2& getPosition() const override { return m_positionR; }
    void getPosition(float* x, float* y) const override;
    void setPositionX(float x) override;
    float getPositionX() const override { return m_positionR.x; }
    void setPositionY(float y) override;
    float getPositionY() const override { return m_positionR.y; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void update(float delta) override;

    Texture2D* getTexture() const override { return m_texture; }
    void setTexture(Texture2D* texture) override;
    const BlendFunc& getBlendFunc() const override { return m_blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override { m_blendFunc = blendFunc; }

    // The streak's alpha comes only from the fading.
    uint8_t getOpacity() const override { return 0; }
    void setOpacity(uint8_t) override {}
    void setOpacityModifyRGB(bool) override {}
    bool isOpacityModifyRGB() const override { return false; }

    bool isFastMode() const { return m_fastMode; }
    void setFastMode(bool fastMode) { m_fastMode = fastMode; }
    bool isStartingPositionInitialized() const { return m_startingPositionInitialized; }
    void setStartingPositionInitialized(bool initialized) { m_startingPositionInitialized = initialized; }

    unsigned int getMaxPoints() const { return m_maxPoints; }
    unsigned int getPointCount() const { return m_nuPoints; }
    float getMinSegmentSquared() const { return m_minSeg; }
    const Vec2* getPoints() const { return m_pointVertexes.data(); }
    const Vec2* getVertices() const { return m_vertices.data(); }
    const uint8_t* getColors() const { return m_colorPointer.data(); }
    const Tex2F* getTexCoords() const { return m_texCoords.data(); }

protected:
    MotionStreak() = default;
    void onDraw(const Mat4& transform, uint32_t flags);

    bool m_fastMode{false};
    bool m_startingPositionInitialized{false};
    Texture2D* m_texture{nullptr};
    BlendFunc m_blendFunc{BlendFunc::ALPHA_NON_PREMULTIPLIED};
    Vec2 m_positionR;
    float m_stroke{0.0f};
    float m_fadeDelta{0.0f};
    float m_minSeg{0.0f};
    unsigned int m_maxPoints{0};
    unsigned int m_nuPoints{0};
    unsigned int m_previousNuPoints{0};
    std::vector<Vec2> m_pointVertexes;
    std::vector<float> m_pointState;
    std::vector<Vec2> m_vertices;
    std::vector<uint8_t> m_colorPointer;
    // The colours weighed by their alpha, for a texture drawn as premultiplied.
    std::vector<uint8_t> m_premultipliedColors;
    std::vector<Tex2F> m_texCoords;
    CustomCommand m_customCommand;
    // What the queued command draws with: kept here, so that queueing it allocates nothing.
    Mat4 m_drawTransform;
    uint32_t m_drawFlags{0};
};

} // namespace mica
