#pragma once

#include <vector>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "editor-support/studio/armature/Datas.h"

namespace mica {
class Sprite;
}

namespace studio {

class Bone;

/// One collision contour and its vertices after the last transform.
class ColliderBody : public mica::Ref {
public:
    explicit ColliderBody(ContourData* contourData);
    ~ColliderBody() override;
    ColliderBody(const ColliderBody&) = delete;
    ColliderBody& operator=(const ColliderBody&) = delete;

    virtual const std::vector<mica::Vec2>& getCalculatedVertexList() const { return m_calculatedVertexList; }
    ContourData* getContourData() const { return m_contourData; }

private:
    friend class ColliderDetector;
    std::vector<mica::Vec2> m_calculatedVertexList;
    ContourData* m_contourData{nullptr};
};

/**
 * @brief Moves a display's collision contours with its bone: while active, each transform
 * rewrites every body's vertex list in the space of the armature's parent. No physics engine
 * is involved. The bone is not retained.
 */
class ColliderDetector : public mica::Ref {
public:
    static ColliderDetector* create();
    static ColliderDetector* create(Bone* bone);
    ~ColliderDetector() override;

    virtual bool init();
    virtual bool init(Bone* bone);
    virtual void setBone(Bone* bone) { m_bone = bone; }
    virtual Bone* getBone() const { return m_bone; }

    void addContourData(ContourData* contourData);
    void addContourDataList(const mica::Vector<ContourData*>& contourDataList);
    void setActive(bool active) { m_active = active; }
    bool getActive() const { return m_active; }
    const mica::Vector<ColliderBody*>& getColliderBodyList() const { return m_colliderBodyList; }
    /// Recomputes the vertex lists through `transform` (nothing while inactive).
    void updateTransform(const mica::Mat4& transform);

protected:
    ColliderDetector() = default;

    mica::Vector<ColliderBody*> m_colliderBodyList;
    bool m_active{false};
    Bone* m_bone{nullptr};
};

/// Whether `point` (world space) lies in the sprite's content rectangle, edges included;
/// `outPoint` gets the point in the sprite's own space.
bool isSpriteContainPoint(mica::Sprite* sprite, mica::Vec2 point, mica::Vec2& outPoint);

} // namespace studio
