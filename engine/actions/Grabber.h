#pragma once

#include "core/base/Ref.h"
#include "renderer/GLHandle.h"

namespace mica {

class Texture2D;

/**
 * @brief Redirects drawing into a texture through a framebuffer object of its own.
 *
 * `beforeRender` and `afterRender` must come in pairs; they save and restore the framebuffer
 * binding and clear colour in between. Main thread, with the GL context current.
 */
class Grabber : public Ref {
public:
    /// Generates the framebuffer name.
    Grabber();
    ~Grabber() override;

    /// Attaches the texture as the framebuffer's colour attachment.
    void grab(Texture2D* texture);
    /// Binds the framebuffer and clears it to transparent black.
    void beforeRender(Texture2D* texture);
    /// Binds the framebuffer that was bound before and restores the clear colour.
    void afterRender(Texture2D* texture);

private:
    GLFramebuffer m_FBO;
    int m_oldFBO{0};
    float m_oldClearColor[4]{0, 0, 0, 0};
};

} // namespace mica
