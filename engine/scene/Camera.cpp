/*
 * Turns a node's transform into view and projection matrices and registers the camera with the
 * scene it belongs to. The creators set the projection and mark the combined matrix dirty.
 * Movement is found on reading instead: getViewMatrix compares the current world matrix with the
 * one last used and rebuilds the view when they differ, and getViewProjectionMatrix, showsWindow
 * and unproject pass through that check first. Entering a scene adds the camera to its list; exit
 * or destruction removes it.
 */
#include "scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/frame/Director.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec4.h"
#include "scene/Scene.h"

namespace mica {

const Camera* Camera::s_visitingCamera = nullptr;
// A count rather than a flag, so AnyMask objects can nest: the mask test returns when the last one
// is destroyed.
int Camera::s_maskTestOff = 0;

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

Camera* finish(Camera* camera)
{
    camera->autorelease();
    return camera;
}

} // namespace

Camera* Camera::create()
{
    auto* camera = new (std::nothrow) Camera();
    if (!camera)
        return nullptr;
    camera->initDefault();
    return finish(camera);
}

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    auto* camera = new (std::nothrow) Camera();
    if (!camera)
        return nullptr;
    camera->m_type = Type::PERSPECTIVE;
    camera->m_fieldOfView = fieldOfView;
    camera->m_aspectRatio = aspectRatio;
    camera->m_nearPlane = nearPlane;
    camera->m_farPlane = farPlane;
    Mat4::createPerspective(fieldOfView, aspectRatio, nearPlane, farPlane, &camera->m_projection);
    camera->m_viewProjectionDirty = true;
    return finish(camera);
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    auto* camera = new (std::nothrow) Camera();
    if (!camera)
        return nullptr;
    camera->m_type = Type::ORTHOGRAPHIC;
    camera->m_zoom[0] = zoomX;
    camera->m_zoom[1] = zoomY;
    camera->m_nearPlane = nearPlane;
    camera->m_farPlane = farPlane;
    // The visible area runs from 0 to zoomX and from 0 to zoomY, so the camera sits at its corner
    // rather than at its centre.
    Mat4::createOrthographicOffCenter(0, zoomX, 0, zoomY, nearPlane, farPlane, &camera->m_projection);
    camera->m_viewProjectionDirty = true;
    return finish(camera);
}

Camera::~Camera()
{
    // The scene's list does not retain its cameras.
    setScene(nullptr);
}

bool Camera::initDefault()
{
    Director* director = Director::getInstance();
    const Size size = director->getWinSize();
    switch (director->getProjection()) {
    case Director::Projection::_3D: {
        const float zeye = director->getZEye();
        m_type = Type::PERSPECTIVE;
        m_fieldOfView = 60.0f;
        m_aspectRatio = size.height != 0.0f ? size.width / size.height : 1.0f;
        m_nearPlane = 10.0f;
        m_farPlane = zeye + size.height / 2.0f;
        Mat4::createPerspective(m_fieldOfView, m_aspectRatio, m_nearPlane, m_farPlane, &m_projection);
        m_viewProjectionDirty = true;
        // The position comes first because lookAt reads it to find the viewing direction.
        setPosition3D(Vec3(size.width / 2.0f, size.height / 2.0f, zeye));
        lookAt(Vec3(size.width / 2.0f, size.height / 2.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f));
        break;
    }
    case Director::Projection::_2D:
        m_type = Type::ORTHOGRAPHIC;
        m_zoom[0] = size.width;
        m_zoom[1] = size.height;
        m_nearPlane = -1024.0f;
        m_farPlane = 1024.0f;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, m_nearPlane, m_farPlane, &m_projection);
        m_viewProjectionDirty = true;
        // An earlier call may have left the 3D placement behind, so position and rotation are both
        // cleared.
        setPosition3D(Vec3(0.0f, 0.0f, 0.0f));
        setRotation3D(Vec3(0.0f, 0.0f, 0.0f));
        break;
    default:
        // A projection of the game's own: the camera keeps its own, which counts as the window's.
        break;
    }
    m_placedByDirector = true;
    // Taken after the placement above, as showsWindow later compares against these.
    m_directorProjection = m_projection;
    m_directorTransform = getNodeToParentTransform();
    return true;
}

const Mat4& Camera::getViewMatrix() const
{
    const Mat4 world = getNodeToWorldTransform();
    // A bitwise comparison is enough here: a zero with another sign costs only one more inversion.
    if (std::memcmp(world.m, m_viewInv.m, sizeof(world.m)) != 0) {
        m_viewInv = world;
        m_view = world.getInversed();
        m_viewProjectionDirty = true;
    }
    return m_view;
}

namespace {

// By value: a zero's sign does not make another view.
bool sameMatrix(const Mat4& a, const Mat4& b)
{
    for (int i = 0; i < 16; ++i) {
        if (a.m[i] != b.m[i])
            return false;
    }
    return true;
}

} // namespace

bool Camera::showsWindow() const
{
    // Its view of the world is what initDefault made it (a scene at the origin multiplies by
    // exact ones and zeros): the same numbers, unless the game moved it, its scene or its
    // projection. A camera the Director did not place looks anywhere.
    getViewMatrix();
    // m_viewInv is the node-to-world matrix refreshed by the call just above, so a moved parent
    // makes this false as well.
    return m_placedByDirector && sameMatrix(m_projection, m_directorProjection) && sameMatrix(m_viewInv, m_directorTransform);
}

const Mat4& Camera::getViewProjectionMatrix() const
{
    // Called for its side effect: it raises the dirty flag when the camera or a parent has moved,
    // so it must come before the test.
    getViewMatrix();
    if (m_viewProjectionDirty) {
        m_viewProjectionDirty = false;
        Mat4::multiply(m_projection, m_view, &m_viewProjection);
    }
    return m_viewProjection;
}

void Camera::lookAt(const Vec3& target, const Vec3& up)
{
    Vec3 u = up.getNormalized();
    // The z axis points from the target back to the camera, both in the parent's space. From (0,
    // 0, 10) towards the origin with up (0, 1, 0), z is (0, 0, 1), x is (1, 0, 0) and y is (0, 1,
    // 0), so no rotation results. The target must differ from the position and up must not be
    // parallel to the viewing direction, or the axes are undefined.
    Vec3 z = getPosition3D() - target;
    z.normalize();
    Vec3 x;
    Vec3::cross(u, z, &x);
    x.normalize();
    Vec3 y;
    Vec3::cross(z, x, &y);
    y.normalize();

    Mat4 rotation;
    rotation.m[0] = x.x;
    rotation.m[1] = x.y;
    rotation.m[2] = x.z;
    rotation.m[4] = y.x;
    rotation.m[5] = y.y;
    rotation.m[6] = y.z;
    rotation.m[8] = z.x;
    rotation.m[9] = z.y;
    rotation.m[10] = z.z;
    Quaternion q;
    Quaternion::createFromRotationMatrix(rotation, &q);

    const float rx = std::atan2(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    // Rounding can push the sine slightly past 1, where asin gives NaN; the clamp prevents that.
    const float ry = std::asin(std::clamp(2.0f * (q.w * q.y - q.z * q.x), -1.0f, 1.0f));
    const float rz = -std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    setRotation3D(Vec3(rx * kDegreesPerRadian, ry * kDegreesPerRadian, rz * kDegreesPerRadian));
}

void Camera::unproject(const Size& viewport, const Vec3* source, Vec3* result) const
{
    if (!source || !result || viewport.width == 0.0f || viewport.height == 0.0f)
        return;
    // Window y counts down from the top and is flipped. In an 800 by 600 viewport, (400, 150, 0)
    // becomes (0.5, 0.75, 0) and then (0, 0.5, -1).
    Vec4 v(source->x / viewport.width, (viewport.height - source->y) / viewport.height, source->z, 1.0f);
    v.x = 2.0f * v.x - 1.0f;
    v.y = 2.0f * v.y - 1.0f;
    v.z = 2.0f * v.z - 1.0f;
    getViewProjectionMatrix().getInversed().transformVector(&v);
    if (v.w != 0.0f) {
        v.x /= v.w;
        v.y /= v.w;
        v.z /= v.w;
    }
    result->set(v.x, v.y, v.z);
}

void Camera::setPosition3D(const Vec3& position)
{
    Node::setPosition3D(position);
    markTransformDirty();
}

void Camera::onEnter()
{
    // A scene already chosen through setScene is kept.
    if (!m_scene) {
        if (Scene* scene = getScene())
            setScene(scene);
    }
    Node::onEnter();
}

void Camera::onExit()
{
    setScene(nullptr);
    Node::onExit();
}

void Camera::setScene(Scene* scene)
{
    if (m_scene == scene)
        return;
    // The camera leaves the old list before joining the new one, and the search before adding
    // prevents a second entry.
    if (m_scene) {
        auto& cameras = m_scene->m_cameras;
        auto it = std::find(cameras.begin(), cameras.end(), this);
        if (it != cameras.end())
            cameras.erase(it);
        m_scene = nullptr;
    }
    if (scene) {
        m_scene = scene;
        auto& cameras = scene->m_cameras;
        if (std::find(cameras.begin(), cameras.end(), this) == cameras.end())
            cameras.push_back(this);
    }
}

} // namespace mica
