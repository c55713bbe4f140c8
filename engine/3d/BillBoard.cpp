/*
 * Draws a textured quad that turns to face the camera. On each draw a camera is chosen, and the
 * facing matrix is rebuilt only if the mode, the camera's matrix, the node's transform or the kind
 * of projection has changed since the last one. The quad is then queued as transparent with that
 * matrix and its depth in view space.
 */
#include "3d/BillBoard.h"

#include <cmath>
#include <new>

#include "core/frame/Director.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec3.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace mica {

BillBoard::BillBoard()
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

BillBoard* BillBoard::create(Mode mode)
{
    // The mode is set only once init has succeeded; a failed create returns null.
    BillBoard* billboard = autoreleaseIfInit(new (std::nothrow) BillBoard(), [](BillBoard* b) { return b->init(); });
    if (billboard)
        billboard->m_mode = mode;
    return billboard;
}

BillBoard* BillBoard::create(const std::string& filename, Mode mode)
{
    BillBoard* billboard =
        autoreleaseIfInit(new (std::nothrow) BillBoard(), [&](BillBoard* b) { return b->initWithFile(filename); });
    if (billboard)
        billboard->m_mode = mode;
    return billboard;
}

BillBoard* BillBoard::create(const std::string& filename, const Rect& rect, Mode mode)
{
    BillBoard* billboard = autoreleaseIfInit(new (std::nothrow) BillBoard(),
                                             [&](BillBoard* b) { return b->initWithFile(filename, rect); });
    if (billboard)
        billboard->m_mode = mode;
    return billboard;
}

BillBoard* BillBoard::createWithTexture(Texture2D* texture, Mode mode)
{
    BillBoard* billboard =
        autoreleaseIfInit(new (std::nothrow) BillBoard(), [&](BillBoard* b) { return b->initWithTexture(texture); });
    if (billboard)
        billboard->m_mode = mode;
    return billboard;
}

void BillBoard::setMode(Mode mode)
{
    m_mode = mode;
    // draw compares matrices and projection but not the mode, so a change of mode has to be
    // flagged.
    m_modeDirty = true;
}

void BillBoard::computeFacing(const Mat4& camera, const Mat4& transform, bool orthographic)
{
    m_facedOrthographic = orthographic;
    const Vec2& anchor = getAnchorPointInPoints();
    const Vec3 a(anchor.x, anchor.y, 0.0f);
    Mat4 local = transform;
    // Moves the origin to the anchor point, so the quad turns about its anchor and not its corner;
    // the translate by -a further down undoes the shift.
    local.translate(a);

    Vec3 dir;
    switch (m_mode) {
    case Mode::VIEW_POINT_ORIENTED:
        // Orthographic view rays are parallel, so the camera's forward axis is used; in
        // perspective it is the line from the camera to the anchor.
        if (orthographic)
            camera.transformVector(Vec3(0.0f, 0.0f, -1.0f), &dir);
        else
            dir.set(local.m[12] - camera.m[12], local.m[13] - camera.m[13], local.m[14] - camera.m[14]);
        break;
    case Mode::VIEW_PLANE_ORIENTED:
        camera.transformVector(Vec3(0.0f, 0.0f, -1.0f), &dir);
        break;
    default:
        dir.set(0.0f, 0.0f, 0.0f);
        break;
    }
    m_modeDirty = false;
    // A camera at the anchor gives no direction: face along the camera's own z axis.
    if (dir.length() < 2e-37f)
        dir.set(camera.m[8], camera.m[9], camera.m[10]);
    dir.normalize();

    // Keep the node's roll about z, measured against the camera's up direction.
    Quaternion rotation;
    getNodeToWorldTransform().getRotation(&rotation);
    const float roll = std::atan2(2.0f * (rotation.w * rotation.z + rotation.x * rotation.y),
                                  1.0f - 2.0f * (rotation.y * rotation.y + rotation.z * rotation.z));
    // A roll of 0 gives the camera's own up (0, 1, 0); a roll of 90 degrees gives (-1, 0, 0), its
    // left.
    Vec3 up;
    camera.transformVector(Vec3(-std::sin(roll), std::cos(roll), 0.0f), &up);

    Vec3 x;
    Vec3::cross(dir, up, &x);
    x.normalize();
    Vec3 y;
    // Crossing again makes y perpendicular to both axes even when up leans towards dir. For an
    // unturned camera looking along (0, 0, -1), x is (1, 0, 0) and y is (0, 1, 0), so the quad
    // stays as it was.
    Vec3::cross(x, dir, &y);
    y.normalize();

    // The column lengths carry the node's scale; its rotation is dropped, apart from the roll
    // taken above.
    const float sx = Vec3(local.m[0], local.m[1], local.m[2]).length();
    const float sy = Vec3(local.m[4], local.m[5], local.m[6]).length();
    const float sz = Vec3(local.m[8], local.m[9], local.m[10]).length();

    Mat4& b = m_billboardTransform;
    b.m[0] = x.x * sx;
    b.m[1] = x.y * sx;
    b.m[2] = x.z * sx;
    b.m[4] = y.x * sy;
    b.m[5] = y.y * sy;
    b.m[6] = y.z * sy;
    b.m[8] = -dir.x * sz;
    b.m[9] = -dir.y * sz;
    b.m[10] = -dir.z * sz;
    b.m[12] = local.m[12];
    b.m[13] = local.m[13];
    b.m[14] = local.m[14];
    b.translate(-a);

    const Mat4 view = camera.getInversed();
    // The view looks down negative z, so the sign is flipped to make depth grow with distance: a
    // camera at z = 10 and a quad origin at 0 give 10.
    m_zDepthInView = -(view.m[2] * b.m[12] + view.m[6] * b.m[13] + view.m[10] * b.m[14] + view.m[14]);
    // Kept for draw to compare against on the next frame.
    m_mvTransform = transform;
    m_camWorldMat = camera;
}

void BillBoard::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    if (!m_texture)
        return;
    // Outside a camera pass (visited into a render texture from the update) it faces the
    // camera the running scene is drawn with; without one, it is drawn unturned, as a sprite.
    const Camera* camera = Camera::getVisitingCamera();
    if (!camera) {
        if (const Scene* scene = Director::getInstance()->getRunningScene())
            camera = scene->getDefaultCamera();
    }
    if (!camera) {
        m_quadCommand.init(m_globalZOrder, m_texture->getName(), getGLProgramState(), m_blendFunc, &m_quad, 1,
                           transform);
    } else {
        const Mat4 cameraWorld = camera->getNodeToWorldTransform();
        const bool orthographic = camera->getType() == Camera::Type::ORTHOGRAPHIC;
        if (m_modeDirty || cameraWorld != m_camWorldMat || transform != m_mvTransform
            || orthographic != m_facedOrthographic)
            computeFacing(cameraWorld, transform, orthographic);
        // The view depth goes in where the branch without a camera passes the global z order.
        m_quadCommand.init(m_zDepthInView, m_texture->getName(), getGLProgramState(), m_blendFunc, &m_quad, 1,
                           m_billboardTransform);
    }
    m_quadCommand.setTransparent(true);
    renderer->addCommand(&m_quadCommand);
}

} // namespace mica
