/*
 * Keeps a copy of each collision contour's vertices, moved by the transform of the bone it belongs
 * to. Contours arrive as ContourData and are wrapped in a ColliderBody that retains them;
 * updateTransform then rewrites the body's own vertex list and leaves the shared contour
 * untouched. Bodies can be added at any time, but their lists hold zeros until an update runs
 * while the detector is active.
 */
#include "editor-support/studio/armature/ColliderDetector.h"

#include <new>

#include "scene/Sprite.h"

namespace studio {

ColliderBody::ColliderBody(ContourData* contourData) : m_contourData(contourData)
{
    if (m_contourData)
        m_contourData->retain();
}

ColliderBody::~ColliderBody()
{
    if (m_contourData)
        m_contourData->release();
}

ColliderDetector* ColliderDetector::create()
{
    return create(nullptr);
}

ColliderDetector* ColliderDetector::create(Bone* bone)
{
    auto* detector = new (std::nothrow) ColliderDetector();
    if (detector == nullptr)
        return nullptr;
    detector->init(bone);
    detector->autorelease();
    return detector;
}

ColliderDetector::~ColliderDetector()
{
    m_colliderBodyList.clear();
}

bool ColliderDetector::init()
{
    m_colliderBodyList.clear();
    return true;
}

bool ColliderDetector::init(Bone* bone)
{
    init();
    setBone(bone);
    return true;
}

void ColliderDetector::addContourData(ContourData* contourData)
{
    auto* body = new (std::nothrow) ColliderBody(contourData);
    if (body == nullptr)
        return;
    m_colliderBodyList.pushBack(body);
    // The list holds its own reference by now, so the creation reference is dropped; the body
    // stays usable below through the list.
    body->release();
    if (contourData)
        body->m_calculatedVertexList.assign(contourData->vertexList.size(), mica::Vec2::ZERO);
}

void ColliderDetector::addContourDataList(const mica::Vector<ContourData*>& contourDataList)
{
    for (ContourData* contourData : contourDataList)
        addContourData(contourData);
}

void ColliderDetector::updateTransform(const mica::Mat4& transform)
{
    if (!m_active)
        return;
    const float* m = transform.m;
    for (ColliderBody* body : m_colliderBodyList) {
        ContourData* contour = body->m_contourData;
        if (contour == nullptr)
            continue;
        std::vector<mica::Vec2>& calculated = body->m_calculatedVertexList;
        // The contour is shared data that scripts can still add vertices to: the list follows it
        // (this allocates only when the contour has grown).
        if (calculated.size() != contour->vertexList.size())
            calculated.resize(contour->vertexList.size());
        for (size_t i = 0; i < contour->vertexList.size(); ++i) {
            const mica::Vec2& vertex = contour->vertexList[i];
            // Two-dimensional part of a column-major matrix: with no rotation, a scale of 2 and
            // m[12] = 10, a vertex at x = 3 lands on 16.
            calculated[i].x = m[0] * vertex.x + m[4] * vertex.y + m[12];
            calculated[i].y = m[1] * vertex.x + m[5] * vertex.y + m[13];
        }
    }
}

bool isSpriteContainPoint(mica::Sprite* sprite, mica::Vec2 point, mica::Vec2& outPoint)
{
    if (sprite == nullptr)
        return false;
    // Written before the rectangle test, so the caller gets the local point on a miss too; with a
    // null sprite it stays as it was.
    outPoint = sprite->convertToNodeSpace(point);
    const mica::Size& size = sprite->getContentSize();
    return outPoint.x >= 0 && outPoint.x <= size.width && outPoint.y >= 0 && outPoint.y <= size.height;
}

} // namespace studio
