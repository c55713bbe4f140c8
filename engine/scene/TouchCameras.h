#pragma once

#include <cstddef>
#include <utility>

#include "core/math/Vec2.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace mica {

class Touch;

namespace touch_cameras {

/**
 * @brief The scene whose cameras draw `node`: the root of its tree, or the node itself when it is
 * one. A node another tree's node draws (an armature's bone display, a nested armature's bones)
 * is drawn in the scene that node is drawn in.
 */
Scene* sceneOf(const Node* node);

/**
 * @brief While a touch that begins is offered through one camera at a time, the camera it is
 * offered through: the cameras of that camera's scene try only it. Null otherwise.
 */
const Camera* offeringCamera();

/// Offers a touch through `camera` alone (null: through every camera) until it goes out of scope.
class OfferingScope {
public:
    explicit OfferingScope(const Camera* camera);
    ~OfferingScope();
    OfferingScope(const OfferingScope&) = delete;
    OfferingScope& operator=(const OfferingScope&) = delete;

private:
    const Camera* m_previous;
};

/// Counts the changes of nodes' camera masks: an order of touch listeners keyed on it is kept
/// until one changes.
unsigned long maskStamp();
void noteMaskChanged();

/**
 * @brief The node whose camera mask says which cameras draw `node`: the node itself, or for a
 * node another tree's node draws, the node of the scene's tree that draws it (the armature).
 */
const Node* drawnThrough(const Node* node);

/**
 * @brief Calls `f(camera)` for each camera of `scene` whose flag shares a bit with `mask`, in the
 * order a touch tries them: the camera drawn last first. Stops at the first call that returns
 * true, and returns whether one did.
 *
 * A scene draws its cameras of flags other than 1 in the order they entered, then its last camera
 * of flag 1; other cameras of flag 1 draw nothing.
 */
template <typename F>
bool forEachCamera(const Scene* scene, unsigned short mask, F&& f)
{
    if (scene == nullptr)
        return false;
    if (const Camera* offering = offeringCamera(); offering != nullptr && offering->getRegisteredScene() == scene) {
        // The pass being offered the touch draws the node only if it is the camera that draws
        // this mask; a camera of flag 1 only if it is the scene's last.
        if ((offering->getCameraFlag() & mask) == 0)
            return false;
        if (offering->getCameraFlag() == 1) {
            const auto& cameras = scene->getCameras();
            const Camera* last = nullptr;
            for (std::size_t i = cameras.size(); i-- > 0 && last == nullptr;) {
                if (cameras[i]->getCameraFlag() == 1)
                    last = cameras[i];
            }
            if (last != offering)
                return false;
        }
        return f(const_cast<Camera*>(offering));
    }
    const auto& cameras = scene->getCameras();
    // By index: a call may add or remove a camera.
    for (std::size_t i = cameras.size(); i-- > 0;) {
        if (i < cameras.size() && cameras[i]->getCameraFlag() == 1) {
            if ((mask & 1) != 0 && f(cameras[i]))
                return true;
            break;
        }
    }
    for (std::size_t i = cameras.size(); i-- > 0;) {
        if (i >= cameras.size())
            continue;
        Camera* camera = cameras[i];
        if (camera->getCameraFlag() != 1 && (camera->getCameraFlag() & mask) != 0 && f(camera))
            return true;
    }
    return false;
}

/// `forEachCamera` over the cameras of the node's scene that draw the node.
template <typename F>
bool forEachCameraShowing(const Node* node, F&& f)
{
    return forEachCamera(sceneOf(node), drawnThrough(node)->getCameraMask(), std::forward<F>(f));
}

/**
 * @brief Where the last camera that draws `node` comes in its scene's drawing: touches go to
 * nodes of a higher rank first. Nodes the default pass draws, and nodes no camera of a scene
 * draws, share the highest rank.
 */
int drawRank(const Node* node);
/// `drawRank` for a node known to lie in `scene`.
int drawRank(const Node* node, const Scene* scene);

/// Whether the node lies in a scene, so that only its cameras can show it.
inline bool isInScene(const Node* node) { return sceneOf(node) != nullptr; }

/// `sceneOf(node)` and `drawnThrough(node)` from one walk up the node's world.
std::pair<Scene*, const Node*> sceneAndDrawnThrough(const Node* node);

/**
 * @brief The world point that stands for the view point `viewPoint` (y down) as `camera` shows
 * it on `node`: `node->convertToNodeSpace(*location)` is where the camera's ray through the point
 * crosses the node's plane. A null camera gives the Director's conversion, as does a camera that
 * projects as the Director does. False when the ray runs along the plane or meets it outside the
 * camera's depth range (the camera cannot show the node there), or when the node stands edge-on
 * to the world's plane z = 0, which world points cannot express.
 */
bool locationThrough(const Camera* camera, const Vec2& viewPoint, const Node* node, Vec2* location);

/**
 * @brief Calls `test(camera, location)` with the touch's location as each camera that draws
 * `node` shows it, the camera drawn last first, until a call returns true; returns that camera
 * through `hitCamera` (retaining nothing). A node outside any scene is tried once with a null
 * camera and the Director's conversion. Returns whether a call returned true.
 */
template <typename F>
bool hitThroughCameras(const Node* node, const Vec2& viewPoint, F&& test, const Camera** hitCamera = nullptr)
{
    // One walk up the tree for both answers: every button a touch passes asks.
    const auto [scene, through] = sceneAndDrawnThrough(node);
    if (scene == nullptr) {
        Vec2 location;
        locationThrough(nullptr, viewPoint, node, &location);
        if (hitCamera != nullptr)
            *hitCamera = nullptr;
        return test(static_cast<const Camera*>(nullptr), location);
    }
    return forEachCamera(scene, through->getCameraMask(), [&](const Camera* camera) {
        Vec2 location;
        if (!locationThrough(camera, viewPoint, node, &location) || !test(camera, location))
            return false;
        if (hitCamera != nullptr)
            *hitCamera = camera;
        return true;
    });
}

/**
 * @brief The touch's location for `node`: as the first camera (drawn last first) that shows the
 * touch on the node's content rectangle shows it, else as the camera drawn last among those that
 * draw the node shows it; the Director's conversion when no camera can show the node there.
 */
Vec2 locationFor(const Node* node, const Vec2& viewPoint);

/**
 * @brief The touch's location for `node` as `camera`, the one a touch hit it through, shows it;
 * `locationFor` when there was none, or the camera is gone, no longer draws the node, or cannot
 * show it there.
 */
Vec2 locationFollowing(const Camera* camera, const Vec2& viewPoint, const Node* node);

} // namespace touch_cameras
} // namespace mica
