#include "scene/TouchCameras.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/math/Mat4.h"
#include "core/math/Vec4.h"

namespace mica::touch_cameras {

namespace {

// A camera whose depth range meets the plane only at its very edge still shows the node there.
constexpr float kDepthSlack = 1e-4f;

Vec3 unprojected(const Mat4& inverse, float x, float y, float z)
{
    Vec4 v(x, y, z, 1.0f);
    inverse.transformVector(&v);
    if (v.w != 0.0f) {
        v.x /= v.w;
        v.y /= v.w;
        v.z /= v.w;
    }
    return Vec3(v.x, v.y, v.z);
}

// Whether two view-projections differ only by rounding: the default camera builds its matrix
// from its own position and turn, the Director from its projection, and in 3D the two can part in
// the last bits at some window sizes. Each column is compared at its own scale.
bool sameTransform(const Mat4& a, const Mat4& b)
{
    constexpr float kRelative = 1e-5f;
    for (int column = 0; column < 4; ++column) {
        float scale = 0.0f;
        for (int row = 0; row < 4; ++row)
            scale = std::max({scale, std::fabs(a.m[column * 4 + row]), std::fabs(b.m[column * 4 + row])});
        for (int row = 0; row < 4; ++row) {
            const int i = column * 4 + row;
            if (!(std::fabs(a.m[i] - b.m[i]) <= kRelative * scale))
                return false;
        }
    }
    return true;
}

const Camera* g_offering = nullptr;
unsigned long g_maskStamp = 0;

bool sameBits(const Mat4& a, const Mat4& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

// Every button a touch is offered to asks the same two questions of the same matrices: the last
// answers are kept, keyed on every matrix and size they are computed from.
struct DirectorKey {
    Mat4 projection;
    Mat4 modelview;
    Size winSize;
    Size designSize;

    static DirectorKey current()
    {
        Director* director = Director::getInstance();
        const GLView* view = director->getOpenGLView();
        return {director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION),
                director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), director->getWinSize(),
                view ? view->getDesignResolutionSize() : Size()};
    }
    bool operator==(const DirectorKey& other) const
    {
        return sameBits(projection, other.projection) && sameBits(modelview, other.modelview) &&
               std::memcmp(&winSize, &other.winSize, sizeof(Size)) == 0 &&
               std::memcmp(&designSize, &other.designSize, sizeof(Size)) == 0;
    }
};

struct ConversionMemo {
    bool valid{false};
    DirectorKey key;
    Vec2 viewPoint;
    Vec2 location;
};

struct SameTransformMemo {
    bool valid{false};
    DirectorKey key;
    Mat4 viewProjection;
    bool same{false};
};

ConversionMemo g_conversion;
SameTransformMemo g_sameTransform;

Vec2 directorLocation(const DirectorKey& key, const Vec2& viewPoint)
{
    if (!g_conversion.valid || std::memcmp(&g_conversion.viewPoint, &viewPoint, sizeof(Vec2)) != 0 ||
        !(g_conversion.key == key)) {
        g_conversion.location = Director::getInstance()->convertToGL(viewPoint);
        g_conversion.viewPoint = viewPoint;
        g_conversion.key = key;
        g_conversion.valid = true;
    }
    return g_conversion.location;
}

bool projectsAsDirector(const DirectorKey& key, const Mat4& viewProjection)
{
    if (!g_sameTransform.valid || !sameBits(g_sameTransform.viewProjection, viewProjection) ||
        !(g_sameTransform.key == key)) {
        Mat4 directorTransform;
        GLToClipTransform(&directorTransform);
        g_sameTransform.same = sameTransform(viewProjection, directorTransform);
        g_sameTransform.viewProjection = viewProjection;
        g_sameTransform.key = key;
        g_sameTransform.valid = true;
    }
    return g_sameTransform.same;
}

// The walk a node's world transform takes: through parents, and from a root to the node that
// draws it.
struct WorldWalk : Node {
    static const Node* up(const Node* node, int& hops) { return worldParentOf(node, hops); }
    static const Node* enter(const Node* node, int& hops) { return nextInWorldWalk(node, hops); }
};

// The scene at the end of the node's world walk, and the last node the walk entered from outside
// its tree.
std::pair<Scene*, const Node*> drawingEnd(const Node* node)
{
    int hops = 0;
    // A root drawn by another tree's node (a nested armature) starts the walk there.
    const Node* current = WorldWalk::enter(node, hops);
    const Node* entry = current;
    while (const Node* next = WorldWalk::up(current, hops)) {
        if (next != current->getParent())
            entry = next;
        current = next;
    }
    // The running scene is the usual end: known without a cast.
    if (Scene* running = Director::getInstance()->getRunningScene(); running != nullptr && current == running)
        return {running, entry};
    return {dynamic_cast<Scene*>(const_cast<Node*>(current)), entry};
}

} // namespace

const Camera* offeringCamera() { return g_offering; }

OfferingScope::OfferingScope(const Camera* camera) : m_previous(g_offering) { g_offering = camera; }

OfferingScope::~OfferingScope() { g_offering = m_previous; }

unsigned long maskStamp() { return g_maskStamp; }

void noteMaskChanged() { ++g_maskStamp; }

Scene* sceneOf(const Node* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->getParent() == nullptr && !node->isDrawnOutsideItsTree())
        return dynamic_cast<Scene*>(const_cast<Node*>(node));
    return drawingEnd(node).first;
}

std::pair<Scene*, const Node*> sceneAndDrawnThrough(const Node* node)
{
    if (node == nullptr)
        return {nullptr, nullptr};
    if (node->getParent() == nullptr && !node->isDrawnOutsideItsTree())
        return {dynamic_cast<Scene*>(const_cast<Node*>(node)), node};
    const auto [scene, entry] = drawingEnd(node);
    return {scene, scene != nullptr ? entry : node};
}

const Node* drawnThrough(const Node* node)
{
    if (node == nullptr)
        return nullptr;
    const auto [scene, entry] = drawingEnd(node);
    return scene != nullptr ? entry : node;
}

bool locationThrough(const Camera* camera, const Vec2& viewPoint, const Node* node, Vec2* location)
{
    Director* director = Director::getInstance();
    const DirectorKey key = DirectorKey::current();
    if (camera == nullptr || node == nullptr) {
        *location = directorLocation(key, viewPoint);
        return true;
    }
    const Mat4& viewProjection = camera->getViewProjectionMatrix();
    // The default camera as the Director set it up: the touch's own location, to the last bit.
    if (projectsAsDirector(key, viewProjection)) {
        *location = directorLocation(key, viewPoint);
        return true;
    }
    if (viewProjection.determinant() == 0.0f)
        return false;

    const GLView* view = director->getOpenGLView();
    const Size size = view ? view->getDesignResolutionSize() : director->getWinSize();
    if (size.width <= 0.0f || size.height <= 0.0f)
        return false;
    const float x = 2.0f * viewPoint.x / size.width - 1.0f;
    const float y = 1.0f - 2.0f * viewPoint.y / size.height;
    const Mat4 inverse = viewProjection.getInversed();
    const Mat4 worldToNode = node->getWorldToNodeTransform();
    Vec3 nearPoint = unprojected(inverse, x, y, -1.0f);
    Vec3 farPoint = unprojected(inverse, x, y, 1.0f);
    worldToNode.transformPoint(&nearPoint);
    worldToNode.transformPoint(&farPoint);

    // Where the ray crosses the node's plane z = 0, within the camera's depth range.
    const float dz = farPoint.z - nearPoint.z;
    if (std::fabs(dz) < 1e-6f)
        return false;
    const float t = -nearPoint.z / dz;
    if (!std::isfinite(t) || t < -kDepthSlack || t > 1.0f + kDepthSlack)
        return false;
    const Vec2 local(nearPoint.x + (farPoint.x - nearPoint.x) * t, nearPoint.y + (farPoint.y - nearPoint.y) * t);

    // Hit tests take world points of the plane z = 0 and convert them into node space: give the
    // point of that plane on the node's line through `local` along its own z axis.
    const Mat4 nodeToWorld = node->getNodeToWorldTransform();
    Vec3 onNode(local.x, local.y, 0.0f);
    nodeToWorld.transformPoint(&onNode);
    Vec3 axis(0.0f, 0.0f, 1.0f);
    nodeToWorld.transformVector(&axis);
    // A node standing edge-on to that plane has no such point: it cannot be hit through it.
    if (std::fabs(axis.z) < 1e-6f)
        return false;
    const float s = -onNode.z / axis.z;
    *location = Vec2(onNode.x + axis.x * s, onNode.y + axis.y * s);
    return std::isfinite(location->x) && std::isfinite(location->y);
}

int drawRank(const Node* node)
{
    return drawRank(node, sceneOf(node));
}

int drawRank(const Node* node, const Scene* scene)
{
    int rank = std::numeric_limits<int>::max();
    forEachCamera(scene, drawnThrough(node)->getCameraMask(), [&](const Camera* camera) {
        if (camera->getCameraFlag() != 1) {
            const auto& cameras = scene->getCameras();
            rank = static_cast<int>(std::find(cameras.begin(), cameras.end(), camera) - cameras.begin());
        }
        return true;
    });
    return rank;
}

Vec2 locationFor(const Node* node, const Vec2& viewPoint)
{
    // A node two cameras show is where the touch lands on it, else where the camera drawn last
    // puts the touch. With one camera there is nothing to choose: no test on the node.
    Vec2 first;
    int shown = 0;
    Vec2 location;
    const Size& size = node->getContentSize();
    const auto onNode = [&](const Vec2& point) {
        return Rect(0, 0, size.width, size.height).containsPoint(node->convertToNodeSpace(point));
    };
    const bool found = forEachCameraShowing(node, [&](const Camera* camera) {
        if (!locationThrough(camera, viewPoint, node, &location))
            return false;
        if (++shown == 1) {
            first = location;
            return false;
        }
        if (shown == 2 && onNode(first)) {
            location = first;
            return true;
        }
        return onNode(location);
    });
    if (found)
        return location;
    if (shown > 0)
        return first;
    return directorLocation(DirectorKey::current(), viewPoint);
}

Vec2 locationFollowing(const Camera* camera, const Vec2& viewPoint, const Node* node)
{
    // A camera that no longer draws the node (it left the scene, took another flag, or the node
    // another mask) shows nothing of it: the touch is read as the cameras that draw it show it.
    const bool draws =
        camera != nullptr && forEachCameraShowing(node, [camera](const Camera* c) { return c == camera; });
    Vec2 location;
    if (draws && locationThrough(camera, viewPoint, node, &location))
        return location;
    return locationFor(node, viewPoint);
}

} // namespace touch_cameras
