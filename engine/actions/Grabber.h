#pragma once

#include "core/base/Ref.h"
#include "renderer/GLHandle.h"

namespace mica {

class Texture2D;

/**
 * @brief Redirects drawing into a texture through a framebuffer object of its own, with a depth
 * and stencil buffer of the texture's size as the screen has (3D nodes and clipping nodes draw
 * into it as on screen).
 *
 * `beforeRender` and `afterRender` must come in pairs; they save and restore the framebuffer
 * binding and clear values in between. Main thread, with the GL context current.
 */
class Grabber : public Ref {
public:
    /// Generates the framebuffer name.
    Grabber();
    ~Grabber() override;

    /// Attaches the texture as the framebuffer's colour attachment, and a depth and stencil
    /// buffer of its size (left out, with a log line, when the driver refuses it).
    void grab(Texture2D* texture);
    /// Binds the framebuffer and clears it: transparent black, the farthest depth, and every
    /// stencil bit set (the clipping layers of the target around do not clip in this one).
    void beforeRender(Texture2D* texture);
    /// Binds the framebuffer that was bound before and restores the clear values.
    void afterRender(Texture2D* texture);

private:
    GLFramebuffer m_FBO;
    GLRenderbuffer m_depthStencil;
    int m_oldFBO{0};
    float m_oldClearColor[4]{0, 0, 0, 0};
    float m_oldClearDepth{1};
    int m_oldClearStencil{0};
};

} // namespace mica
