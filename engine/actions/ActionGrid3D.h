#pragma once

#include "actions/ActionGrid.h"

namespace mica {

/// Waves running over the picture in depth.
class Waves3D : public AmplitudeGridAction<Grid3DAction> {
public:
    static Waves3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    Waves3D* clone() const override;
    void update(float time) override;

protected:
    Waves3D() = default;

    unsigned int m_waves{0};
};

/// Turns the picture over about its vertical axis (a 1 × 1 grid).
class FlipX3D : public Grid3DAction {
public:
    static FlipX3D* create(float duration);
    /// False unless the grid is exactly 1 × 1.
    virtual bool initWithSize(const Size& gridSize, float duration);

    FlipX3D* clone() const override;
    void update(float time) override;

protected:
    FlipX3D() = default;
    /// Turns the cell about the axis of the picture that `axis` names (Vec3::x or Vec3::y); `corner`
    /// is the same axis of the cell's corners.
    void flip(float time, float Vec3::*axis, float Vec2::*corner);
};

/// Turns the picture over about its horizontal axis (a 1 × 1 grid).
class FlipY3D : public FlipX3D {
public:
    static FlipY3D* create(float duration);

    FlipY3D* clone() const override;
    void update(float time) override;

protected:
    FlipY3D() = default;
};

/**
 * @brief A lens over the picture. The lens is computed once and again only after `setPosition`
 * moves it; the effect and concavity setters take effect at that point.
 */
class Lens3D : public Grid3DAction {
public:
    static Lens3D* create(float duration, const Size& gridSize, const Vec2& position, float radius);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius);

    float getLensEffect() const { return m_lensEffect; }
    void setLensEffect(float lensEffect) { m_lensEffect = lensEffect; }
    void setConcave(bool concave) { m_concave = concave; }
    const Vec2& getPosition() const { return m_position; }
    /// Marks the lens for recomputation when the position moves by FLT_EPSILON or more.
    void setPosition(const Vec2& position);

    Lens3D* clone() const override;
    void update(float time) override;

protected:
    Lens3D() = default;

    Vec2 m_position{-1, -1};
    float m_radius{0};
    float m_lensEffect{0.7f};
    bool m_concave{false};
    bool m_dirty{true};
};

/// Circular ripples spreading from a point.
class Ripple3D : public AmplitudeGridAction<Grid3DAction> {
public:
    static Ripple3D* create(float duration, const Size& gridSize, const Vec2& position, float radius,
                            unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                          unsigned int waves, float amplitude);

    const Vec2& getPosition() const { return m_position; }
    void setPosition(const Vec2& position) { m_position = position; }

    Ripple3D* clone() const override;
    void update(float time) override;

protected:
    Ripple3D() = default;

    Vec2 m_position;
    float m_radius{0};
    unsigned int m_waves{0};
};

/**
 * @brief Shakes every grid point by a new random offset in [−range, range) each frame, from the
 * process-wide C random generator. Creation fails (null) for a range below 1.
 */
class Shaky3D : public ShakingGridAction<Grid3DAction> {
public:
    static Shaky3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    /// False for a range below 1.
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

    Shaky3D* clone() const override;
    void update(float time) override;

protected:
    Shaky3D() = default;

    bool m_shakeZ{false};
};

/// The picture wobbles like a liquid surface; the border stays in place.
class Liquid : public AmplitudeGridAction<Grid3DAction> {
public:
    static Liquid* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    Liquid* clone() const override;
    void update(float time) override;

protected:
    Liquid() = default;

    unsigned int m_waves{0};
};

/// Waves in the picture's plane, horizontally, vertically or both.
class Waves : public AmplitudeGridAction<Grid3DAction> {
public:
    static Waves* create(float duration, const Size& gridSize, unsigned int waves, float amplitude,
                         bool horizontal, bool vertical);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude,
                          bool horizontal, bool vertical);

    Waves* clone() const override;
    void update(float time) override;

protected:
    Waves() = default;

    unsigned int m_waves{0};
    bool m_vertical{false};
    bool m_horizontal{false};
};

/// Twists the picture around a point, more the further from the grid's centre.
class Twirl : public AmplitudeGridAction<Grid3DAction> {
public:
    static Twirl* create(float duration, const Size& gridSize, Vec2 position, unsigned int twirls, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, Vec2 position, unsigned int twirls,
                          float amplitude);

    const Vec2& getPosition() const { return m_position; }
    void setPosition(const Vec2& position) { m_position = position; }

    Twirl* clone() const override;
    void update(float time) override;

protected:
    Twirl() = default;

    Vec2 m_position;
    unsigned int m_twirls{0};
};

/// Turns the picture like a page from the bottom-right corner; drawn with depth testing.
class PageTurn3D : public Grid3DAction {
public:
    static PageTurn3D* create(float duration, const Size& gridSize);

    GridBase* getGrid() override;
    PageTurn3D* clone() const override;
    void update(float time) override;

protected:
    PageTurn3D() = default;
};

} // namespace mica
