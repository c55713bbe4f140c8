#pragma once

#include <GLES2/gl2.h>

namespace mica::detail {

/**
 * @brief An off-screen framebuffer made without a stencil buffer that can add one when a stencil
 * clipping layer first draws into it, so that the layer clips there as it does on screen.
 * Main thread, with the GL context current.
 */
class StencilSource {
public:
    /// Called with the framebuffer bound: attaches a stencil buffer, every bit set; false when
    /// none can be had (the source logs why).
    virtual bool attachStencil() = 0;

protected:
    ~StencilSource() = default;
};

/// The source of `framebuffer` until it is unregistered (before the framebuffer goes).
void registerStencilSource(GLuint framebuffer, StencilSource* source);
void unregisterStencilSource(GLuint framebuffer);

/// Whether the framebuffer bound now has a stencil buffer, after asking its source for one when
/// it has none.
bool ensureStencilBuffer();

/// A pass into an off-screen target begins: the stencil layers open now belong to the target
/// around it and no longer clip (their bits are not tested in it). Returns what
/// `endTargetStencilLayers` takes back at the pass's end.
unsigned int beginTargetStencilLayers();
void endTargetStencilLayers(unsigned int saved);

} // namespace mica::detail
