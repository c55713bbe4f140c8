#pragma once

#include <cstddef>

#include "core/base/Ref.h"
#include "renderer/GLHandle.h"
#include "renderer/GLStateCache.h"
#include "scene/detail/StencilTargets.h"

namespace mica {

class RenderTexture;
class Texture2D;

/**
 * @brief Redirects drawing into a texture through a framebuffer object of its own. A depth and
 * stencil buffer of the texture's size, as the screen has, is made when the content first needs
 * one (the depth test switched on during a capture, or a stencil clipping layer drawn into it)
 * and kept from then on: a grid of sprites holds its texture only.
 *
 * `beforeRender` and `afterRender` come in pairs; they save and restore the framebuffer binding,
 * clear values and blending alpha in between. Captures nest; one that ends (its `afterRender`, a
 * `beforeRender` again, or its destruction) while another runs inside it leaves the chain there,
 * and the inner one gives back, at its own end, what this one found. Render-texture passes nest
 * with them: a pass begun inside a capture that ends takes its place likewise, and a pass that
 * ends ends the captures begun inside it. Main thread, with the GL context current.
 */
class Grabber : public Ref, private detail::StencilSource {
public:
    /// Generates the framebuffer name.
    Grabber();
    ~Grabber() override;

    /// Attaches the texture as the framebuffer's colour attachment.
    void grab(Texture2D* texture);
    /// Binds the framebuffer and clears it: transparent black, the farthest depth, and every
    /// stencil bit set (the clipping layers of the target around do not clip in this one).
    void beforeRender(Texture2D* texture);
    /// Binds the framebuffer that was bound before and restores the clear values. Nothing when
    /// the capture is not running.
    void afterRender(Texture2D* texture);

    /// The capture running now (the innermost), or null.
    static Grabber* current();
    /// Ends, innermost first, the captures begun after `outer` (every one when null): a target
    /// that ends takes the captures begun inside it along.
    static void endCapturesAbove(Grabber* outer);

    /// Whether the depth and stencil buffer has been made.
    bool hasDepthStencil() const { return m_depthStencil.id() != 0; }

private:
    /// Called with the framebuffer bound: makes the depth and stencil buffer, cleared (left out,
    /// with a log line, when the driver refuses it).
    bool attachDepthStencil();
    bool attachStencil() override { return attachDepthStencil(); }
    /// Takes this capture off the chain, wherever it stands in it.
    void endCapture();
    /// The depth test switched on: the capture on top, when its framebuffer is the bound one,
    /// gets its depth buffer.
    static void onDepthTest();

    GLFramebuffer m_FBO;
    GLRenderbuffer m_depthStencil;
    int m_width{0};
    int m_height{0};
    bool m_depthStencilRefused{false};
    int m_oldFBO{0};
    float m_oldClearColor[4]{0, 0, 0, 0};
    float m_oldClearDepth{1};
    int m_oldClearStencil{0};
    GL::TargetAlpha m_oldTargetAlpha{GL::TargetAlpha::Screen};
    void (*m_oldDepthTestHook)(){nullptr};
    bool m_capturing{false};
    // The capture this one runs inside, while it runs.
    Grabber* m_outer{nullptr};
    // The render-texture pass drawing when this one began.
    RenderTexture* m_passAtBegin{nullptr};
};

} // namespace mica
