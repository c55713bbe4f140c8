#pragma once

#include <string>

#include "core/math/Mat4.h"
#include "scene/Sprite.h"

namespace mica {

class Camera;

/**
 * @brief A sprite that turns its face to the camera drawing it, keeping its scale and its roll
 * about z. Its quad is queued as a transparent command ordered by its depth in view. Visited
 * outside a camera's pass (into a render texture from the update) it faces the running scene's
 * default camera; without a running scene it is drawn unturned.
 */
class BillBoard : public Sprite {
public:
    enum class Mode {
        /// The quad's normal points from the camera's position to the anchor (an orthographic
        /// camera's viewing direction: its rays are parallel).
        VIEW_POINT_ORIENTED = 0,
        /// The quad's normal is the camera's viewing direction.
        VIEW_PLANE_ORIENTED = 1,
    };

    static BillBoard* create(Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* create(const std::string& filename, Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* create(const std::string& filename, const Rect& rect, Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* createWithTexture(Texture2D* texture, Mode mode = Mode::VIEW_POINT_ORIENTED);

    void setMode(Mode mode);
    Mode getMode() const { return m_mode; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    /// The transform the quad was last queued with, and its depth in view.
    const Mat4& getBillBoardTransform() const { return m_billboardTransform; }
    float getDepthInView() const { return m_zDepthInView; }

protected:
    BillBoard();

    /// Rebuilds the facing transform for camera transform `camera` and draw transform `transform`.
    /// An orthographic camera's rays are parallel: facing its point is facing its plane.
    void computeFacing(const Mat4& camera, const Mat4& transform, bool orthographic = false);

    Mat4 m_camWorldMat;
    Mat4 m_mvTransform;
    Mat4 m_billboardTransform;
    float m_zDepthInView{0.0f};
    Mode m_mode{Mode::VIEW_POINT_ORIENTED};
    bool m_modeDirty{false};
    bool m_facedOrthographic{false};
};

} // namespace mica
