#pragma once

#include <limits>
#include <vector>

#include "core/base/Ref.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica {

class PhysicsBody;
class PhysicsShapeInfo;

/// Infinite mass or moment.
constexpr float PHYSICS_INFINITY = std::numeric_limits<float>::infinity();

/// The material of a shape or body.
struct PhysicsMaterial {
    float density{0};
    float restitution{0};
    float friction{0};

    PhysicsMaterial() = default;
    PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity), restitution(aRestitution), friction(aFriction)
    {
    }
};

extern const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT;

/**
 * @brief The collision geometry of a body, with its share of area, mass and moment, its material
 * and the filter values the contact rules read.
 *
 * A shape is created alone, joins a body through `PhysicsBody::addShape` and enters the space with
 * it. Scaling is requested with `setScale` and takes effect at the body's next update.
 */
class PhysicsShape : public Ref {
public:
    enum class Type {
        UNKNOWN = 0,
        CIRCLE = 1,
        BOX = 2,
        POLYGON = 3,
        EDGESEGMENT = 4,
        EDGEBOX = 5,
        EDGEPOLYGON = 6,
        EDGECHAIN = 7,
    };

    PhysicsBody* getBody() const { return m_body; }
    Type getType() const { return m_type; }
    float getArea() const { return m_area; }
    float getMass() const { return m_mass; }
    float getMoment() const { return m_moment; }
    float getDensity() const { return m_material.density; }
    float getRestitution() const { return m_material.restitution; }
    float getFriction() const { return m_material.friction; }
    const PhysicsMaterial& getMaterial() const { return m_material; }
    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    /// Negative values are ignored; the body's sums follow the change.
    void setMass(float mass);
    void setMoment(float moment);
    void setDensity(float density);
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setMaterial(const PhysicsMaterial& material);

    /// Whether any library shape contains the point (world coordinates, as last placed).
    bool containsPoint(const Vec2& point) const;

    // Filtering: the masks are read by the contact rules only; a negative group also keeps the
    // library from colliding two shapes of that group.
    int getCategoryBitmask() const { return m_categoryBitmask; }
    void setCategoryBitmask(int bitmask) { m_categoryBitmask = bitmask; }
    int getCollisionBitmask() const { return m_collisionBitmask; }
    void setCollisionBitmask(int bitmask) { m_collisionBitmask = bitmask; }
    int getContactTestBitmask() const { return m_contactTestBitmask; }
    void setContactTestBitmask(int bitmask) { m_contactTestBitmask = bitmask; }
    int getGroup() const { return m_group; }
    void setGroup(int group);

    virtual float calculateDefaultMoment() { return 0; }
    virtual Vec2 getOffset() { return Vec2::ZERO; }
    virtual Vec2 getCenter() { return getOffset(); }
    virtual float calculateArea() { return 0; }
    virtual void setScale(float scale);
    virtual void setScale(float scaleX, float scaleY);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    /// Applies a pending scale.
    virtual void update(float delta);

    /// Moves the points so that their centroid is at the origin, then by `center`.
    static void recenterPoints(Vec2* points, int count, const Vec2& center = Vec2::ZERO);
    static Vec2 getPolyonCenter(const Vec2* points, int count);

    PhysicsShapeInfo* getInfo() const { return m_info; }

protected:
    PhysicsShape() = default;
    ~PhysicsShape() override = 0;

    bool init(Type type);
    /// Attaches the shape to the body (null detaches); called by the body.
    void setBody(PhysicsBody* body);
    /// The common scale bookkeeping.
    void applyScale();
    /// Solid kinds: area, mass and moment from the material, then the material.
    void initMassFromMaterial(const PhysicsMaterial& material);
    void initEdgeMass(const PhysicsMaterial& material);

    PhysicsBody* m_body{nullptr};
    PhysicsShapeInfo* m_info{nullptr};
    Type m_type{Type::UNKNOWN};
    float m_area{0};
    float m_mass{0};
    float m_moment{0};
    float m_scaleX{1};
    float m_scaleY{1};
    float m_newScaleX{1};
    float m_newScaleY{1};
    bool m_dirty{false};
    PhysicsMaterial m_material;
    int m_tag{0};
    int m_categoryBitmask{-1};
    int m_collisionBitmask{-1};
    int m_contactTestBitmask{0};
    int m_group{0};

    friend class PhysicsBody;
};

/// A solid circle.
class PhysicsShapeCircle : public PhysicsShape {
public:
    static PhysicsShapeCircle* create(float radius, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    static float calculateArea(float radius);
    static float calculateMoment(float mass, float radius, const Vec2& offset = Vec2::ZERO);

    float calculateDefaultMoment() override;
    float getRadius() const;
    Vec2 getOffset() override;
    float calculateArea() override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void update(float delta) override;

protected:
    bool init(float radius, const PhysicsMaterial& material, const Vec2& offset);
    ~PhysicsShapeCircle() override = default;

    // The geometry at scale 1: rescaling from it keeps a scale of 0 reversible.
    float m_baseRadius{0};
    Vec2 m_baseOffset;
};

/// A solid convex polygon; the library keeps its vertices counter-clockwise.
class PhysicsShapePolygon : public PhysicsShape {
public:
    static PhysicsShapePolygon* create(const Vec2* points, int count,
                                       const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       const Vec2& offset = Vec2::ZERO);
    static float calculateArea(const Vec2* points, int count);
    static float calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset = Vec2::ZERO);

    float calculateDefaultMoment() override;
    Vec2 getPoint(int i) const;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    Vec2 getCenter() override;
    float calculateArea() override;
    void update(float delta) override;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset);
    ~PhysicsShapePolygon() override = default;

    std::vector<Vec2> m_basePoints;
};

/// A solid box, a polygon of four corners around its offset.
class PhysicsShapeBox : public PhysicsShapePolygon {
public:
    static PhysicsShapeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                   const Vec2& offset = Vec2::ZERO);
    Size getSize() const;
    Vec2 getOffset() override { return getCenter(); }

protected:
    bool init(const Size& size, const PhysicsMaterial& material, const Vec2& offset);
    ~PhysicsShapeBox() override = default;
};

/// A hollow segment.
class PhysicsShapeEdgeSegment : public PhysicsShape {
public:
    static PhysicsShapeEdgeSegment* create(const Vec2& a, const Vec2& b,
                                           const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    Vec2 getPointA() const;
    Vec2 getPointB() const;
    Vec2 getCenter() override;
    void update(float delta) override;

protected:
    bool init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border);
    ~PhysicsShapeEdgeSegment() override = default;

    Vec2 m_baseA;
    Vec2 m_baseB;
};

/// Hollow segments between points: the base of the closed polygon and box and the open chain.
class PhysicsShapeEdgePolygon : public PhysicsShape {
public:
    static PhysicsShapeEdgePolygon* create(const Vec2* points, int count,
                                           const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    Vec2 getCenter() override;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    void update(float delta) override;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, float border);
    bool initSegments(const Vec2* points, int count, bool closed, const PhysicsMaterial& material, float border);
    ~PhysicsShapeEdgePolygon() override = default;

    std::vector<Vec2> m_baseA;
    std::vector<Vec2> m_baseB;
};

/// Four hollow segments around a box.
class PhysicsShapeEdgeBox : public PhysicsShapeEdgePolygon {
public:
    static PhysicsShapeEdgeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       float border = 1, const Vec2& offset = Vec2::ZERO);
    Vec2 getOffset() override { return getCenter(); }

protected:
    bool init(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset);
    ~PhysicsShapeEdgeBox() override = default;
};

/// An open chain of hollow segments. A chain of fewer than two points has no segment and reports
/// its single point (or the origin).
class PhysicsShapeEdgeChain : public PhysicsShapeEdgePolygon {
public:
    static PhysicsShapeEdgeChain* create(const Vec2* points, int count,
                                         const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                         float border = 1);
    Vec2 getCenter() override;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, float border);
    ~PhysicsShapeEdgeChain() override = default;

    Vec2 m_lonePoint;
};

} // namespace mica
