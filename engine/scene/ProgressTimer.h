#pragma once

#include <string>

#include <vector>

#include "core/base/Types.h"
#include "core/math/Vec2.h"
#include "renderer/CustomCommand.h"
#include "scene/Node.h"

namespace mica {

class Sprite;

/// One vertex of a progress timer: position, colour, texture coordinates (20 bytes, no gaps).
struct V2F_C4B_T2F {
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};
static_assert(sizeof(V2F_C4B_T2F) == 20, "client-side vertex layout");

/**
 * @brief Shows part of a sprite by a percentage: a pie slice swept clockwise around a midpoint
 * (radial) or a box grown from a midpoint (bar). It draws its own vertices, not the sprite.
 */
class ProgressTimer : public Node {
public:
    enum class Type { RADIAL = 0, BAR = 1 };

    static ProgressTimer* create(Sprite* sprite);

    ~ProgressTimer() override;

    bool initWithSprite(Sprite* sprite);

    Type getType() const { return m_type; }
    void setType(Type type);
    float getPercentage() const { return m_percentage; }
    void setPercentage(float percentage);
    Sprite* getSprite() const { return m_sprite; }
    void setSprite(Sprite* sprite);
    bool isReverseDirection() const { return m_reverseDirection; }
    void setReverseProgress(bool reverse);
    void setReverseDirection(bool reverse) { setReverseProgress(reverse); }
    /// Each component is clamped to 0..1.
    void setMidpoint(const Vec2& point);
    Vec2 getMidpoint() const { return m_midpoint; }
    void setBarChangeRate(const Vec2& rate);
    Vec2 getBarChangeRate() const { return m_barChangeRate; }

    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override;
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() const override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    /// The built vertices (null until a percentage change builds them).
    const V2F_C4B_T2F* getVertexData() const { return m_vertexData; }
    int getVertexDataCount() const { return m_vertexDataCount; }

protected:
    ProgressTimer() = default;

    void updateColor() override;
    void updateProgress();
    void rebuild();
    void updateRadial();
    void updateBar();
    Tex2F textureCoordFromAlphaPoint(Vec2 alpha) const;
    Vec2 vertexFromAlphaPoint(Vec2 alpha) const;
    Vec2 boundaryTexCoord(char index) const;
    void resizeVertexData(int count);
    void freeVertexData();
    void setVertex(int index, const Vec2& alpha);
    void onDraw(const Mat4& transform, uint32_t flags);

    Type m_type{Type::RADIAL};
    Vec2 m_midpoint;
    Vec2 m_barChangeRate;
    float m_percentage{0.0f};
    Sprite* m_sprite{nullptr};
    int m_vertexDataCount{0};
    V2F_C4B_T2F* m_vertexData{nullptr};
    // The vertices with their colours weighed by their alpha, for an off-screen picture's draw.
    std::vector<V2F_C4B_T2F> m_weighedVertexData;
    CustomCommand m_customCommand;
    // What the queued command draws with: kept here, so that queueing it allocates nothing.
    Mat4 m_drawTransform;
    uint32_t m_drawFlags{0};
    bool m_reverseDirection{false};
};

} // namespace mica
