#pragma once

#include <cstdint>

#include "core/math/Mat4.h"
#include "core/math/Vec3.h"
#include "scene/Node.h"

namespace mica {

class Scene;

/// Which cameras draw a node: a node draws for a camera when the camera's flag shares a bit with
/// the node's camera mask.
enum class CameraFlag : uint16_t {
    DEFAULT = 1,
    USER1 = 1 << 1,
    USER2 = 1 << 2,
    USER3 = 1 << 3,
    USER4 = 1 << 4,
    USER5 = 1 << 5,
    USER6 = 1 << 6,
    USER7 = 1 << 7,
    USER8 = 1 << 8,
};

/**
 * @brief A node whose position and rotation give a view matrix, with a perspective or
 * orthographic projection. A scene renders once per camera that entered it; the default camera
 * (flag 1) draws last.
 */
class Camera : public Node {
public:
    enum class Type { PERSPECTIVE = 1, ORTHOGRAPHIC = 2 };

    /// A camera set up from the Director's projection (`initDefault`).
    static Camera* create();
    static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    static Camera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    /// The camera whose pass is being visited; null outside `Scene::render`.
    static const Camera* getVisitingCamera() { return s_visitingCamera; }
    static void setVisitingCamera(const Camera* camera) { s_visitingCamera = camera; }
    /// True while an `AnyMask` lives: every node passes the visiting camera's mask test.
    static bool isMaskTestOff() { return s_maskTestOff > 0; }

    /**
     * @brief While alive, nodes are visited as if their camera mask matched the visiting camera.
     * A clip's stencil shape belongs to the clip rather than to any camera: it must draw in every
     * pass that draws the clip, whatever mask it kept.
     */
    class AnyMask {
    public:
        AnyMask() { ++s_maskTestOff; }
        ~AnyMask() { --s_maskTestOff; }
        AnyMask(const AnyMask&) = delete;
        AnyMask& operator=(const AnyMask&) = delete;
    };

    /// Follows the Director's 2D or 3D projection; a custom projection leaves the camera alone.
    bool initDefault();

    Type getType() const { return m_type; }
    unsigned short getCameraFlag() const { return m_cameraFlag; }
    void setCameraFlag(unsigned short flag) { m_cameraFlag = flag; }
    void setCameraFlag(CameraFlag flag) { m_cameraFlag = static_cast<unsigned short>(flag); }

    const Mat4& getProjectionMatrix() const { return m_projection; }
    /// The inverse of the camera's node-to-world matrix, recomputed when the camera moved.
    const Mat4& getViewMatrix() const;
    /// Projection × view.
    const Mat4& getViewProjectionMatrix() const;
    /// Whether the camera shows the world as a default camera where the Director puts it does
    /// (the window's rectangle): false once the game moved it, its scene or its projection.
    bool showsWindow() const;

    /// Turns the camera to look from its position at `target`.
    virtual void lookAt(const Vec3& target, const Vec3& up = Vec3(0.0f, 1.0f, 0.0f));
    /// Window point (with depth in z, -1 to 1 after the mapping) to world space.
    void unproject(const Size& viewport, const Vec3* source, Vec3* result) const;

    void setPosition3D(const Vec3& position) override;
    void onEnter() override;
    void onExit() override;

    /// Registers with `scene`'s camera list, leaving the previous scene's.
    void setScene(Scene* scene);
    Scene* getRegisteredScene() const { return m_scene; }

    float getFieldOfView() const { return m_fieldOfView; }
    float getNearPlane() const { return m_nearPlane; }
    float getFarPlane() const { return m_farPlane; }

protected:
    Camera() = default;
    ~Camera() override;

    Scene* m_scene{nullptr};
    Mat4 m_projection;
    mutable Mat4 m_view;
    mutable Mat4 m_viewInv;
    // What initDefault set, for showsWindow: the projection and the camera's own transform.
    bool m_placedByDirector{false};
    Mat4 m_directorProjection;
    Mat4 m_directorTransform;
    mutable Mat4 m_viewProjection;
    Vec3 m_up{0.0f, 0.0f, 0.0f};
    Type m_type{Type::PERSPECTIVE};
    float m_fieldOfView{0.0f};
    float m_zoom[2]{0.0f, 0.0f};
    float m_aspectRatio{0.0f};
    float m_nearPlane{0.0f};
    float m_farPlane{0.0f};
    mutable bool m_viewProjectionDirty{true};
    unsigned short m_cameraFlag{1};

    static const Camera* s_visitingCamera;
    static int s_maskTestOff;
};

} // namespace mica
